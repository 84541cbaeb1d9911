#pragma once
// The script database file shared with other programs. The desktop program keeps the database
// open for hours while vesquin-scriptdb (or another instance, or a copy from a backup) may write
// the same file. So a program remembers what it last read or wrote (the file's size, time and a
// hash of its content, and the tree as it was then), writes only when its own tree differs from
// that, and when the file changed meanwhile merges the other program's changes into its tree
// first:
//
// - what only one side added, changed or deleted is taken as that side left it (a folder that
//   the other side deleted stays while something of this side's is in it);
// - a script that both changed differently keeps this side's version under its name, and the
//   other version is added beside it under a free name (Name (2), Name (3), ...); a script that
//   this side deleted and the other changed comes back in the other's version; both are told.
//
// Nodes are told apart by their place: the captions from the top, each with the number of
// earlier siblings of the same caption. Writers take an exclusive advisory lock (flock) on the
// folder that holds the file while they compare, merge and write, so two of them never
// interleave.

#include "core/UError.h"
#include "script/UScriptDatabase.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The place of a node: (caption, number of earlier siblings of that caption) from the top.
using TScriptNodePlace = std::vector<std::pair<std::string, int>>;

struct TScriptNodeContent {
    bool IsScript = false;
    std::string Text; // a script's text, "" for a folder
    bool operator==(const TScriptNodeContent&) const = default;
};

using TScriptEntries = std::map<TScriptNodePlace, TScriptNodeContent>;

// Every node of Database by its place.
TScriptEntries ScriptEntries(const TScriptDatabase& Database);

struct TScriptMergeResult {
    // One per case the user must hear of: a script kept twice, or kept although deleted here.
    std::vector<std::string> Messages;
    // The nodes of Ours removed (freed) by the merge, for whoever pointed at them.
    std::vector<const TScriptNode*> Removed;
};

// Merges into Ours the changes Theirs has against Base (what both had in common), as the header
// says. Nodes of Ours that hold the running script are never removed.
TScriptMergeResult MergeScriptDatabase(TScriptDatabase& Ours, const TScriptEntries& Base,
                                       const TScriptDatabase& Theirs);

// What identifies one state of the file; Exists false when there was none.
struct TScriptFileSignature {
    bool Exists = false;
    int64_t Size = 0;
    int64_t ModifiedNs = 0;
    uint64_t Hash = 0;
    bool operator==(const TScriptFileSignature&) const = default;
};

class TScriptDatabaseFile {
public:
    explicit TScriptDatabaseFile(std::string FileName);

    const std::string& FileName() const { return FFileName; }

    // Reads the file into Database (LoadScriptData: false for a damaged level sequence) and
    // remembers it as the state later saves compare with. Fails with an EVesquinError naming
    // the file when it cannot be read; a missing file fails too and is remembered as missing.
    bool Load(TScriptDatabase& Database);
    // Forgets what was read: the next save writes the tree as it is, whatever the file holds.
    // For a file that was set aside unread.
    void ForgetFile();

    // True when Database differs from the tree last read or written.
    bool Changed(const TScriptDatabase& Database) const;

    struct TSaveResult {
        bool Written = false;
        bool Merged = false; // changes of another program were merged into the tree
        TScriptMergeResult Merge;
    };
    // Writes Database when it changed, merging first what another program wrote meanwhile. A
    // file that another program left unreadable is not overwritten: fails with an
    // EScriptDatabaseDamaged. Other failures are EVesquinErrors naming the file.
    TSaveResult Save(TScriptDatabase& Database);

private:
    std::string FFileName;
    TScriptFileSignature FSignature;
    TScriptEntries FBase;
};

// The file holds what cannot be read as a script database; the caller may set it aside,
// ForgetFile and save again.
class EScriptDatabaseDamaged : public EVesquinError {
public:
    using EVesquinError::EVesquinError;
};

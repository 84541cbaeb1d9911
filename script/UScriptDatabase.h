#pragma once
// The script database "script.dat": a tree of folders and scripts kept in one file beside the
// program. A plain model; the workspace window shows and edits it.
//
// File: node records in tree order (each node before its children), little-endian:
//   Level    Int32   0 for a top-level node, the parent's level + 1 otherwise
//   Caption  string  (Int32 count of UTF-16 code units, then the code units)
//   Text     string  a script's text, every line followed by CR LF; "" for a folder
//   ReadOnly Int32   scripts below the top level only: 1 if read-only when saved
// A script is told from a folder only by its non-empty text; top-level nodes are folders.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class TScript;

struct TScriptNode {
    std::string Caption;
    TScriptNode* Parent = nullptr;
    std::vector<std::unique_ptr<TScriptNode>> Children;
    std::unique_ptr<TScript> Script; // none for a folder

    TScriptNode();
    explicit TScriptNode(std::string NodeCaption);
    ~TScriptNode();
    bool IsScript() const { return Script != nullptr; }
    int Level() const;
    // True when this node is Node or lies below it.
    bool IsWithin(const TScriptNode& Node) const;
    // True when a script of this subtree is running.
    bool HoldsRunningScript() const;
};

extern const char* const ScriptDataErrorMessage; // "Error reading script data."
extern const char* const AccessDeniedMessage;    // "Access denied."
// "You can move a selected folder or script to a named folder. Something doesn't add up."
extern const char* const MoveRefusedMessage;

// "script.dat" in the program folder.
std::string ScriptDatabaseFileName();

class TScriptDatabase {
public:
    TScriptDatabase();
    ~TScriptDatabase();

    const std::vector<std::unique_ptr<TScriptNode>>& Roots() const { return FRoots; }

    // Replaces the tree by the records of Stream. A damaged level sequence or a record cut
    // short stops reading: the nodes read so far stay and the result is false (the caller
    // shows ScriptDataErrorMessage).
    bool LoadScriptData(std::istream& Stream);
    // Reads FileName; fails with an EVesquinError naming it when it cannot be opened.
    bool LoadFromFile(const std::string& FileName);
    void SaveScriptData(std::ostream& Stream) const;
    // Rewrites FileName atomically.
    void SaveToFile(const std::string& FileName) const;
    // The tree a missing database starts from: "Process" and "Measure", each with a folder
    // "Default", and no scripts.
    void SetPlaceholderTree();

    // The first node in tree order whose caption equals Name ignoring case, or nullptr.
    TScriptNode* FindScriptNode(const std::string& Name) const;

    TScriptNode* AddFolder(TScriptNode* Parent, const std::string& Caption);
    // Scripts live below a top-level folder: Parent must not be nullptr.
    TScriptNode* AddScript(TScriptNode* Parent, const std::string& Caption,
                           const std::string& Text);
    // The same as child Index of Parent (the end when Index is beyond it).
    TScriptNode* InsertFolder(TScriptNode* Parent, size_t Index, const std::string& Caption);
    TScriptNode* InsertScript(TScriptNode* Parent, size_t Index, const std::string& Caption,
                              const std::string& Text);
    // Removes Node with everything below it and frees its scripts; a default or custom script
    // among them is no longer chosen. Refused (EVesquinError) while one of them runs.
    void DeleteNode(TScriptNode* Node);
    // Makes Node (with its subtree) the first child of Folder. Refused (EVesquinError) when
    // Folder is Node itself or lies below it.
    void MoveNode(TScriptNode* Node, TScriptNode* Folder);
    // Counts every change of the tree's shape (load, add, delete, move), so that a view knows
    // when to rebuild.
    unsigned Revision() const { return FRevision; }

    // The default scripts, looked up by name after loading: Load, Meas, Scan, Freq.
    void FindDefaults();
    TScript* DefaultLoad() const { return FDefaultLoad; }
    TScript* DefaultMeas() const { return FDefaultMeas; }
    TScript* DefaultFreq() const { return FDefaultFreq; }
    TScript* DefaultScan() const { return FDefaultScan; }
    TScript* CustomScript() const { return FCustomScript; }
    void SetDefaultLoad(TScript* Script) { FDefaultLoad = Script; }
    void SetCustomScript(TScript* Script) { FCustomScript = Script; }
    // True when Script is one of the defaults or the custom script.
    bool DefaultScript(const TScript* Script) const;

private:
    void Clear();
    TScriptNode* AddChild(TScriptNode* Parent, std::unique_ptr<TScriptNode> Node,
                          size_t Index = SIZE_MAX);
    TScript* ScriptNamed(const std::string& Name) const;
    std::vector<std::unique_ptr<TScriptNode>>& SiblingsOf(const TScriptNode* Node);
    // Takes Node out of its parent's children, handing over its ownership.
    std::unique_ptr<TScriptNode> Detach(TScriptNode* Node);
    void ForgetChoicesWithin(const TScriptNode& Node);

    std::vector<std::unique_ptr<TScriptNode>> FRoots;
    TScript* FDefaultLoad = nullptr;
    TScript* FDefaultMeas = nullptr;
    TScript* FDefaultFreq = nullptr;
    TScript* FDefaultScan = nullptr;
    TScript* FCustomScript = nullptr;
    unsigned FRevision = 0;
};

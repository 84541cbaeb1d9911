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
};

extern const char* const ScriptDataErrorMessage; // "Error reading script data."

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
    TScriptNode* AddChild(TScriptNode* Parent, std::unique_ptr<TScriptNode> Node);
    TScript* ScriptNamed(const std::string& Name) const;

    std::vector<std::unique_ptr<TScriptNode>> FRoots;
    TScript* FDefaultLoad = nullptr;
    TScript* FDefaultMeas = nullptr;
    TScript* FDefaultFreq = nullptr;
    TScript* FDefaultScan = nullptr;
    TScript* FCustomScript = nullptr;
};

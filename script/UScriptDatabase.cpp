#include "script/UScriptDatabase.h"

#include "core/UByteCodec.h"
#include "core/UError.h"
#include "core/UFileUtils.h"
#include "core/UStreamString.h"
#include "core/UText.h"
#include "script/UScript.h"

#include <algorithm>
#include <istream>
#include <sstream>

const char* const ScriptDataErrorMessage = "Error reading script data.";
const char* const AccessDeniedMessage = "Access denied.";
const char* const MoveRefusedMessage =
    "You can move a selected folder or script to a named folder. Something doesn't add up.";

std::string ScriptDatabaseFileName() {
    return ProgramFolder() + PathDelim + "script.dat";
}

// Constructors and destructor are defined here because the header only declares TScript, and a
// unique_ptr needs the complete type to destroy it.
TScriptNode::TScriptNode() = default;
TScriptNode::TScriptNode(std::string NodeCaption) : Caption(std::move(NodeCaption)) {}
TScriptNode::~TScriptNode() = default;

// Counted from the parent links on each call, so moving a subtree needs no level updates. A
// top-level node gives 0.
int TScriptNode::Level() const {
    int level = 0;
    for (const TScriptNode* node = Parent; node; node = node->Parent) ++level;
    return level;
}

bool TScriptNode::IsWithin(const TScriptNode& Node) const {
    for (const TScriptNode* node = this; node; node = node->Parent)
        if (node == &Node) return true;
    return false;
}

bool TScriptNode::HoldsRunningScript() const {
    if (Script && Script->Locked()) return true;
    for (const auto& child : Children)
        if (child->HoldsRunningScript()) return true;
    return false;
}

namespace {

// Throwing on a short read lets LoadScriptData end through its one catch, however deep in a record
// the data stops.
int32_t ReadInt32(std::istream& Stream) {
    int32_t value = 0;
    if (!ReadLE(Stream, value)) throw EVesquinError("script data cut short");
    return value;
}

// Asked only between records: an end here finishes the load normally, while an end inside a record
// is an error.
bool AtEnd(std::istream& Stream) {
    return Stream.peek() == std::istream::traits_type::eof();
}

// Where a record of Level goes after Last: its parent, or false when the sequence is damaged.
bool ParentForLevel(TScriptNode* Last, int32_t Level, TScriptNode*& Parent) {
    // The first record must have level 0, since there is no last node yet. After a node of level
    // 1, levels 1 and 2 are accepted here, but 3 would skip a generation.
    if (!Last || Level < 1 || Level > Last->Level() + 1) return false;
    if (Level == Last->Level() + 1) {
        Parent = Last;
        return true;
    }
    // Climbs to the latest node of the same level and shares its parent. With Last at level 3 and
    // a record of level 1, two steps up reach the level 1 node, whose parent is the top-level
    // folder. Level is at least 1 here, so that parent exists.
    TScriptNode* sibling = Last;
    while (Level < sibling->Level()) sibling = sibling->Parent;
    Parent = sibling->Parent;
    return true;
}

void WriteNode(std::ostream& Stream, const TScriptNode& Node, int32_t Level) {
    WriteLE<int32_t>(Stream, Level);
    WriteStreamString(Stream, Node.Caption);
    // Must mirror LoadScriptData, which reads no ReadOnly field at level 0 or after an empty text;
    // an extra field would be taken for the next record's level.
    if (Level == 0 || !Node.IsScript()) {
        WriteStreamString(Stream, "");
    } else {
        // An empty text would read back as a folder without its ReadOnly field.
        const std::string text = Node.Script->Text();
        WriteStreamString(Stream, text.empty() ? "\r\n" : text);
        WriteLE<int32_t>(Stream, Node.Script->ReadOnly() ? 1 : 0);
    }
    for (const auto& child : Node.Children) WriteNode(Stream, *child, Level + 1);
}

// Depth first, a node before its children, so with duplicate captions the one saved earlier wins.
TScriptNode* FindInTree(const std::vector<std::unique_ptr<TScriptNode>>& Nodes,
                        const std::string& Name) {
    for (const auto& node : Nodes) {
        if (SameText(node->Caption, Name)) return node.get();
        if (TScriptNode* found = FindInTree(node->Children, Name)) return found;
    }
    return nullptr;
}

} // namespace

TScriptDatabase::TScriptDatabase() = default;
TScriptDatabase::~TScriptDatabase() = default;

void TScriptDatabase::Clear() {
    // The choices point into scripts owned by the tree, so they are reset before the nodes go.
    FDefaultLoad = FDefaultMeas = FDefaultFreq = FDefaultScan = FCustomScript = nullptr;
    FRoots.clear();
    ++FRevision;
}

TScriptNode* TScriptDatabase::AddChild(TScriptNode* Parent, std::unique_ptr<TScriptNode> Node,
                                       size_t Index) {
    Node->Parent = Parent;
    auto& siblings = Parent ? Parent->Children : FRoots;
    const auto at =
        siblings.begin() + static_cast<std::ptrdiff_t>(std::min(Index, siblings.size()));
    TScriptNode* added = siblings.insert(at, std::move(Node))->get();
    ++FRevision;
    return added;
}

std::vector<std::unique_ptr<TScriptNode>>& TScriptDatabase::SiblingsOf(const TScriptNode* Node) {
    return Node->Parent ? Node->Parent->Children : FRoots;
}

std::unique_ptr<TScriptNode> TScriptDatabase::Detach(TScriptNode* Node) {
    auto& siblings = SiblingsOf(Node);
    const auto at = std::find_if(siblings.begin(), siblings.end(),
                                 [Node](const auto& Sibling) { return Sibling.get() == Node; });
    if (at == siblings.end()) throw EVesquinError("The node is not in the script tree");
    // Ownership is taken out before the erase, which would otherwise free the node with its
    // subtree.
    std::unique_ptr<TScriptNode> detached = std::move(*at);
    siblings.erase(at);
    detached->Parent = nullptr;
    ++FRevision;
    return detached;
}

// The choices would point at freed scripts once Node's subtree is gone.
void TScriptDatabase::ForgetChoicesWithin(const TScriptNode& Node) {
    if (Node.Script)
        for (TScript** choice :
             {&FDefaultLoad, &FDefaultMeas, &FDefaultFreq, &FDefaultScan, &FCustomScript})
            if (*choice == Node.Script.get()) *choice = nullptr;
    for (const auto& child : Node.Children) ForgetChoicesWithin(*child);
}

void TScriptDatabase::DeleteNode(TScriptNode* Node) {
    // Checked before anything changes, so a refusal leaves tree and choices as they were.
    if (Node->HoldsRunningScript()) throw EVesquinError(AccessDeniedMessage);
    ForgetChoicesWithin(*Node);
    // The returned owner is dropped at once, which frees the whole subtree.
    Detach(Node);
}

void TScriptDatabase::MoveNode(TScriptNode* Node, TScriptNode* Folder) {
    // Without this check the subtree would hang below itself, cut off from the roots. Folder is
    // dereferenced, so it must not be null.
    if (Folder->IsWithin(*Node)) throw EVesquinError(MoveRefusedMessage);
    std::unique_ptr<TScriptNode> moved = Detach(Node);
    moved->Parent = Folder;
    // Moving C into the folder that already holds A, B, C gives C, A, B.
    Folder->Children.insert(Folder->Children.begin(), std::move(moved));
}

bool TScriptDatabase::LoadScriptData(std::istream& Stream) {
    Clear();
    TScriptNode* last = nullptr;
    try {
        while (!AtEnd(Stream)) {
            const int32_t level = ReadInt32(Stream);
            if (level == 0) {
                std::string caption = ReadStreamString(Stream);
                ReadStreamString(Stream); // a top-level node is a folder
                last = AddChild(nullptr, std::make_unique<TScriptNode>(std::move(caption)));
                continue;
            }
            TScriptNode* parent = nullptr;
            if (!ParentForLevel(last, level, parent)) return false;
            auto node = std::make_unique<TScriptNode>(ReadStreamString(Stream));
            const std::string text = ReadStreamString(Stream);
            if (!text.empty()) {
                ReadInt32(Stream); // scripts come back writable
                // The script receives the node's address, which stays the same when ownership
                // passes to AddChild.
                node->Script = std::make_unique<TScript>(node.get());
                node->Script->SetText(text);
            }
            last = AddChild(parent, std::move(node));
        }
    } catch (const EVesquinError&) {
        return false;
    }
    return true;
}

bool TScriptDatabase::LoadFromFile(const std::string& FileName) {
    // Read before the tree is cleared: a file that can't be opened throws and leaves the old tree
    // in place, whereas damaged content returns false with a partial tree.
    const std::vector<uint8_t> bytes = ReadFileBytes(FileName);
    std::istringstream stream(std::string(bytes.begin(), bytes.end()), std::ios::binary);
    return LoadScriptData(stream);
}

void TScriptDatabase::SaveScriptData(std::ostream& Stream) const {
    for (const auto& root : FRoots) WriteNode(Stream, *root, 0);
}

void TScriptDatabase::SaveToFile(const std::string& FileName) const {
    std::ostringstream stream(std::ios::binary);
    SaveScriptData(stream);
    WriteFileAtomically(FileName, stream.str(), PrivateFileMode);
}

void TScriptDatabase::SetPlaceholderTree() {
    Clear();
    for (const char* caption : {"Process", "Measure"})
        AddFolder(AddFolder(nullptr, caption), "Default");
}

TScriptNode* TScriptDatabase::FindScriptNode(const std::string& Name) const {
    return FindInTree(FRoots, Name);
}

TScriptNode* TScriptDatabase::AddFolder(TScriptNode* Parent, const std::string& Caption) {
    return AddChild(Parent, std::make_unique<TScriptNode>(Caption));
}

TScriptNode* TScriptDatabase::AddScript(TScriptNode* Parent, const std::string& Caption,
                                        const std::string& Text) {
    return InsertScript(Parent, SIZE_MAX, Caption, Text);
}

TScriptNode* TScriptDatabase::InsertFolder(TScriptNode* Parent, size_t Index,
                                           const std::string& Caption) {
    return AddChild(Parent, std::make_unique<TScriptNode>(Caption), Index);
}

TScriptNode* TScriptDatabase::InsertScript(TScriptNode* Parent, size_t Index,
                                           const std::string& Caption, const std::string& Text) {
    if (!Parent) throw EVesquinError("A script needs a folder above it");
    auto node = std::make_unique<TScriptNode>(Caption);
    node->Script = std::make_unique<TScript>(node.get());
    node->Script->SetText(Text);
    return AddChild(Parent, std::move(node), Index);
}

// Only the first match counts: a folder of that name earlier in the tree gives nullptr even if a
// script of the same name follows.
TScript* TScriptDatabase::ScriptNamed(const std::string& Name) const {
    TScriptNode* node = FindScriptNode(Name);
    return node && node->IsScript() ? node->Script.get() : nullptr;
}

// A name without a script clears its choice. The custom script is left alone.
void TScriptDatabase::FindDefaults() {
    FDefaultLoad = ScriptNamed("Load");
    FDefaultMeas = ScriptNamed("Meas");
    FDefaultScan = ScriptNamed("Scan");
    FDefaultFreq = ScriptNamed("Freq");
}

bool TScriptDatabase::DefaultScript(const TScript* Script) const {
    // The null test comes first because unset choices are null too and would match.
    return Script && (Script == FDefaultLoad || Script == FDefaultMeas || Script == FDefaultFreq ||
                      Script == FDefaultScan || Script == FCustomScript);
}

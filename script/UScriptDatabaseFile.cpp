#include "script/UScriptDatabaseFile.h"

#include "core/UFileDescriptor.h"
#include "core/UFileUtils.h"
#include "core/UText.h"
#include "script/UScript.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>

namespace {

// ---- places and contents ----

// A node as the file holds it: top-level nodes are folders, and an empty script text is
// written as one empty line.
TScriptNodeContent ContentOf(const TScriptNode& Node) {
    if (!Node.IsScript() || !Node.Parent) return {};
    const std::string text = Node.Script->Text();
    return {true, text.empty() ? "\r\n" : text};
}

template <class TVisit>
void VisitPlaces(const std::vector<std::unique_ptr<TScriptNode>>& Nodes, TScriptNodePlace& Place,
                 const TVisit& Visit) {
    std::map<std::string, int> seen;
    for (const auto& node : Nodes) {
        Place.emplace_back(node->Caption, seen[node->Caption]++);
        Visit(Place, *node);
        VisitPlaces(node->Children, Place, Visit);
        Place.pop_back();
    }
}

struct TPlacedNode {
    TScriptNodeContent Content;
    TScriptNode* Node;
};

std::map<TScriptNodePlace, TPlacedNode> PlacedNodes(const TScriptDatabase& Database) {
    std::map<TScriptNodePlace, TPlacedNode> nodes;
    TScriptNodePlace place;
    VisitPlaces(Database.Roots(), place, [&](const TScriptNodePlace& Place, TScriptNode& Node) {
        nodes.emplace(Place, TPlacedNode{ContentOf(Node), &Node});
    });
    return nodes;
}

std::string Quoted(const std::string& Caption) {
    return "\"" + Caption + "\"";
}

// ---- the merge ----

class TMerge {
public:
    TMerge(TScriptDatabase& Ours, const TScriptEntries& Base, const TScriptDatabase& Theirs)
        : FOurs(Ours), FBase(Base), FTheirsDatabase(Theirs), FOursNodes(PlacedNodes(Ours)),
          FTheirs(PlacedNodes(Theirs)) {
        for (const auto& [place, placed] : FTheirs) FTheirsPlace[placed.Node] = place;
    }

    TScriptMergeResult Run() {
        MergeCommonNodes();
        AddTheirNodes();
        return std::move(FResult);
    }

private:
    // What both sides had: children before parents (a place sorts after its parent's), so
    // that a folder whose content the other side deleted can go with it.
    void MergeCommonNodes() {
        for (auto it = FBase.rbegin(); it != FBase.rend(); ++it) {
            const auto& [place, base] = *it;
            const auto ours = FOursNodes.find(place);
            const auto theirs = FTheirs.find(place);
            const bool theyKept = theirs != FTheirs.end();
            if (ours == FOursNodes.end()) {
                // Deleted here; changed there: the change is not thrown away.
                if (theyKept && theirs->second.Content != base) FBringBack.insert(place);
                continue;
            }
            TScriptNode* node = ours->second.Node;
            if (ours->second.Content == base) {
                if (!theyKept) {
                    if (node->Children.empty() && !node->HoldsRunningScript()) {
                        FResult.Removed.push_back(node);
                        FOurs.DeleteNode(node);
                        FOursNodes.erase(ours);
                    }
                } else if (theirs->second.Content != base) {
                    TakeOver(*node, theirs->second.Content);
                }
            } else if (theyKept && theirs->second.Content != base &&
                       theirs->second.Content != ours->second.Content) {
                KeepBeside(*node, theirs->second.Content);
            }
        }
    }

    // What the other side added (and what it changed that was deleted here): parents first.
    void AddTheirNodes() {
        for (const auto& [place, theirs] : FTheirs) {
            if (FBase.count(place) && !FBringBack.count(place)) continue;
            const auto ours = FOursNodes.find(place);
            if (ours != FOursNodes.end()) {
                // Both added a node there.
                if (ours->second.Content != theirs.Content)
                    KeepBeside(*ours->second.Node, theirs.Content);
                continue;
            }
            Ensure(place);
            if (FBringBack.count(place) && theirs.Content.IsScript)
                FResult.Messages.push_back(
                    "The script " + Quoted(place.back().first) +
                    ", deleted here, was changed by another program and is kept.");
        }
    }

    // The node of Place in Ours, made from the other side's (with its missing parents) when
    // there is none.
    TScriptNode* Ensure(const TScriptNodePlace& Place) {
        if (const auto ours = FOursNodes.find(Place); ours != FOursNodes.end())
            return ours->second.Node;
        TScriptNodePlace parentPlace(Place.begin(), Place.end() - 1);
        TScriptNode* parent = parentPlace.empty() ? nullptr : Ensure(parentPlace);
        const TPlacedNode& theirs = FTheirs.at(Place);
        const size_t index = IndexAfterKnownSibling(*theirs.Node, parent);
        TScriptNode* node =
            theirs.Content.IsScript && parent
                ? FOurs.InsertScript(parent, index, Place.back().first, theirs.Content.Text)
                : FOurs.InsertFolder(parent, index, Place.back().first);
        FOursNodes.emplace(Place, TPlacedNode{ContentOf(*node), node});
        return node;
    }

    // Where a node of the other side goes among Parent's children in Ours: after the nearest
    // earlier sibling (there) that Ours has below Parent, else first.
    size_t IndexAfterKnownSibling(const TScriptNode& Theirs, const TScriptNode* Parent) const {
        const auto& siblings = Theirs.Parent ? Theirs.Parent->Children : FTheirsDatabase.Roots();
        const auto& ourSiblings = Parent ? Parent->Children : FOurs.Roots();
        size_t at = 0;
        while (at < siblings.size() && siblings[at].get() != &Theirs) ++at;
        while (at-- > 0) {
            const auto place = FTheirsPlace.find(siblings[at].get());
            const auto ours = FOursNodes.find(place->second);
            if (ours == FOursNodes.end()) continue;
            for (size_t i = 0; i < ourSiblings.size(); ++i)
                if (ourSiblings[i].get() == ours->second.Node) return i + 1;
        }
        return 0;
    }

    // A change of the other side to a node not changed here. A script that became a folder
    // or the other way round stays as it is here: nothing of it is lost.
    static void TakeOver(TScriptNode& Node, const TScriptNodeContent& Theirs) {
        if (Node.IsScript() && Theirs.IsScript) Node.Script->SetText(Theirs.Text);
    }

    // The other side's version of a node changed on both sides, as a script beside it.
    void KeepBeside(TScriptNode& Node, const TScriptNodeContent& Theirs) {
        if (!Theirs.IsScript || !Node.Parent) return; // a folder holds nothing to lose
        const std::string caption = FreeCaption(Node.Caption);
        const auto& siblings = Node.Parent->Children;
        size_t index = 0;
        while (index < siblings.size() && siblings[index].get() != &Node) ++index;
        FOurs.InsertScript(Node.Parent, index + 1, caption, Theirs.Text);
        FResult.Messages.push_back(
            "The script " + Quoted(Node.Caption) +
            " was changed here and by another program: this version keeps the "
            "name, the other one is kept as " +
            Quoted(caption) + ".");
    }

    // Caption + " (n)" for the first n from 2 that names no node of either side.
    std::string FreeCaption(const std::string& Caption) const {
        for (int n = 2;; ++n) {
            std::string caption = Caption + " (" + std::to_string(n) + ")";
            if (!FOurs.FindScriptNode(caption) && !FTheirsDatabase.FindScriptNode(caption))
                return caption;
        }
    }

    TScriptDatabase& FOurs;
    const TScriptEntries& FBase;
    const TScriptDatabase& FTheirsDatabase;
    std::map<TScriptNodePlace, TPlacedNode> FOursNodes;
    const std::map<TScriptNodePlace, TPlacedNode> FTheirs;
    std::map<const TScriptNode*, TScriptNodePlace> FTheirsPlace;
    std::set<TScriptNodePlace> FBringBack;
    TScriptMergeResult FResult;
};

// ---- the file ----

uint64_t ContentHash(const std::string& Bytes) {
    uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (unsigned char c : Bytes) hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

[[noreturn]] void FailOn(const char* What, const std::string& FileName, int Code) {
    throw EVesquinError(std::string("Cannot ") + What + " file " + FileName + ": " +
                        std::strerror(Code));
}

// The file's bytes and signature, read from one open file; a missing file gives Exists false.
TScriptFileSignature ReadWithSignature(const std::string& FileName, std::string& Bytes) {
    Bytes.clear();
    TFileDescriptor file(OpenFileDescriptor(FileName, O_RDONLY));
    if (!file.Valid()) {
        if (errno == ENOENT) return {};
        FailOn("open", FileName, errno);
    }
    struct stat info;
    if (fstat(file.Get(), &info) != 0) FailOn("read", FileName, errno);
    if (S_ISDIR(info.st_mode)) FailOn("open", FileName, EISDIR);
    char chunk[1 << 16];
    for (;;) {
        const ssize_t n = ReadSome(file.Get(), chunk, sizeof chunk);
        if (n < 0) FailOn("read", FileName, errno);
        if (n == 0) break;
        Bytes.append(chunk, static_cast<size_t>(n));
    }
    return {true, static_cast<int64_t>(Bytes.size()),
            static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
            ContentHash(Bytes)};
}

// The signature of a file just written with Bytes.
TScriptFileSignature WrittenSignature(const std::string& FileName, const std::string& Bytes) {
    struct stat info;
    if (stat(FileName.c_str(), &info) != 0) return {};
    return {true, static_cast<int64_t>(info.st_size),
            static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
            ContentHash(Bytes)};
}

// Holds the advisory lock of the folder of a database file while it is compared and written.
// Another writer holds it only for that long; one that is stopped while holding it must not
// hang this program, so after a while the write goes ahead without it.
class TFolderLock {
public:
    explicit TFolderLock(const std::string& FileName)
        : FFolder(OpenFileDescriptor(FolderOf(FileName), O_RDONLY | O_DIRECTORY)) {
        if (!FFolder.Valid()) return; // the write names the problem
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (flock(FFolder.Get(), LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) ||
                std::chrono::steady_clock::now() > giveUp)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

private:
    static std::string FolderOf(const std::string& FileName) {
        const std::string folder = ExtractFilePath(FileName);
        return folder.empty() ? std::string(".") : ExcludeTrailingPathDelimiter(folder);
    }

    TFileDescriptor FFolder; // closing it releases the lock
};

} // namespace

TScriptEntries ScriptEntries(const TScriptDatabase& Database) {
    TScriptEntries entries;
    for (auto& [place, placed] : PlacedNodes(Database)) entries.emplace(place, placed.Content);
    return entries;
}

TScriptMergeResult MergeScriptDatabase(TScriptDatabase& Ours, const TScriptEntries& Base,
                                       const TScriptDatabase& Theirs) {
    return TMerge(Ours, Base, Theirs).Run();
}

TScriptDatabaseFile::TScriptDatabaseFile(std::string FileName) : FFileName(std::move(FileName)) {}

bool TScriptDatabaseFile::Load(TScriptDatabase& Database) {
    ForgetFile();
    std::string bytes;
    const TScriptFileSignature signature = ReadWithSignature(FFileName, bytes);
    if (!signature.Exists) FailOn("open", FFileName, ENOENT);
    std::istringstream stream(bytes, std::ios::binary);
    const bool whole = Database.LoadScriptData(stream);
    FSignature = signature;
    FBase = ScriptEntries(Database);
    return whole;
}

void TScriptDatabaseFile::ForgetFile() {
    FSignature = {};
    FBase.clear();
}

bool TScriptDatabaseFile::Changed(const TScriptDatabase& Database) const {
    return ScriptEntries(Database) != FBase;
}

TScriptDatabaseFile::TSaveResult TScriptDatabaseFile::Save(TScriptDatabase& Database) {
    TSaveResult result;
    if (!Changed(Database)) return result;
    TFolderLock lock(FFileName);
    std::string bytes;
    const TScriptFileSignature now = ReadWithSignature(FFileName, bytes);
    // A file that vanished holds nothing to keep; one that changed holds another program's work.
    if (now.Exists && now != FSignature) {
        TScriptDatabase theirs;
        std::istringstream stream(bytes, std::ios::binary);
        if (!theirs.LoadScriptData(stream))
            throw EScriptDatabaseDamaged("The script database " + FFileName +
                                         " was changed by another program and cannot be read "
                                         "as a whole; it is not overwritten.");
        result.Merge = MergeScriptDatabase(Database, FBase, theirs);
        result.Merged = true;
        TScriptEntries merged = ScriptEntries(Database);
        if (merged == ScriptEntries(theirs)) {
            // Everything of this side is in the file already.
            FSignature = now;
            FBase = std::move(merged);
            return result;
        }
    }
    std::ostringstream out(std::ios::binary);
    Database.SaveScriptData(out);
    const std::string written = out.str();
    WriteFileAtomically(FFileName, written, PrivateFileMode);
    FSignature = WrittenSignature(FFileName, written);
    FBase = ScriptEntries(Database);
    result.Written = true;
    return result;
}

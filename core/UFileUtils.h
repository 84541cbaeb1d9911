#pragma once
// Paths, folders and whole-file writes. Paths are UTF-8 strings with the platform's separator.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <tuple>
#include <vector>

constexpr char PathDelim = '/';

std::string IncludeTrailingPathDelimiter(const std::string& Path);
std::string ExcludeTrailingPathDelimiter(const std::string& Path);
// Folder part with its final separator ("" when there is none).
std::string ExtractFilePath(const std::string& FileName);
// Name part after the last separator.
std::string ExtractFileName(const std::string& FileName);
// Extension of the name part, with its dot ("" when there is none).
std::string ExtractFileExt(const std::string& FileName);
std::string ChangeFileExt(const std::string& FileName, const std::string& Ext);
// The absolute path of Name in Folder: Folder, a separator unless it ends with one, and Name,
// taken from the working folder when that is not absolute yet. An empty Folder is the working
// folder, never the root. "." segments and repeated separators are dropped; ".." stays, since a
// symbolic link may lead it elsewhere than the text suggests. Every command that puts a file
// into a folder names it through this one function.
std::string JoinFolderAndName(const std::string& Folder, const std::string& Name);

bool FileExists(const std::string& FileName); // a file, not a folder
bool DirectoryExists(const std::string& Folder);
// Creates the folder and its missing parents; fails with an EVesquinError naming the folder.
void ForceDirectories(const std::string& Folder);

// FileName itself when no such file exists, else the first free name + "_" + counter + Ext,
// the counter having at least three digits and continuing from one the name already carries
// (run_007.txt -> run_008.txt, ab_-12.txt -> ab_-11.txt). Ext has four characters including
// the dot. With Notify the new name goes to the message list.
std::string UniqueFileName(const std::string& FileName, const std::string& Ext, bool Notify);

// Reads a whole file; fails with an EVesquinError naming the file.
std::vector<uint8_t> ReadFileBytes(const std::string& FileName);
std::string ReadFileText(const std::string& FileName);
// What Write leaves in a scratch file of its own (under /tmp, removed afterwards, also when
// Write fails): for writers that can only write to a named file. For names the file the bytes
// are meant for, in the error.
std::string BytesWrittenToScratch(const std::string& For,
                                  const std::function<void(const std::string& Scratch)>& Write);

// The permissions of a new file that holds what only its owner should read (addresses, scripts,
// the journal); the umask may take more away.
constexpr mode_t PrivateFileMode = 0600;

// Writes Data to a temporary file in the target's folder and renames it over FileName, so that
// a crash never leaves half a file; the file and then its folder are synced, so that after a
// power loss FileName holds either the old or the new content. Temporary files that killed
// rewrites of the same file left behind are cleared first (UTemporaryFiles.h). A new file gets
// NewFileMode less the umask; an existing one keeps its permissions. Fails with an
// EVesquinError naming the file.
void WriteFileAtomically(const std::string& FileName, std::string_view Data,
                         mode_t NewFileMode = 0666);

// Makes the entries of Folder (a file created, renamed or removed in it) durable. A file system
// that cannot sync folders is no failure; a failing sync is, with an EVesquinError naming the
// folder.
void SyncFolder(const std::string& Folder);
// The call that syncs an open folder: fsync, unless a test installs its own to watch the syncs
// (it ends by calling fsync itself, or fails as a disk would). Returns the one it replaces.
using TFolderSync = int (*)(int Handle);
TFolderSync SetFolderSync(TFolderSync Sync);

// Holds the folder of FileName locked while a file in it is read afresh, merged with this
// program's changes and written back, so that two programs' updates of one file never
// interleave and neither loses the other's. The lock is advisory (flock on the folder): every
// program of ours takes it around such an update, nothing else is kept from the folder. A
// thread that holds it already may take it again (the two share it); other threads and
// processes wait. A holder that does not let go within FolderLockPatienceMs is not waited for
// any longer, and a folder that cannot be locked (a file system without locks) is updated
// unlocked.
class TFolderUpdateLock {
public:
    explicit TFolderUpdateLock(const std::string& FileName);
    ~TFolderUpdateLock();
    TFolderUpdateLock(const TFolderUpdateLock&) = delete;
    TFolderUpdateLock& operator=(const TFolderUpdateLock&) = delete;

    bool Held() const { return FHeld; }

private:
    std::tuple<dev_t, ino_t, std::thread::id> FHolder;
    bool FHeld = false;
};
constexpr int FolderLockPatienceMs = 10000;

// The program folder, absolute and without a final separator: --home DIR, else VESQUIN_HOME,
// else the folder of the running executable; a relative DIR is taken from the working folder
// (when SetProgramFolder is called, for --home). SetProgramFolder is called by the programs
// that parse --home.
std::string ProgramFolder();
void SetProgramFolder(const std::string& Folder);

// Claims a free name for a new file: the name UniqueFileName proposes is created, empty, in one
// step that fails when anything already stands there (O_EXCL), and a name another process took
// first makes the next one be proposed. Runs that pick names in one folder at the same moment
// thus never share one. Returns the name created; fails with an EVesquinError naming the file
// when it cannot be created.
std::string CreateUniqueFile(const std::string& FileName, const std::string& Ext);

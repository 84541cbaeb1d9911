#include "core/UFileUtils.h"

#include "core/UError.h"
#include "core/UFileDescriptor.h"
#include "core/ULoggedDialog.h"
#include "core/UNumberText.h"
#include "core/UTemporaryFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

std::string IncludeTrailingPathDelimiter(const std::string& Path) {
    // An empty path becomes "/", the root, so a caller that means the working folder must test for
    // empty first, as JoinFolderAndName does.
    if (!Path.empty() && Path.back() == PathDelim) return Path;
    return Path + PathDelim;
}

std::string ExcludeTrailingPathDelimiter(const std::string& Path) {
    // The size test keeps the root "/" from becoming empty. Just one separator goes: "/a//" gives
    // "/a/".
    if (Path.size() > 1 && Path.back() == PathDelim) return Path.substr(0, Path.size() - 1);
    return Path;
}

std::string ExtractFilePath(const std::string& FileName) {
    size_t slash = FileName.rfind(PathDelim);
    return slash == std::string::npos ? std::string() : FileName.substr(0, slash + 1);
}

std::string ExtractFileName(const std::string& FileName) {
    size_t slash = FileName.rfind(PathDelim);
    return slash == std::string::npos ? FileName : FileName.substr(slash + 1);
}

std::string ExtractFileExt(const std::string& FileName) {
    std::string name = ExtractFileName(FileName);
    // Searching the name alone ignores dots in folders: "/a.b/c" has no extension. The last dot
    // counts, so "x.tar.gz" gives ".gz".
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string ChangeFileExt(const std::string& FileName, const std::string& Ext) {
    std::string ext = ExtractFileExt(FileName);
    // Ext must bring its own dot. A name without extension loses nothing: "/a.b/c" with ".txt"
    // gives "/a.b/c.txt".
    return FileName.substr(0, FileName.size() - ext.size()) + Ext;
}

namespace {

std::string WorkingFolder() {
    std::error_code error;
    const fs::path folder = fs::current_path(error);
    if (error) throw EVesquinError("Cannot read the working folder: " + error.message());
    return folder.string();
}

// An absolute path without "." segments and repeated separators; a final separator (or a final
// ".") stays as a final separator.
std::string WithoutDotSegments(const std::string& Path) {
    std::string result;
    // Path must not be empty, because its last character is read below. For example "/a//b/./c/."
    // gives "/a/b/c/". Segments ".." are kept, since behind a symbolic link they can lead
    // elsewhere than the text suggests.
    for (size_t start = 0; start < Path.size();) {
        size_t end = Path.find(PathDelim, start);
        if (end == std::string::npos) end = Path.size();
        const std::string_view segment(Path.data() + start, end - start);
        if (!segment.empty() && segment != ".") {
            result += PathDelim;
            result += segment;
        }
        start = end + 1;
    }
    const bool folder = Path.back() == PathDelim || Path.ends_with("/.");
    if (result.empty() || folder) result += PathDelim;
    return result;
}

} // namespace

std::string JoinFolderAndName(const std::string& Folder, const std::string& Name) {
    // An absolute Name still lands under Folder: "/a" and "/b" give "/a//b", which the last step
    // shortens to "/a/b". With both empty the result is the working folder with a final separator.
    std::string path = Folder.empty() ? Name : IncludeTrailingPathDelimiter(Folder) + Name;
    if (path.empty() || path[0] != PathDelim)
        path = IncludeTrailingPathDelimiter(WorkingFolder()) + path;
    return WithoutDotSegments(path);
}

bool FileExists(const std::string& FileName) {
    struct stat info;
    // stat follows symbolic links, so a link to nothing counts as missing; whatever exists and is
    // no folder counts as a file.
    return !FileName.empty() && stat(FileName.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool DirectoryExists(const std::string& Folder) {
    struct stat info;
    return !Folder.empty() && stat(Folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void ForceDirectories(const std::string& Folder) {
    if (Folder.empty() || DirectoryExists(Folder)) return;
    std::error_code error;
    fs::create_directories(fs::path(ExcludeTrailingPathDelimiter(Folder)), error);
    if (error || !DirectoryExists(Folder))
        throw EVesquinError("Cannot create folder " + Folder + ": " + error.message());
}

std::string UniqueFileName(const std::string& FileName, const std::string& Ext, bool Notify) {
    if (!FileExists(FileName)) return FileName;
    const std::string changed = ChangeFileExt(FileName, Ext);
    const std::string folder = ExtractFilePath(changed);
    std::string name = ExtractFileName(changed);
    const size_t n = name.size();
    int64_t counter = 0;
    // The positions count back from the end and fit an extension of four characters. In
    // "run_007.vqd" the underscore is the eighth character from the end, so the counter starts at
    // 7 and the name is cut to "run"; "run_abc.vqd" is cut too but starts at 0.
    if (n > 8 && name[n - 8] == '_') {
        int32_t carried;
        counter = TryStrToInt(name.substr(n - 7, 3), carried) ? carried : 0;
        name.erase(n - 8);
    } else {
        // Without a counter just the last four characters go: "run.vqd" gives "run", and the first
        // candidate is "run_000.vqd".
        name.erase(n >= 4 ? n - 4 : 0);
    }
    std::string candidate;
    // The starting number is itself tried first, so a taken "run_007.vqd" moves on to
    // "run_008.vqd". The file is not created here, so another process can still take the name
    // before the caller does.
    do {
        // At least three characters, zeros after a minus sign: -12 stays "-12", -5 is "-05".
        std::string digits = IntToStr(counter);
        if (digits.size() < 3) digits.insert(counter < 0 ? 1 : 0, 3 - digits.size(), '0');
        candidate = name + "_" + digits + Ext;
        ++counter;
    } while (FileExists(folder + candidate));
    if (Notify)
        LoggedMessageDlg("File name changed to " + candidate, TMsgDlgType::Information, mbOK, true,
                         mrOk);
    return folder + candidate;
}

std::vector<uint8_t> ReadFileBytes(const std::string& FileName) {
    auto fail = [&](const char* What, int Code) {
        throw EVesquinError(std::string("Cannot ") + What + " file " + FileName + ": " +
                            std::strerror(Code));
    };
    TFileDescriptor file(OpenFileDescriptor(FileName, O_RDONLY));
    if (!file.Valid()) fail("open", errno);
    struct stat info;
    if (fstat(file.Get(), &info) != 0) fail("read", errno);
    // Opening a folder for reading succeeds on Linux, so it has to be refused here to get a clear
    // message.
    if (S_ISDIR(info.st_mode)) fail("open", EISDIR);
    // The size is a hint only: the file may grow or shrink while it is read.
    std::vector<uint8_t> bytes;
    bytes.reserve(info.st_size > 0 ? static_cast<size_t>(info.st_size) : 0);
    uint8_t chunk[1 << 16];
    for (;;) {
        const ssize_t n = ReadSome(file.Get(), chunk, sizeof chunk);
        if (n < 0) fail("read", errno);
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

std::string ReadFileText(const std::string& FileName) {
    std::vector<uint8_t> bytes = ReadFileBytes(FileName);
    return std::string(bytes.begin(), bytes.end());
}

std::string BytesWrittenToScratch(const std::string& For,
                                  const std::function<void(const std::string& Scratch)>& Write) {
    char scratch[] = "/tmp/vesquin-scratch-XXXXXX";
    const int handle = mkstemp(scratch);
    if (handle < 0) throw EVesquinError("Cannot make a scratch file for " + For);
    close(handle);
    // Removed however Write or the reading ends.
    struct TRemoved {
        const char* Name;
        ~TRemoved() { unlink(Name); }
    } removed{scratch};
    Write(scratch);
    return ReadFileText(scratch);
}

namespace {

// Creates a file of a name beside FileName that no file has yet, open for writing with Mode;
// the kernel applies the umask. Never changing the umask itself keeps other threads' files
// safe. Sets Temporary to its name.
TFileDescriptor CreateFileBeside(const std::string& FileName, mode_t Mode, std::string& Temporary) {
    static constexpr char Letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    // Both bounds are inclusive: the array holds 62 characters and a terminating zero, so 63 - 2 =
    // 61 is the last usable index.
    std::uniform_int_distribution<size_t> pick(0, sizeof Letters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The name's last six characters are mkstemp's placeholders; ours are filled in here
        // because mkstemp cannot take a mode.
        Temporary = TemporaryFileTemplate(FileName);
        for (size_t i = Temporary.size() - 6; i < Temporary.size(); ++i)
            Temporary[i] = Letters[pick(random)];
        // O_EXCL makes creation fail if the name exists, even as a symbolic link, so no other file
        // is overwritten. Only that clash is worth a new name; another error returns an invalid
        // descriptor with errno for the caller.
        const int handle = OpenFileDescriptor(Temporary, O_WRONLY | O_CREAT | O_EXCL, Mode);
        if (handle >= 0 || errno != EEXIST) return TFileDescriptor(handle);
    }
    errno = EEXIST;
    return TFileDescriptor();
}

} // namespace

namespace {

TFolderSync& FolderSyncCall() {
    static TFolderSync sync = [](int Handle) { return ::fsync(Handle); };
    return sync;
}

// 0 when Folder's entries are durable (or its file system cannot sync folders), else the error.
int SyncFolderEntries(const std::string& Folder) {
    // A folder that cannot be opened for reading (only written into) cannot be synced either.
    TFileDescriptor folder(
        OpenFileDescriptor(Folder.empty() ? "." : Folder, O_RDONLY | O_DIRECTORY));
    if (!folder.Valid()) return 0;
    if (FolderSyncCall()(folder.Get()) == 0) return 0;
    const int code = errno;
    return code == EINVAL || code == ENOTSUP || code == EOPNOTSUPP || code == EROFS ? 0 : code;
}

} // namespace

TFolderSync SetFolderSync(TFolderSync Sync) {
    return std::exchange(FolderSyncCall(), Sync);
}

void SyncFolder(const std::string& Folder) {
    if (const int code = SyncFolderEntries(Folder))
        throw EVesquinError("Cannot sync folder " + Folder + ": " + std::strerror(code));
}

void WriteFileAtomically(const std::string& FileName, std::string_view Data, mode_t NewFileMode) {
    RemoveStaleTemporaryFiles(FileName);
    // Keep the permissions an existing file had; a new file gets NewFileMode less the umask.
    struct stat old;
    const bool existed = stat(FileName.c_str(), &old) == 0;
    const mode_t mode = existed ? old.st_mode & 07777 : NewFileMode;
    std::string temporary;
    TFileDescriptor file = CreateFileBeside(FileName, mode, temporary);
    if (!file.Valid())
        throw EVesquinError("Cannot write file " + FileName + ": " + std::strerror(errno));
    const int fd = file.Get();
    auto fail = [&](const char* what) {
        int code = errno;
        file.Close();
        unlink(temporary.c_str());
        throw EVesquinError(std::string("Cannot ") + what + " file " + FileName + ": " +
                            std::strerror(code));
    };
    // The umask may have taken bits the old file had. A file system without permissions
    // refuses, and then there are none to keep.
    if (existed) (void)fchmod(fd, mode);
    if (!WriteFull(fd, Data.data(), Data.size())) fail("write");
    if (fsync(fd) != 0) fail("write");
    if (!file.Close()) fail("write");
    if (rename(temporary.c_str(), FileName.c_str()) != 0) fail("write");
    // Until the folder is synced, a power loss may leave the old file or no file at all.
    if (const int code = SyncFolderEntries(ExtractFilePath(FileName)))
        throw EVesquinError("Cannot write file " + FileName + ": " + std::strerror(code));
}

namespace {

// The folders held locked, by the folder and the thread that holds it, with the descriptor that
// holds the lock and how many locks share it.
struct THeldFolder {
    int Handle = -1;
    int Count = 0;
};
using TFolderHolder = std::tuple<dev_t, ino_t, std::thread::id>;

std::mutex& HeldFoldersGuard() {
    static std::mutex guard;
    return guard;
}

std::map<TFolderHolder, THeldFolder>& HeldFolders() {
    static std::map<TFolderHolder, THeldFolder> held;
    return held;
}

} // namespace

TFolderUpdateLock::TFolderUpdateLock(const std::string& FileName) {
    const std::string folder = ExtractFilePath(FileName);
    const int handle = OpenFileDescriptor(folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY);
    if (handle < 0) return;
    struct stat info;
    if (fstat(handle, &info) != 0) {
        CloseFileDescriptor(handle);
        return;
    }
    const TFolderHolder holder{info.st_dev, info.st_ino, std::this_thread::get_id()};
    {
        // A second lock of a folder this thread holds already (an update inside an update)
        // shares the first: locking it again through another descriptor would wait for itself.
        const std::lock_guard<std::mutex> guard(HeldFoldersGuard());
        const auto held = HeldFolders().find(holder);
        if (held != HeldFolders().end()) {
            ++held->second.Count;
            CloseFileDescriptor(handle);
            FHolder = holder;
            FHeld = true;
            return;
        }
    }
    for (int waited = 0;; ++waited) {
        if (flock(handle, LOCK_EX | LOCK_NB) == 0) break;
        if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= FolderLockPatienceMs) {
            CloseFileDescriptor(handle);
            return;
        }
        usleep(1000);
    }
    const std::lock_guard<std::mutex> guard(HeldFoldersGuard());
    HeldFolders()[holder] = {handle, 1};
    FHolder = holder;
    FHeld = true;
}

TFolderUpdateLock::~TFolderUpdateLock() {
    if (!FHeld) return;
    const std::lock_guard<std::mutex> guard(HeldFoldersGuard());
    const auto held = HeldFolders().find(FHolder);
    if (held == HeldFolders().end() || --held->second.Count > 0) return;
    CloseFileDescriptor(held->second.Handle); // closing lets go of the lock
    HeldFolders().erase(held);
}

namespace {

std::string& ProgramFolderOverride() {
    // A static inside the function is built at first use, so it is ready even for calls made while
    // other globals are initialised.
    static std::string folder;
    return folder;
}

std::string ExecutableFolder() {
    std::error_code error;
    fs::path exe = fs::read_symlink("/proc/self/exe", error);
    // Without a readable /proc link the working folder stands in for the executable's folder.
    if (error) return ExcludeTrailingPathDelimiter(fs::current_path().string());
    return exe.parent_path().string();
}

} // namespace

std::string ProgramFolder() {
    const std::string& chosen = ProgramFolderOverride();
    if (!chosen.empty()) return chosen;
    if (const char* home = std::getenv("VESQUIN_HOME"); home && *home)
        return ExcludeTrailingPathDelimiter(JoinFolderAndName(home, ""));
    return ExecutableFolder();
}

void SetProgramFolder(const std::string& Folder) {
    // Taken from the working folder now: the default root folder is stored from it, and a
    // relative one would name another folder for every run started elsewhere.
    ProgramFolderOverride() =
        Folder.empty() ? Folder : ExcludeTrailingPathDelimiter(JoinFolderAndName(Folder, ""));
}

std::string CreateUniqueFile(const std::string& FileName, const std::string& Ext) {
    std::string name = UniqueFileName(FileName, Ext, false);
    for (;;) {
        TFileDescriptor file(OpenFileDescriptor(name, O_WRONLY | O_CREAT | O_EXCL, 0666));
        if (file.Valid()) {
            if (!file.Close())
                throw EVesquinError("Cannot write file " + name + ": " + std::strerror(errno));
            return name;
        }
        const int code = errno;
        // The proposer goes on from the name it gave only when a file took that name; anything
        // else standing there (a folder, a dangling link) is not for a table to replace.
        const std::string next = code == EEXIST ? UniqueFileName(name, Ext, false) : name;
        if (next == name)
            throw EVesquinError("Cannot write file " + name + ": " + std::strerror(code));
        name = next;
    }
}

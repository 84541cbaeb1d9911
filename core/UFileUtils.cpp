#include "core/UFileUtils.h"

#include "core/UError.h"
#include "core/UTemporaryFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

std::string IncludeTrailingPathDelimiter(const std::string& Path) {
    if (!Path.empty() && Path.back() == PathDelim) return Path;
    return Path + PathDelim;
}

std::string ExcludeTrailingPathDelimiter(const std::string& Path) {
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
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string ChangeFileExt(const std::string& FileName, const std::string& Ext) {
    std::string ext = ExtractFileExt(FileName);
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
    std::string path = Folder.empty() ? Name : IncludeTrailingPathDelimiter(Folder) + Name;
    if (path.empty() || path[0] != PathDelim)
        path = IncludeTrailingPathDelimiter(WorkingFolder()) + path;
    return WithoutDotSegments(path);
}

bool FileExists(const std::string& FileName) {
    struct stat info;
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

std::vector<uint8_t> ReadFileBytes(const std::string& FileName) {
    int fd = open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw EVesquinError("Cannot open file " + FileName + ": " + std::strerror(errno));
    auto fail = [&](const char* what) {
        int code = errno;
        close(fd);
        throw EVesquinError(std::string("Cannot ") + what + " file " + FileName + ": " +
                            std::strerror(code));
    };
    struct stat info;
    if (fstat(fd, &info) != 0) fail("read");
    if (S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        fail("open");
    }
    // The size is a hint only: the file may grow or shrink while it is read.
    std::vector<uint8_t> bytes;
    bytes.reserve(info.st_size > 0 ? static_cast<size_t>(info.st_size) : 0);
    uint8_t chunk[1 << 16];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("read");
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    close(fd);
    return bytes;
}

std::string ReadFileText(const std::string& FileName) {
    std::vector<uint8_t> bytes = ReadFileBytes(FileName);
    return std::string(bytes.begin(), bytes.end());
}

void WriteFileAtomically(const std::string& FileName, std::string_view Data) {
    RemoveStaleTemporaryFiles(FileName);
    std::string temporary = TemporaryFileTemplate(FileName);
    int fd = mkstemp(temporary.data());
    if (fd < 0) throw EVesquinError("Cannot write file " + FileName + ": " + std::strerror(errno));
    auto fail = [&](const char* what) {
        int code = errno;
        close(fd);
        unlink(temporary.c_str());
        throw EVesquinError(std::string("Cannot ") + what + " file " + FileName + ": " +
                            std::strerror(code));
    };
    size_t written = 0;
    while (written < Data.size()) {
        ssize_t n = write(fd, Data.data() + written, Data.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("write");
        }
        written += static_cast<size_t>(n);
    }
    // Keep the permissions an existing file had; a new file gets the usual 0666 & ~umask.
    struct stat old;
    if (stat(FileName.c_str(), &old) == 0) {
        fchmod(fd, old.st_mode & 07777);
    } else {
        mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    if (fsync(fd) != 0) fail("write");
    if (close(fd) != 0) {
        unlink(temporary.c_str());
        throw EVesquinError("Cannot write file " + FileName + ": " + std::strerror(errno));
    }
    if (rename(temporary.c_str(), FileName.c_str()) != 0) {
        int code = errno;
        unlink(temporary.c_str());
        throw EVesquinError("Cannot write file " + FileName + ": " + std::strerror(code));
    }
}

namespace {

std::string& ProgramFolderOverride() {
    static std::string folder;
    return folder;
}

std::string ExecutableFolder() {
    std::error_code error;
    fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (error) return ExcludeTrailingPathDelimiter(fs::current_path().string());
    return exe.parent_path().string();
}

} // namespace

std::string ProgramFolder() {
    const std::string& chosen = ProgramFolderOverride();
    if (!chosen.empty()) return chosen;
    if (const char* home = std::getenv("VESQUIN_HOME"); home && *home)
        return ExcludeTrailingPathDelimiter(home);
    return ExecutableFolder();
}

void SetProgramFolder(const std::string& Folder) {
    ProgramFolderOverride() = Folder.empty() ? Folder : ExcludeTrailingPathDelimiter(Folder);
}

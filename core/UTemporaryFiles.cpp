/*
 * Builds temporary names that carry the writer's process ID and later uses that ID, or the file's
 * age, to clear leftovers. A directory entry must pass the prefix, the suffix pattern and the
 * regular-file test before staleness is considered.
 */
#include "core/UTemporaryFiles.h"

#include "core/UFileUtils.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <dirent.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view TemporaryMark = ".tmp-";
constexpr size_t UniqueCharacters = 6; // mkstemp's

// Iterates as unsigned char because the ctype functions are undefined for negative values. Empty
// text passes, so callers must test for it themselves.
bool AllOf(std::string_view Text, int (*Test)(int)) {
    for (unsigned char c : Text)
        if (!Test(c)) return false;
    return true;
}

// What the part after "<name>.tmp-" tells: whether it is one of our temporary names at all, and
// the process ID in it (0 for the earlier names without one).
struct TTemporaryName {
    bool Matches = false;
    long Process = 0;
};

TTemporaryName ParseTemporarySuffix(std::string_view Suffix) {
    TTemporaryName name;
    if (Suffix.size() < UniqueCharacters) return name;
    const std::string_view unique = Suffix.substr(Suffix.size() - UniqueCharacters);
    if (!AllOf(unique, isalnum)) return name;
    if (Suffix.size() == UniqueCharacters) return name.Matches = true, name;
    // "<pid>-XXXXXX"
    const std::string_view pid = Suffix.substr(0, Suffix.size() - UniqueCharacters - 1);
    // For "1234-aB3xYz" pid is "1234" and Suffix[4] must be the hyphen. Nine digits at most keep
    // the number within a 32-bit long, so stol cannot throw.
    if (Suffix[pid.size()] != '-' || pid.empty() || pid.size() > 9 || !AllOf(pid, isdigit))
        return name;
    name.Matches = true;
    name.Process = std::stol(std::string(pid));
    return name;
}

// Signal 0 only probes. An error other than ESRCH, such as EPERM for another user's process,
// counts as running. IDs of zero or less are excluded because kill would take them as process
// groups.
bool ProcessRuns(long Process) {
    return Process > 0 && (kill(static_cast<pid_t>(Process), 0) == 0 || errno != ESRCH);
}

} // namespace

std::string TemporaryFileTemplate(const std::string& FileName) {
    return FileName + std::string(TemporaryMark) + std::to_string(getpid()) + "-XXXXXX";
}

void RemoveStaleTemporaryFiles(const std::string& FileName) {
    const std::string folder = ExtractFilePath(FileName);
    const std::string prefix = ExtractFileName(FileName) + std::string(TemporaryMark);
    DIR* listing = opendir(folder.empty() ? "." : folder.c_str());
    if (!listing) return;
    const time_t now = time(nullptr);
    while (const dirent* entry = readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with(prefix)) continue;
        const TTemporaryName parsed = ParseTemporarySuffix(name.substr(prefix.size()));
        if (!parsed.Matches) continue;
        // Joined without a separator, so folder must end with its own or be empty.
        const std::string path = folder + std::string(name);
        struct stat info;
        // lstat does not follow symbolic links, so a link with a matching name is left alone.
        if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        const bool ownerGone =
            parsed.Process > 0 && parsed.Process != getpid() && !ProcessRuns(parsed.Process);
        // Age decides even while the named process runs, because its ID may have been reused. The
        // file must be more than 900 seconds old; a modification time in the future keeps it.
        const bool untouched = now - info.st_mtime > StaleTemporaryFileMinutes * 60;
        if (ownerGone || untouched) unlink(path.c_str());
    }
    closedir(listing);
}

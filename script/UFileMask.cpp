/*
 * Matches names against wildcard masks, lists a folder through that matcher and writes counter
 * digits into a path. The listing checks mask and folder before it reads anything, then filters
 * the entries and sorts them. The functions share no state, so they can be called in any order.
 */
#include "script/UFileMask.h"

#include "core/UError.h"
#include "core/UFileUtils.h"
#include "core/UText.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace {

bool SameLetter(char A, char B) {
    return std::toupper(static_cast<unsigned char>(A)) ==
           std::toupper(static_cast<unsigned char>(B));
}

} // namespace

// Greedy matching with one backtrack point: the last "*" seen takes one more character each
// time the rest fails, which is linear in practice and never recursive.
bool MatchesFileMask(const std::string& Name, const std::string& Mask) {
    size_t n = 0, m = 0;
    size_t starMask = std::string::npos, starName = 0;
    while (n < Name.size()) {
        // Tested before the literal case, so a star in the mask is a wildcard even where the name
        // itself holds a star.
        if (m < Mask.size() && Mask[m] == '*') {
            starMask = m++;
            starName = n;
        } else if (m < Mask.size() && (Mask[m] == '?' || SameLetter(Mask[m], Name[n]))) {
            ++m;
            ++n;
        } else if (starMask != std::string::npos) {
            // With mask *ab and name aab, b fails on the second a; the star then takes the first a
            // and matching resumes at index 1.
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < Mask.size() && Mask[m] == '*') ++m;
    // The name is used up here, so any mask character left needs a letter that is not there.
    return m == Mask.size();
}

std::vector<std::string> ListMatchingFiles(const std::string& Folder, const std::string& Mask) {
    if (Mask.empty()) throw EVesquinError("Empty file mask");
    if (Mask.find(PathDelim) != std::string::npos)
        throw EVesquinError("Invalid file mask '" + Mask + "'");
    if (!DirectoryExists(Folder)) throw EVesquinError("Folder '" + Folder + "' not found");

    const std::string prefix = IncludeTrailingPathDelimiter(Folder);
    std::vector<std::string> files;
    std::error_code error;
    std::filesystem::directory_iterator entries(Folder, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        // Kept apart from the loop's error: an entry whose type cannot be read is skipped without
        // ending the listing.
        std::error_code statError;
        if (entries->is_regular_file(statError) && MatchesFileMask(name, Mask))
            files.push_back(prefix + name);
    }
    if (error) throw EVesquinError("Cannot list folder '" + Folder + "': " + error.message());

    // Names that differ only in case fall back to exact order, which keeps the result independent
    // of the directory's own order.
    std::sort(files.begin(), files.end(), [](const std::string& A, const std::string& B) {
        const std::string a = UpperCase(A), b = UpperCase(B);
        return a != b ? a < b : A < B;
    });
    return files;
}

std::string ReplaceCounterMarks(std::string Path, const std::string& Counter) {
    const std::string digits = "0000000" + Counter;
    size_t next = digits.size();
    for (size_t i = Path.size(); i-- > 0;)
        if (Path[i] == '!') Path[i] = next > 0 ? digits[--next] : '0';
    return Path;
}

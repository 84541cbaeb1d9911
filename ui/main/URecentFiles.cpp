/*
 * Keeps unique paths with the newest at the front and stores them under numbered settings keys, so
 * the key order carries the recency across runs.
 */
#include "ui/main/URecentFiles.h"

#include "backend/UIniFile.h"
#include "core/UNumberText.h"

#include <algorithm>

namespace {

std::string Key(size_t Index) {
    return "RecentFile" + IntToStr(static_cast<int64_t>(Index) + 1);
}

} // namespace

bool TRecentFiles::Add(const std::string& Path) {
    // An empty path is refused because Read would take it for the end of the list.
    if (Path.empty() || (!FFiles.empty() && FFiles.front() == Path)) return false;
    // File names are case-sensitive here, as the file system is: run_a and Run_A are two files.
    std::erase(FFiles, Path);
    FFiles.insert(FFiles.begin(), Path);
    // With ten files listed, a new path makes eleven and the one added longest ago drops off the
    // end.
    if (FFiles.size() > MaxFiles) FFiles.resize(MaxFiles);
    return true;
}

void TRecentFiles::Read(const TMemIniFile& Ini, const std::string& Section) {
    FFiles.clear();
    for (size_t i = 0; i < MaxFiles; ++i) {
        const std::string path = Ini.ReadString(Section, Key(i), "");
        if (path.empty()) break;
        if (std::find(FFiles.begin(), FFiles.end(), path) == FFiles.end()) FFiles.push_back(path);
    }
}

void TRecentFiles::Write(TMemIniFile& Ini, const std::string& Section) const {
    for (size_t i = 0; i < FFiles.size(); ++i) Ini.WriteString(Section, Key(i), FFiles[i]);
}

#pragma once
// The event data files loaded last, most recent first, as the main window offers them again
// (File menu and the list beside the input-file field). Kept in the main window's section of
// the settings file as RecentFile1 ... RecentFile10, so that they outlive the program.

#include <string>
#include <vector>

class TMemIniFile;

class TRecentFiles {
public:
    static constexpr int MaxFiles = 10;

    // Path (folder and name) goes to the top; an entry naming the same file leaves the list.
    // Returns true when the list changed.
    bool Add(const std::string& Path);
    const std::vector<std::string>& Files() const { return FFiles; }

    // Reads the keys of Section up to the first missing or empty one.
    void Read(const TMemIniFile& Ini, const std::string& Section);
    void Write(TMemIniFile& Ini, const std::string& Section) const;

private:
    std::vector<std::string> FFiles;
};

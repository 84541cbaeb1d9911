#pragma once
// Fixtures shared by the test suites of all layers.

#include "core/UError.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <unistd.h>

// A fresh folder below the system's temporary folder, removed with everything in it.
class TTempDir {
public:
    TTempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vesquin-test-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        FPath = pattern;
    }
    ~TTempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const std::string& Path() const { return FPath; }
    // Path of a file inside the folder.
    std::string operator/(std::string_view Name) const { return FPath + "/" + std::string(Name); }

    std::string Write(std::string_view Name, std::string_view Content) const {
        std::string file = *this / Name;
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        std::ofstream(file, std::ios::binary).write(Content.data(), Content.size());
        return file;
    }

private:
    std::string FPath;
};

inline std::string ReadWholeFile(const std::string& FileName) {
    std::ifstream in(FileName, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The message of the EVesquinError that Action raises, or "" when it raises none.
template <class TAction> std::string ErrorOf(TAction Action) {
    try {
        Action();
    } catch (const EVesquinError& e) {
        return e.Message();
    }
    return "";
}

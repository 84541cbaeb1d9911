#pragma once
// What with_samba_server.sh tells a test about the server it started, and reading a file whole.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

inline std::string Env(const char* Name) {
    const char* value = std::getenv(Name);
    return value ? value : "";
}

inline std::string ReadAll(const std::filesystem::path& File) {
    std::ifstream in(File, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

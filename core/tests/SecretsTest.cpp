#include "core/USecrets.h"
#include "core/tests/TestSupport.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif
#else
constexpr bool Sanitized = false;
#endif

// Runs Child in a process of its own and returns its wait status.
template <class TChild> int InChildProcess(TChild Child) {
    const pid_t pid = fork();
    if (pid == 0) {
        Child();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST(Secrets, TheMarkLastsForTheProcess) {
    // In a child, so that this test program stays as it was.
    const int status = InChildProcess([] {
        if (SecretsKeptOutOfCoreDumps()) _exit(1);
        KeepSecretsOutOfCoreDumps();
        if (!SecretsKeptOutOfCoreDumps()) _exit(2);
        KeepSecretsOutOfCoreDumps();
        if (!SecretsKeptOutOfCoreDumps()) _exit(3);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Where the system writes core files into the crashing program's working folder, one that held a
// password crashes twice: unmarked, to prove that the core is written and the password found
// in it; marked, when no core may be written at all.
TEST(Secrets, AMarkedProcessLeavesNoCoreWithThePassword) {
    if (Sanitized) GTEST_SKIP() << "the sanitizer's shadow memory makes cores impractical";
    const std::string pattern = ReadWholeFile("/proc/sys/kernel/core_pattern");
    if (pattern.empty() || pattern[0] == '|' || pattern.find('/') != std::string::npos)
        GTEST_SKIP() << "cores do not go to the working folder here: " << pattern;
    struct rlimit limit {};
    getrlimit(RLIMIT_CORE, &limit);
    if (limit.rlim_max == 0) GTEST_SKIP() << "core files are switched off";

    // Made at run time, so that it is in the process's memory only, not in its program file.
    const std::string password = "pw-" + std::to_string(getpid() * 7919L) + "-S3cret";
    auto crash = [&](const std::string& Folder, bool Marked) {
        return InChildProcess([&] {
            const std::string copy = password; // a second copy, as libraries keep theirs
            if (Marked) KeepSecretsOutOfCoreDumps();
            const struct rlimit unlimited { limit.rlim_max, limit.rlim_max };
            setrlimit(RLIMIT_CORE, &unlimited);
            if (chdir(Folder.c_str()) != 0) _exit(9);
            if (copy.size() == password.size()) std::abort();
        });
    };
    auto coresIn = [](const std::string& Folder) {
        std::vector<std::string> cores;
        for (const auto& entry : fs::directory_iterator(Folder))
            if (entry.path().filename().string().starts_with("core"))
                cores.push_back(entry.path().string());
        return cores;
    };

    TTempDir unmarked, marked;
    const int plain = crash(unmarked.Path(), false);
    ASSERT_TRUE(WIFSIGNALED(plain));
    const std::vector<std::string> cores = coresIn(unmarked.Path());
    if (!WCOREDUMP(plain) || cores.empty()) GTEST_SKIP() << "no core can be produced here";
    ASSERT_EQ(cores.size(), 1u);
    EXPECT_NE(ReadWholeFile(cores[0]).find(password), std::string::npos);

    const int guarded = crash(marked.Path(), true);
    ASSERT_TRUE(WIFSIGNALED(guarded));
    EXPECT_EQ(WTERMSIG(guarded), SIGABRT);
    EXPECT_FALSE(WCOREDUMP(guarded));
    for (const std::string& core : coresIn(marked.Path()))
        EXPECT_EQ(ReadWholeFile(core).find(password), std::string::npos) << core;
}

} // namespace

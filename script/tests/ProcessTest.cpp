// Running a program with its output piped back: word splitting, output of every size, programs
// that cannot start, and the idle calls that keep the windows alive during the wait.

#include "core/tests/TestSupport.h"
#include "script/UProcess.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sstream>

namespace {

TEST(SplitCommandLine, CutsLikeAWindowsCommandLineAndHonoursSingleQuotes) {
    struct TCase {
        const char* Line;
        std::vector<std::string> Words;
    } cases[] = {
        {"", {}},
        {"  \t ", {}},
        {"echo hello", {"echo", "hello"}},
        {"  echo \t hello  ", {"echo", "hello"}},
        {R"(printf "a b" c)", {"printf", "a b", "c"}},
        {R"("a b"c)", {"a bc"}},
        {R"(x "" y)", {"x", "", "y"}},
        {R"("say ""hi""")", {R"(say "hi")"}},
        {R"(a\"b)", {R"(a"b)"}},
        {R"(a\\"b c")", {R"(a\b c)"}},
        {R"(a\\\"b)", {R"(a\"b)"}},
        {R"(C:\dir\file \\server\share)", {R"(C:\dir\file)", R"(\\server\share)"}},
        {R"("unclosed quote)", {"unclosed quote"}},
        {"sh -c 'echo \"x\" y' z", {"sh", "-c", "echo \"x\" y", "z"}},
        {R"(a'b c'"d 'e")", {"ab cd 'e"}},
        {"''", {""}},
    };
    for (const TCase& c : cases) EXPECT_EQ(SplitCommandLine(c.Line), c.Words) << c.Line;
}

TEST(RunProcess, ReturnsStandardOutputWithQuotedArguments) {
    const TProcessOutput output = RunProcess(R"(printf "%s|%s\n" "a b" c)", nullptr);
    EXPECT_TRUE(output.Started);
    EXPECT_EQ(output.Text, "a b|c\n");
    EXPECT_EQ(output.ExitCode, 0);
    EXPECT_EQ(RunProcess("echo hello", nullptr).Text, "hello\n");
}

TEST(RunProcess, NoShellIsInvolved) {
    // A shell would expand the variable and run the second command.
    EXPECT_EQ(RunProcess("echo $HOME ; echo two", nullptr).Text, "$HOME ; echo two\n");
}

TEST(RunProcess, AProgramThatCannotStartGivesTheSystemsText) {
    const TProcessOutput missing = RunProcess("nosuchprogram-vesquin", nullptr);
    EXPECT_FALSE(missing.Started);
    EXPECT_EQ(missing.Text, "No such file or directory");
    EXPECT_EQ(RunProcess("", nullptr).Text, "No such file or directory");
    EXPECT_EQ(RunProcess("/dev/null", nullptr).Text, "Permission denied");
}

TEST(RunProcess, OutputOfAnySizeIsCollectedCompletely) {
    // Around the sizes at which a reader in fixed pieces or a full pipe could stall.
    for (int size : {0, 1, 999, 1000, 1001, 2000, 4096, 65536, 65537, 1 << 20}) {
        const TProcessOutput output =
            RunProcess("head -c " + std::to_string(size) + " /dev/zero", nullptr);
        EXPECT_EQ(output.Text.size(), static_cast<size_t>(size));
        EXPECT_EQ(output.Text.find_first_not_of('\0'), std::string::npos);
    }
}

TEST(RunProcess, StandardInputIsEmptyAndStandardErrorDiscarded) {
    // cat would wait forever on an open input; ls writes its complaint to standard error.
    EXPECT_EQ(RunProcess("cat", nullptr).Text, "");
    const TProcessOutput failing = RunProcess("ls /nonexistent-vesquin-folder", nullptr);
    EXPECT_TRUE(failing.Started);
    EXPECT_EQ(failing.Text, "");
    EXPECT_NE(failing.ExitCode, 0);
}

TEST(RunProcess, CallsIdleWhileTheProgramRuns) {
    int idle = 0;
    const TProcessOutput output = RunProcess(
        "sh -c \"sleep 0.4; echo done\"", [&] { ++idle; }, 20);
    EXPECT_EQ(output.Text, "done\n");
    EXPECT_GE(idle, 2);
}

TEST(RunProcess, DoesNotWaitForAChildLeftRunningWithTheOutput) {
    // The background sleep keeps the pipe open long after the program itself has ended.
    const TProcessOutput output = RunProcess("sh -c \"sleep 5 & echo started\"", nullptr);
    EXPECT_EQ(output.Text, "started\n");
}

// The pids a shell writes into a file: its own and that of a program it started.
std::vector<pid_t> PidsIn(const std::string& File) {
    std::vector<pid_t> pids;
    std::istringstream in(ReadWholeFile(File));
    for (pid_t pid; in >> pid;) pids.push_back(pid);
    return pids;
}

// A zombie is dead: whether it has been reaped yet is up to its new parent.
bool Alive(pid_t Pid) {
    const std::string stat = ReadWholeFile("/proc/" + std::to_string(Pid) + "/stat");
    const size_t state = stat.rfind(')');
    return state != std::string::npos && state + 2 < stat.size() && stat[state + 2] != 'Z';
}

TEST(RunProcess, AStopEndsTheProgramAndEverythingItStarted) {
    // A child that ignores SIGTERM needs the SIGKILL after the grace period; one that does not
    // ends at once. Both leave a grandchild that would outlive a stop of the child alone.
    for (const char* trap : {"", "trap '' TERM; "}) {
        TTempDir dir;
        const std::string pids = dir / "pids";
        const std::string script = std::string(trap) + "echo ready; sleep 1000 & echo $$ $! > " +
                                   pids + "; while :; do sleep 1; done";
        const TProcessOutput output = RunProcess("sh -c \"" + script + "\"", nullptr, 20,
                                                 [&] { return PidsIn(pids).size() == 2; });
        EXPECT_TRUE(output.Stopped) << trap;
        EXPECT_EQ(output.Text, "ready\n") << trap;
        const std::vector<pid_t> startedPids = PidsIn(pids);
        ASSERT_EQ(startedPids.size(), 2u) << trap;
        // The grandchild is no child of ours: its end may take a moment to show.
        for (int wait = 0; wait < 200 && Alive(startedPids[1]); ++wait) poll(nullptr, 0, 10);
        for (pid_t pid : startedPids) EXPECT_FALSE(Alive(pid)) << trap << " pid " << pid;
    }
}

TEST(RunProcess, OutputBeyondTheLimitEndsTheProgram) {
    // A program that floods without end, one that also ignores SIGTERM (it needs the SIGKILL
    // while it keeps the pipe full), and programs that end by themselves just at and just
    // beyond the limit.
    struct TCase {
        const char* Command;
        size_t Limit;
        size_t Kept;
        bool Reached;
    } cases[] = {
        {"yes", 100000, 100000, true},
        {"sh -c \"trap '' TERM; exec yes\"", 100000, 100000, true},
        {"head -c 1000 /dev/zero", 1000, 1000, false},
        {"head -c 1001 /dev/zero", 1000, 1000, true},
        {"head -c 300000 /dev/zero", 0, 0, true},
    };
    for (const TCase& c : cases) {
        const TProcessOutput output = RunProcess(c.Command, nullptr, 100, nullptr, c.Limit);
        EXPECT_EQ(output.OutputLimitReached, c.Reached) << c.Command;
        EXPECT_EQ(output.Text.size(), c.Kept) << c.Command;
        EXPECT_FALSE(output.Stopped) << c.Command;
    }
    EXPECT_EQ(RunProcess("yes", nullptr, 100, nullptr, 6).Text, "y\ny\ny\n");
}

TEST(RunProcess, ANormalEndIsNoStop) {
    const TProcessOutput output = RunProcess("echo done", nullptr, 100, [] { return false; });
    EXPECT_FALSE(output.Stopped);
    EXPECT_EQ(output.Text, "done\n");
}

} // namespace

// A child process with its standard output piped back (posix_spawnp, no shell).

#include "script/UProcess.h"

#include "core/UFileDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using TClock = std::chrono::steady_clock;

bool IsBlank(char C) {
    return C == ' ' || C == '\t';
}

// Owns the reading end of the pipe and the child until both are done with, also when Idle
// throws: the child then loses its reader and is waited for.
class TChild {
public:
    TChild(pid_t Pid, int ReadEnd, size_t MaxOutput)
        : FPid(Pid), FReadEnd(ReadEnd), FMaxOutput(MaxOutput) {}
    ~TChild() {
        CloseReadEnd();
        if (!FReaped) {
            int status = 0;
            while (waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;

    // Appends what the pipe holds now, up to the limit (the rest is read and dropped, so that
    // the program never blocks on a full pipe); false once the pipe is closed by every writer.
    // A program that writes as fast as it is read would keep one call busy for ever: each
    // returns after a few pieces, and the caller looks at the clock in between.
    bool Drain(std::string& Output) {
        char buffer[65536];
        for (int piece = 0; piece < 16 && FReadEnd >= 0; ++piece) {
            const ssize_t n = ReadSome(FReadEnd, buffer, sizeof buffer);
            if (n > 0) {
                const size_t room = FMaxOutput - std::min(FMaxOutput, Output.size());
                if (static_cast<size_t>(n) > room) FLimitReached = true;
                Output.append(buffer, std::min(room, static_cast<size_t>(n)));
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return true;
            } else {
                CloseReadEnd();
            }
        }
        return FReadEnd >= 0;
    }

    // Waits up to TimeoutMs for output (or just waits when the pipe is closed).
    void WaitForOutput(int TimeoutMs) {
        if (TimeoutMs < 0) TimeoutMs = 0;
        if (FReadEnd < 0) {
            // Nothing to read any more: look for the end of the program more often.
            poll(nullptr, 0, std::min(TimeoutMs, 5));
            return;
        }
        pollfd pipe{FReadEnd, POLLIN, 0};
        poll(&pipe, 1, TimeoutMs);
    }

    bool Exited() {
        if (FReaped) return true;
        int status = 0;
        pid_t result = waitpid(FPid, &status, WNOHANG);
        if (result == FPid) {
            FReaped = true;
            FExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        } else if (result < 0 && errno != EINTR) {
            FReaped = true; // not ours to wait for any more
        }
        return FReaped;
    }

    int ExitCode() const { return FExitCode; }
    bool LimitReached() const { return FLimitReached; }

    // Ends the child's process group: SIGTERM, then SIGKILL for what is left after the grace
    // period. Output keeps being read meanwhile, so a child that writes while it winds down
    // never blocks on a full pipe.
    void StopGroup(std::string& Output) {
        kill(-FPid, SIGTERM);
        const auto deadline = TClock::now() + std::chrono::milliseconds(StopGraceMs);
        while (TClock::now() < deadline) {
            Drain(Output);
            // The group is gone when no member is left to signal; the child itself must also
            // have been reaped, or its zombie would count as a member.
            if (Exited() && kill(-FPid, 0) != 0) return;
            WaitForOutput(20);
        }
        kill(-FPid, SIGKILL);
        while (!Exited()) poll(nullptr, 0, 5);
    }

private:
    void CloseReadEnd() {
        CloseFileDescriptor(FReadEnd);
        FReadEnd = -1;
    }

    pid_t FPid;
    int FReadEnd;
    size_t FMaxOutput;
    bool FLimitReached = false;
    bool FReaped = false;
    int FExitCode = -1;
};

// The file actions and attributes of the child: output into the pipe, nothing in, errors
// dropped, signals as a freshly started program expects them.
class TSpawnSetup {
public:
    explicit TSpawnSetup(int WriteEnd) {
        posix_spawn_file_actions_init(&FActions);
        posix_spawn_file_actions_adddup2(&FActions, WriteEnd, STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&FActions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&FActions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_init(&FAttributes);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigmask(&FAttributes, &none);
        posix_spawnattr_setsigdefault(&FAttributes, &defaults);
        // Its own process group: a stop ends everything it started, and a terminal's Ctrl-C
        // reaches this program, which decides, instead of the child.
        posix_spawnattr_setpgroup(&FAttributes, 0);
        posix_spawnattr_setflags(&FAttributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                   POSIX_SPAWN_SETPGROUP);
    }
    ~TSpawnSetup() {
        posix_spawn_file_actions_destroy(&FActions);
        posix_spawnattr_destroy(&FAttributes);
    }
    TSpawnSetup(const TSpawnSetup&) = delete;
    TSpawnSetup& operator=(const TSpawnSetup&) = delete;

    const posix_spawn_file_actions_t* Actions() const { return &FActions; }
    const posix_spawnattr_t* Attributes() const { return &FAttributes; }

private:
    posix_spawn_file_actions_t FActions;
    posix_spawnattr_t FAttributes;
};

} // namespace

std::vector<std::string> SplitCommandLine(const std::string& CommandLine) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, doubleQuoted = false, singleQuoted = false;
    size_t i = 0;
    while (i < CommandLine.size()) {
        const char c = CommandLine[i];
        if (singleQuoted) {
            if (c == '\'')
                singleQuoted = false;
            else
                word += c;
            ++i;
            continue;
        }
        if (IsBlank(c) && !doubleQuoted) {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
            ++i;
            continue;
        }
        inWord = true;
        if (c == '\\') {
            size_t run = 0;
            while (i + run < CommandLine.size() && CommandLine[i + run] == '\\') ++run;
            const bool beforeQuote = i + run < CommandLine.size() && CommandLine[i + run] == '"';
            word.append(beforeQuote ? run / 2 : run, '\\');
            i += run;
            if (beforeQuote && run % 2 == 1) {
                word += '"';
                ++i;
            }
        } else if (c == '"') {
            if (doubleQuoted && i + 1 < CommandLine.size() && CommandLine[i + 1] == '"') {
                word += '"';
                i += 2;
            } else {
                doubleQuoted = !doubleQuoted;
                ++i;
            }
        } else if (c == '\'' && !doubleQuoted) {
            singleQuoted = true;
            ++i;
        } else {
            word += c;
            ++i;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

TProcessOutput RunProcess(const std::string& CommandLine, const std::function<void()>& Idle,
                          int IdleIntervalMs, const std::function<bool()>& StopWanted,
                          size_t MaxOutput) {
    TProcessOutput result;
    std::vector<std::string> words = SplitCommandLine(CommandLine);
    if (words.empty()) {
        result.Text = std::strerror(ENOENT);
        return result;
    }
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return result; // no pipe: the value is empty
    pid_t pid = 0;
    int error = 0;
    {
        TSpawnSetup setup(pipeEnds[1]);
        error =
            posix_spawnp(&pid, argv[0], setup.Actions(), setup.Attributes(), argv.data(), environ);
    }
    CloseFileDescriptor(pipeEnds[1]);
    if (error != 0) {
        CloseFileDescriptor(pipeEnds[0]);
        result.Text = std::strerror(error);
        return result;
    }
    result.Started = true;
    fcntl(pipeEnds[0], F_SETFL, fcntl(pipeEnds[0], F_GETFL) | O_NONBLOCK);

    TChild child(pid, pipeEnds[0], MaxOutput);
    const auto interval = std::chrono::milliseconds(IdleIntervalMs);
    auto nextIdle = TClock::now() + interval;
    for (;;) {
        child.Drain(result.Text);
        if (child.LimitReached()) {
            child.StopGroup(result.Text);
            break;
        }
        // Whatever the program wrote before it ended is in the pipe by now.
        if (child.Exited()) {
            child.Drain(result.Text);
            break;
        }
        const auto now = TClock::now();
        if (now >= nextIdle) {
            if (Idle) Idle();
            if (StopWanted && StopWanted()) {
                child.StopGroup(result.Text);
                result.Stopped = true;
                break;
            }
            nextIdle = TClock::now() + interval;
        }
        child.WaitForOutput(static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(nextIdle - TClock::now())
                .count()));
    }
    result.ExitCode = child.ExitCode();
    result.OutputLimitReached = child.LimitReached();
    return result;
}

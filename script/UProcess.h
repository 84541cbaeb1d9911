#pragma once
// Running another program with its standard output piped back: the one place where the script
// engine starts a process (the SHELLEXEC command). No shell is involved: the command line is
// cut into words, the first word is the program (searched in PATH unless it holds a "/"), the
// others are its arguments.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Cuts a command line into words as a Windows command line is cut: words are separated by
// blanks and tabs; double quotes group blanks into a word and are removed ("a b"c is the word
// a bc); inside them "" is one literal quote; 2n backslashes before a quote give n backslashes
// and the quote keeps its meaning, 2n + 1 give n backslashes and a literal quote; backslashes
// elsewhere are literal. Single quotes group as well, as a POSIX shell's do (everything up to
// the next single quote is literal): a script line loses its double quotes before a command
// sees it, so single quotes are the ones a script can write. An empty text gives no words.
std::vector<std::string> SplitCommandLine(const std::string& CommandLine);

struct TProcessOutput {
    bool Started = false;
    // What the program wrote to its standard output (when started), or the system's text for
    // why it could not be started.
    std::string Text;
    // The exit status (128 + signal number when a signal ended it); -1 when not started.
    int ExitCode = -1;
    // True when StopWanted ended the program before it ended by itself.
    bool Stopped = false;
    // True when the program wrote more than MaxOutput bytes: it was ended, and Text holds the
    // first MaxOutput of them.
    bool OutputLimitReached = false;
};

// How long a stopped program's process group has after SIGTERM before SIGKILL ends it.
inline constexpr int StopGraceMs = 2000;

// Runs the command line with standard input empty (/dev/null) and standard error discarded,
// collecting standard output while the program runs, so a program that writes more than a pipe
// holds never blocks. Waits for the program to end; Idle is called about every IdleIntervalMs
// while it runs (the caller keeps its windows alive there). Output written after the program
// ended by a child it left running is not waited for.
//
// The program runs in a process group of its own, so that whatever it starts can be ended with
// it: once StopWanted (asked after each Idle) says so, or once it has written more than
// MaxOutput bytes, the group gets SIGTERM and, if anything of it is left after StopGraceMs,
// SIGKILL; the output read until then (at most MaxOutput bytes) is returned.
TProcessOutput RunProcess(const std::string& CommandLine, const std::function<void()>& Idle,
                          int IdleIntervalMs = 100,
                          const std::function<bool()>& StopWanted = nullptr,
                          size_t MaxOutput = SIZE_MAX);

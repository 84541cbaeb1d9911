#pragma once
// The coverage tests spread their simulated cases over child processes, each writing its share
// of the results to a file of its own that the parent reads when all have ended.

#include "core/UProcessors.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// As many workers as the processors this process may use, at most eight.
inline int CoverageWorkers() {
    return std::min(static_cast<int>(UsableProcessors()), 8);
}

// Runs Share(worker) in a child process for each of Workers workers and waits for all; throws
// Failure when any of them failed.
inline void RunForkedShares(int Workers, const std::function<void(int)>& Share,
                            const std::string& Failure) {
    std::fflush(nullptr); // the children must not write what the parent has buffered
    std::vector<pid_t> children;
    for (int w = 0; w < Workers; ++w) {
        const pid_t child = fork();
        if (child == 0) {
            int status = 0;
            try {
                Share(w);
            } catch (const std::exception& error) {
                std::fprintf(stderr, "%s\n", error.what());
                status = 1;
            }
            std::fflush(nullptr);
            _exit(status);
        }
        if (child < 0) throw std::runtime_error("fork failed");
        children.push_back(child);
    }
    bool failed = false;
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        failed |= !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    }
    if (failed) throw std::runtime_error(Failure);
}

#pragma once
// Keeps a fuzzed script away from the machine: once Confine has run, this process can start no
// program and can create, change or remove files only beneath the folders it names. The kernel
// enforces it (Landlock), so no path a script computes, however it is spelled, gets out. A
// kernel without Landlock ends the process rather than let the scripts run unconfined.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/landlock.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

// Newer than the headers of some systems; the kernel tells which it knows.
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif

[[noreturn]] inline void ConfinementFailed(const char* What) {
    std::fprintf(stderr, "vesquin fuzz: cannot confine the scripts (%s: %s); not running them.\n",
                 What, std::strerror(errno));
    std::abort();
}

inline void Confine(const std::vector<std::string>& WritableFolders) {
    const long abi =
        syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1) ConfinementFailed("Landlock");
    uint64_t writing = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                       LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                       LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                       LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                       LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
    if (abi >= 2) writing |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3) writing |= LANDLOCK_ACCESS_FS_TRUNCATE;
    // Handled but granted nowhere: running programs.
    landlock_ruleset_attr ruleset{};
    ruleset.handled_access_fs = writing | LANDLOCK_ACCESS_FS_EXECUTE;
    const int rules =
        static_cast<int>(syscall(SYS_landlock_create_ruleset, &ruleset, sizeof ruleset, 0));
    if (rules < 0) ConfinementFailed("ruleset");
    for (const std::string& folder : WritableFolders) {
        landlock_path_beneath_attr beneath{};
        beneath.allowed_access = writing;
        beneath.parent_fd = open(folder.c_str(), O_PATH | O_CLOEXEC);
        if (beneath.parent_fd < 0) ConfinementFailed(folder.c_str());
        if (syscall(SYS_landlock_add_rule, rules, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) != 0)
            ConfinementFailed(folder.c_str());
        close(beneath.parent_fd);
    }
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) ConfinementFailed("no_new_privs");
    if (syscall(SYS_landlock_restrict_self, rules, 0) != 0) ConfinementFailed("restrict");
    close(rules);
}

#include "core/UMemory.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

constexpr uint64_t Unknown = UINT64_MAX;

// "MemAvailable:   123456 kB" of /proc/meminfo.
uint64_t KernelAvailable() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key, unit;
    uint64_t kilobytes = 0;
    while (meminfo >> key >> kilobytes >> unit)
        if (key == "MemAvailable:") return kilobytes * 1024;
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages < 0 || pageSize < 0) return Unknown;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

// A number from a control group file, Unknown for "max" or a file that cannot be read.
uint64_t CgroupValue(const std::string& Folder, const char* File) {
    std::ifstream in(Folder + "/" + File);
    uint64_t value = 0;
    return in >> value ? value : Unknown;
}

// What a control group's limit leaves, Unknown without a limit.
uint64_t Left(const std::string& Folder, const char* LimitFile, const char* UsageFile) {
    const uint64_t limit = CgroupValue(Folder, LimitFile);
    const uint64_t used = CgroupValue(Folder, UsageFile);
    if (limit == Unknown || used == Unknown) return limit;
    return used < limit ? limit - used : 0;
}

// The limit of the process's control group less what the group already uses, in the unified
// hierarchy ("0::/path") or the memory controller's own ("4:memory:/path").
uint64_t CgroupAvailable() {
    std::ifstream cgroup("/proc/self/cgroup");
    uint64_t available = Unknown;
    for (std::string line; std::getline(cgroup, line);) {
        const size_t colon = line.find(':');
        const size_t second = colon == std::string::npos ? colon : line.find(':', colon + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(colon + 1, second - colon - 1);
        const std::string path = line.substr(second + 1);
        if (controllers.empty())
            available =
                std::min(available, Left("/sys/fs/cgroup" + path, "memory.max", "memory.current"));
        else if (controllers == "memory")
            available = std::min(available, Left("/sys/fs/cgroup/memory" + path,
                                                 "memory.limit_in_bytes", "memory.usage_in_bytes"));
    }
    return available;
}

} // namespace

uint64_t AvailableMemory() {
    return std::min(KernelAvailable(), CgroupAvailable());
}

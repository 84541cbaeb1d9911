/*
 * Works out a thread count from two limits: the processors in the affinity mask and the control
 * group's time quota. UsableProcessors reads the process's group list and passes it to
 * CgroupProcessorQuota, which picks the quota reader for each line and lets TightestQuota climb
 * the group's parents. Throughout the quota helpers 0 means "no quota", so minima have to skip it.
 */
#include "core/UProcessors.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// A file that cannot be opened yields an empty text, which the quota readers then parse as no
// quota.
std::string FileText(const std::string& Path) {
    std::ifstream in(Path);
    std::ostringstream text;
    text << in.rdbuf();
    return in ? text.str() : std::string();
}

// Whole processors for a quota of Quota microseconds per Period; 0 without a quota.
unsigned ProcessorsOf(double Quota, double Period) {
    if (!(Quota > 0) || !(Period > 0)) return 0;
    // Rounds up, with at least one: 150000 per 100000 gives 2, and 50000 per 100000 gives 1.
    return static_cast<unsigned>(std::max(1.0, std::ceil(Quota / Period)));
}

// "QUOTA PERIOD" or "max PERIOD" of a cpu.max file.
unsigned UnifiedQuota(const std::string& Folder) {
    std::istringstream in(FileText(Folder + "/cpu.max"));
    std::string quota;
    double period = 0;
    // The quota is read as text first because it may be the word "max".
    if (!(in >> quota >> period) || quota == "max") return 0;
    try {
        return ProcessorsOf(std::stod(quota), period);
    } catch (...) {
        return 0;
    }
}

unsigned ControllerQuota(const std::string& Folder) {
    std::istringstream quota(FileText(Folder + "/cpu.cfs_quota_us"));
    std::istringstream period(FileText(Folder + "/cpu.cfs_period_us"));
    double q = 0, p = 0;
    if (!(quota >> q) || !(period >> p)) return 0;
    // A negative quota, the kernel's -1 for unlimited, becomes 0 in ProcessorsOf.
    return ProcessorsOf(q, p);
}

// The tightest quota of Path and its parents below Mount; 0 without any.
template <class TQuota>
unsigned TightestQuota(const std::string& Mount, std::string Path, TQuota Quota) {
    // Parents count because a group cannot use more than any group above it grants. "/a/b" is
    // tried as "/a/b", "/a" and "/", after which the loop ends.
    unsigned tightest = 0;
    for (;;) {
        const unsigned here = Quota(Mount + Path);
        if (here > 0) tightest = tightest == 0 ? here : std::min(tightest, here);
        if (Path.empty() || Path == "/") break;
        const size_t slash = Path.find_last_of('/');
        Path = slash == 0 || slash == std::string::npos ? "/" : Path.substr(0, slash);
    }
    return tightest;
}

unsigned Tighter(unsigned A, unsigned B) {
    if (A == 0) return B;
    if (B == 0) return A;
    return std::min(A, B);
}

bool HasController(const std::string& Controllers, const std::string& Name) {
    std::istringstream list(Controllers);
    // Compares whole list items, so "cpuset" or "cpuacct" is not taken for "cpu".
    for (std::string item; std::getline(list, item, ',');)
        if (item == Name) return true;
    return false;
}

unsigned AffinityProcessors() {
    // The kernel rejects a mask smaller than its own with EINVAL, so the size doubles from 1024
    // until it fits; other errors end the search and fall back to the hardware count.
    for (int size = 1024; size <= 1 << 20; size *= 2) {
        cpu_set_t* set = CPU_ALLOC(size);
        if (!set) break;
        const size_t bytes = CPU_ALLOC_SIZE(size);
        CPU_ZERO_S(bytes, set);
        const int result = sched_getaffinity(0, bytes, set);
        const int count = result == 0 ? CPU_COUNT_S(bytes, set) : -1;
        CPU_FREE(set);
        if (count > 0) return static_cast<unsigned>(count);
        if (errno != EINVAL) break;
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace

unsigned CgroupProcessorQuota(const std::string& CgroupText, const std::string& Root) {
    std::istringstream lines(CgroupText);
    unsigned quota = 0;
    for (std::string line; std::getline(lines, line);) {
        // Lines have the form id:controllers:path. Only the first two colons split, so a path may
        // contain more; a line with fewer is skipped.
        const size_t colon = line.find(':');
        const size_t second = colon == std::string::npos ? colon : line.find(':', colon + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(colon + 1, second - colon - 1);
        const std::string path = line.substr(second + 1);
        // An empty controller list marks the unified hierarchy, as in "0::/user.slice".
        if (controllers.empty()) {
            quota = Tighter(quota, TightestQuota(Root, path, UnifiedQuota));
        } else if (HasController(controllers, "cpu")) {
            // Mounted under the controller's name or under the names it shares a hierarchy with.
            for (const std::string& mount : {Root + "/cpu", Root + "/" + controllers})
                quota = Tighter(quota, TightestQuota(mount, path, ControllerQuota));
        }
    }
    return quota;
}

unsigned UsableProcessors() {
    const unsigned affinity = AffinityProcessors();
    const unsigned quota = CgroupProcessorQuota(FileText("/proc/self/cgroup"), "/sys/fs/cgroup");
    // With 8 processors in the mask and a quota of 3 the result is 3; without a quota it is 8.
    return std::max(1u, quota == 0 ? affinity : std::min(affinity, quota));
}

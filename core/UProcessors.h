#pragma once
// How many processors this process may keep busy at once: what every caller that chooses a
// number of threads (a load sorting one file, several files at once) takes, never the machine's
// count of cores.

#include <string>

// The processors of the calling thread's affinity mask, lowered to the processor time its
// control group grants (cpu.max of the unified hierarchy, cpu.cfs_quota_us of the cpu
// controller, each rounded up to whole processors, the tightest of the group and its parents).
// Never below 1.
unsigned UsableProcessors();

// The processors the quotas grant, or 0 when no quota applies. CgroupText is the content of
// /proc/self/cgroup, Root where the hierarchies are mounted (/sys/fs/cgroup). Both apart so that
// tests can offer their own.
unsigned CgroupProcessorQuota(const std::string& CgroupText, const std::string& Root);

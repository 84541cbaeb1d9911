#pragma once
// Memory figures of this process from /proc/self/status, in bytes.

#include <cstdint>

int64_t PeakResidentBytes();    // VmHWM
int64_t CurrentResidentBytes(); // VmRSS

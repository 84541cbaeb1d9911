/*
 * Scans the process status text for one named line and converts its kilobytes to bytes.
 */
#include "bench/BenchMemory.h"

#include <fstream>
#include <sstream>
#include <string>

namespace {

int64_t StatusKilobytes(const std::string& Key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The colon stops a key from matching a longer name that begins with it.
        if (line.rfind(Key + ":", 0) != 0) continue;
        std::istringstream fields(line.substr(Key.size() + 1));
        int64_t kilobytes = 0;
        fields >> kilobytes;
        return kilobytes;
    }
    // No such line: the callers then return -1024, still negative.
    return -1;
}

} // namespace

int64_t PeakResidentBytes() {
    return StatusKilobytes("VmHWM") * 1024;
}

int64_t CurrentResidentBytes() {
    return StatusKilobytes("VmRSS") * 1024;
}

// Arbitrary bytes as a result file. First as the program reads one: in a child process, which a
// fault of the HDF5 library may end but never the program; every outcome must be the data or an
// EVesquinError naming the file. Then, for every input the library survived there, our own
// checks run in this process (read, turned into data slots, merged with itself), where a crash,
// a leak, undefined behaviour or a huge allocation (libFuzzer's -rss_limit_mb) is a finding.

#include "backend/UResultFile.h"
#include "backend/UResultMerge.h"
#include "core/UError.h"

#include <cstdint>

namespace {

void RequireNamed(const EVesquinError& Error) {
    if (Error.Message().find("fuzz.nxs") == std::string::npos) __builtin_trap();
}

} // namespace

// The HDF5 library leaks a little on some damaged files it refuses; leaks of ours still count.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libhdf5_serial.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    try {
        ReadResultFileImage("fuzz.nxs", Data, Size);
    } catch (const EVesquinError& error) {
        RequireNamed(error);
        if (error.Message().find("the HDF5 library failed") != std::string::npos) return 0;
    }
    try {
        const TResultFile file = ReadResultFileImageHere("fuzz.nxs", Data, Size);
        for (const TResultEntry& entry : file.Entries) (void)ResultsFromEntry(entry);
        // Refused when the file names its inputs, summed otherwise.
        (void)MergeResults({{"a.nxs", file}, {"b.nxs", file}}, {});
    } catch (const EVesquinError& error) {
        if (error.Message().find(".nxs") == std::string::npos) __builtin_trap();
    }
    return 0;
}

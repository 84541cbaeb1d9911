// Arbitrary bytes as a result file: read as the script commands, the merge and the desktop
// program read one, then merged with itself and turned into a data slot. Any failure must be an
// EVesquinError naming the file; crashes, leaks, hangs, undefined behaviour and huge allocations
// (libFuzzer's -rss_limit_mb) are findings.

#include "backend/UResultFile.h"
#include "backend/UResultMerge.h"
#include "core/UError.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    try {
        const TResultFile file = ReadResultFileImage("fuzz.nxs", Data, Size);
        for (const TResultEntry& entry : file.Entries) (void)ResultsFromEntry(entry);
        // A file merged with itself is refused when it names its inputs, and summed otherwise.
        (void)MergeResults({{"a.nxs", file}, {"b.nxs", file}}, {});
    } catch (const EVesquinError& error) {
        if (error.Message().find(".nxs") == std::string::npos) __builtin_trap();
    }
    return 0;
}

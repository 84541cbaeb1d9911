// Arbitrary bytes as a text file through ReadTextFileLines, the reader of READARRAY and of script
// files. Any failure must be an EVesquinError; crashes, leaks, hangs and undefined behaviour are
// findings.

#include "core/UError.h"
#include "core/fuzz/FuzzSupport.h"
#include "core/tests/TestSupport.h"
#include "script/UTextFile.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    static const TTempDir scratch;
    const std::string file = scratch.Write("array.txt", InputText(Data, Size));
    try {
        (void)ReadTextFileLines(file);
    } catch (const EVesquinError&) {
    }
    return 0;
}

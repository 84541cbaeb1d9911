// Arbitrary bytes as "script.dat" through TScriptDatabase: load, look up the default scripts,
// save; then load what was saved and save again. The two saves must be equal, or each save
// would change the database further (the target aborts otherwise). Any failure must be an
// EVesquinError; crashes, leaks, hangs and undefined behaviour are findings.

#include "core/UError.h"
#include "core/fuzz/FuzzSupport.h"
#include "script/UScriptDatabase.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

// Loads Bytes as the workspace does and returns the database saved again.
std::string LoadAndSave(const std::string& Bytes) {
    TScriptDatabase database;
    std::istringstream in(Bytes, std::ios::binary);
    (void)database.LoadScriptData(in); // a damaged file keeps what was read before the damage
    database.FindDefaults();
    (void)database.FindScriptNode("Load");
    std::ostringstream out(std::ios::binary);
    database.SaveScriptData(out);
    return out.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    std::string first;
    try {
        first = LoadAndSave(std::string(InputText(Data, Size)));
    } catch (const EVesquinError&) {
        return 0;
    }
    const std::string second = LoadAndSave(first);
    if (second != first) {
        std::fprintf(stderr, "Saved twice, the script database changed (%zu and %zu bytes).\n",
                     first.size(), second.size());
        std::abort();
    }
    return 0;
}

// Arbitrary bytes as the settings file through TSettings: read, save, read again, save again.
// The two saves must be equal: a file the store wrote must come back unchanged, or every save
// would change it further (the target aborts otherwise). Any failure to read must be an
// EVesquinError; crashes, leaks, hangs and undefined behaviour are findings.

#include "backend/USettings.h"
#include "core/UError.h"
#include "core/UFileUtils.h"
#include "core/fuzz/FuzzSupport.h"
#include "core/tests/TestSupport.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Every value the program asks the store for, as the windows would.
void ReadEverything(const TSettings& Settings) {
    (void)Settings.TOFOnTheGoMax();
    (void)Settings.TOFOnTheGoBin();
    (void)Settings.DetProt();
    for (int i = 0; i < 3; ++i) (void)(Settings.GetDetChannel(i) + Settings.GetDetVoltage(i));
    for (const std::string& name : Settings.GetVoltageSetNames()) {
        TVoltageSet set;
        (void)Settings.VoltageSetByName(name, set);
    }
    for (int i = 0; i < Settings.CoincidenceSetCount(); ++i) (void)Settings.GetCoincidenceSet(i);
}

// Reads the file, saves it through the store and returns what was saved.
std::string ReadAndSave(const std::string& File) {
    TSettings settings(File);
    ReadEverything(settings);
    settings.SetRSettings(settings.RSettings());
    return ReadFileText(File);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    static const TTempDir scratch;
    static const bool folderSet = (SetProgramFolder(scratch.Path()), true);
    (void)folderSet;
    const std::string file = scratch.Write("Vesquin.ini", InputText(Data, Size));
    std::string first;
    try {
        first = ReadAndSave(file);
    } catch (const EVesquinError&) {
        return 0;
    }
    // What the store wrote itself must read and save again without a failure or a change.
    const std::string second = ReadAndSave(file);
    if (second != first) {
        std::fprintf(stderr,
                     "Saved twice, the settings file changed.\n--- first save:\n%s\n"
                     "--- second save:\n%s\n",
                     first.c_str(), second.c_str());
        std::abort();
    }
    return 0;
}

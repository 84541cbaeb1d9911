// Arbitrary bytes as "channels.dat" through TEPICS, then every channel's lookups and value
// texts. Any failure must be an EVesquinError; crashes, leaks, hangs and undefined behaviour
// are findings.

#include "backend/UEPICS.h"
#include "core/UError.h"
#include "core/fuzz/FuzzSupport.h"
#include "core/tests/TestSupport.h"

#include <cmath>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    static const TTempDir scratch;
    const std::string file = scratch.Write("channels.dat", InputText(Data, Size));
    static const double values[] = {0, 1, -1, 0.005, 1234.5678, -2.5e9, 1e300, NAN, HUGE_VAL};
    try {
        const TEPICS channels(SupplyChannelToID(1), SupplyChannelToID(2), file);
        for (int id = -1; id <= channels.Count(); ++id) {
            (void)channels.GetDescription(id);
            (void)channels.GetAbbreviation(id);
            (void)channels.GetCA_Type(id);
            (void)channels.GetInputChannel(id);
            for (double value : values) (void)channels.EPICSToString(id, value);
        }
    } catch (const EVesquinError&) {
    }
    return 0;
}

#include "tools/vqdsim/UVqdSimStatus.h"

#include "tools/vqdsim/USimRandom.h"

namespace {

// One channel of the table: its nominal value and how much it varies (relative standard
// deviation; 0 for switches, valves and set points).
struct TChannelPrototype {
    double Nominal;
    double Spread;
};

// The channel ID is the position in this table, as in the program's channel list.
constexpr TChannelPrototype Channels[] = {
    {300.0, 0.005},  // ring current, mA
    {15.76, 0.0},    // photon energy, eV
    {25.31, 0.0},    // undulator gap, mm
    {100.0, 0.0},    // exit slit, um
    {1.0, 0.0},      // grating in use
    {1.2e-9, 0.02},  // photodiode current, A
    {2.1e-7, 0.05},  // main chamber pressure, mbar
    {3.4e-6, 0.05},  // gas cell pressure, mbar
    {4.8e-8, 0.05},  // beamline pressure, mbar
    {9.5e-10, 0.05}, // detector chamber pressure, mbar
    {1.1e-4, 0.03},  // gas inlet pressure, mbar
    {1.0, 0.0},      // beamline valve open
    {1.0, 0.0},      // chamber valve open
    {0.0, 0.0},      // bypass valve closed
    {1.0, 0.0},      // shutter open
    {22.4, 0.01},    // hall temperature, deg C
    {23.1, 0.01},    // sample temperature, deg C
    {1200.0, 0.0},   // repeller, V
    {890.0, 0.0},    // extractor, V
    {-2000.0, 0.0},  // drift tube, V
    {300.0, 0.0},    // electron detector front, V
    {2300.0, 0.0},   // electron detector back, V
    {-2300.0, 0.0},  // ion detector back, V
    {12.5, 0.01},    // electron detector current, uA
    {11.8, 0.01},    // ion detector current, uA
    {0.012, 0.1},    // beam position x, mm
    {-0.021, 0.1},   // beam position y, mm
    {1.0, 0.0},      // interlock ok
    {0.0, 0.0},      // alarm count
    {5.0, 0.0},      // harmonic
    {75.0, 0.002},   // cooling water temperature, deg C
    {2.0, 0.0},      // filter position
};

TCAToLogArray DrawStatus(uint64_t Seed) {
    TSimRandom random(Seed);
    TCAToLogArray status;
    int32_t id = 0;
    for (const TChannelPrototype& channel : Channels) {
        const double factor = 1 + channel.Spread * random.Normal(0, 1);
        status.push_back({id++, channel.Spread > 0 ? channel.Nominal * factor : channel.Nominal});
    }
    return status;
}

// The status draws its own numbers, so that the events do not depend on the channel table.
constexpr uint64_t StartStream = 0x5354415254ull;
constexpr uint64_t EndStream = 0x454E44ull;

} // namespace

TCAToLogArray SimBeamlineStatusAtStart(uint64_t Seed) {
    return DrawStatus(Seed ^ StartStream);
}

TCAToLogArray SimBeamlineStatusAtEnd(uint64_t Seed) {
    return DrawStatus(Seed ^ EndStream);
}

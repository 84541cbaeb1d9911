/*
 * Produces the lists of channel IDs and values for the beamline status at the start and the end of
 * a measurement. MonitoredChannels expands three constant tables into one flat list, and
 * DrawStatus walks that list and varies each nominal value by its spread. The two public functions
 * differ only in the constant mixed into the seed, so both lists have the same IDs in the same
 * order, and a given seed repeats them.
 */
#include "tools/vqdsim/UVqdSimStatus.h"

#include "tools/vqdsim/USimRandom.h"

#include <vector>

namespace {

// One monitored channel of the deployment channel list (examples/channels.dat): its ID, its
// nominal value and how much it varies (relative standard deviation; 0 for switches, valves,
// status words and set points).
struct TChannelPrototype {
    int32_t ID;
    double Nominal;
    double Spread;
};

// The IDs here do not overlap those of the supply tables below; a new row has to keep to that, or
// its channel appears twice in the status.
constexpr TChannelPrototype SingleChannels[] = {
    {0, 15.76, 0},       {1, 2.1e-7, 0.05},   {2, 2.25, 0},        {3, 8.5e-8, 0.05},
    {4, 1250.3, 1e-5},   {5, 4.8e-9, 0.05},   {6, 2300, 2e-4},     {7, -2250, 2e-4},
    {8, 300, 0.005},     {9, 0, 0},           {10, 87.61, 0},      {11, 0, 0},
    {12, 125, 0.02},     {13, 1, 0},          {14, 25.31, 0},      {15, 100, 0},
    {16, 1.2e-6, 0.05},  {65, 0, 0},          {66, 35.2, 0.01},    {100, 1, 0},
    {101, 1, 0},         {103, 1, 0},         {104, 1, 0},         {105, 42, 0},
    {106, 1.5, 0.01},    {107, 0, 0},         {108, 5.2, 0.01},    {109, 3e-7, 0.05},
    {110, 1, 0},         {111, 1, 0},         {112, 1, 0},         {113, 1, 0},
    {114, 1, 0},         {115, 1.2e-2, 0.03}, {116, 8e-3, 0.03},   {117, 2.5e-4, 0.03},
    {118, 20.5, 0.005},  {119, 22.3, 0.005},  {120, 45, 0.005},    {121, 25, 0.005},
    {122, 0, 0},         {123, 22.8, 0.005},  {124, 41, 0.01},     {125, 1, 0},
    {135, 0, 0},         {136, 0, 0},         {153, 30.5, 0.005},  {154, 1.8, 0.01},
    {155, 12.5, 0},      {156, 0.35, 0},      {157, -1.2, 0},      {158, 105, 0},
    {159, 0.82, 0.001},  {160, 0.4, 0.05},    {161, 8.7, 0.02},    {162, 0.12, 0.01},
    {163, 11.2, 0.002},  {164, 14.8, 0.002},  {165, 1.9, 0.02},    {166, 3.1, 0.1},
    {167, -12.4, 1e-4},  {168, 0.5, 0},       {169, 24.1, 0.005},  {170, 890.2, 1e-5},
    {171, 3.5, 1e-4},    {172, 23.7, 0.005},  {173, 25.2, 0.005},  {174, 4.02, 0},
    {175, 1200, 0},      {176, -2.4, 0.1},    {177, 2, 0},         {178, 2, 0},
    {179, 2e-9, 0.05},   {180, 3.5e-9, 0.05}, {181, 1.8e-9, 0.05}, {182, 0.8, 0.02},
    {183, 1.1, 0.02},    {184, 0.7, 0.02},    {185, 9.5, 0.01},    {186, 0, 0},
    {187, 0, 0},         {188, 24.6, 0.005},  {189, 18, 0.005},    {190, 6.5, 0.01},
    {191, 31.4, 0.005},  {192, 38, 0.01},     {193, 100, 0},       {194, 0, 0},
    {195, 0, 0},         {196, 120, 0.001},   {197, 85, 0.001},    {198, 3e-9, 0.05},
    {199, 1.5e-8, 0.05}, {200, 2e-9, 0.05},   {201, 4e-10, 0.05},
};

// The voltage supplies: demand, measured voltage and current channels in a row.
struct TSupply {
    int32_t FirstID;
    double Volts;
    double MicroAmps;
};

// Each row takes three IDs from its first one, so 17 covers 17 to 19 and the next row can start at
// 20.
constexpr TSupply SupplyTriplets[] = {
    {17, 1200, 0.8}, {20, 890, 0.6},   {23, -2000, 1.1}, {26, 300, 0.2},
    {35, 2300, 1.5}, {38, -2250, 1.4}, {41, 500, 0.3},   {44, 750, 0.4},
    {47, 1000, 0.5}, {50, 1500, 0.7},  {59, 2500, 1.6},  {62, -2500, 1.6},
};

// Supplies with measured voltage and current only: first ID, count, volts of the first and the
// step to the next.
struct TSupplyBank {
    int32_t FirstID;
    int Count;
    double FirstVolts;
    double StepVolts;
};

// Each supply takes two IDs: the bank at 231 with 12 supplies covers 231 to 254, from -150 V down
// to -1800 V, and the next bank starts at 255.
constexpr TSupplyBank SupplyPairs[] = {
    {137, 4, 4000, -500},
    {145, 4, -4000, 500},
    {231, 12, -150, -150},
    {255, 12, 150, 150},
};

// The order of the list decides which random draw a channel gets, so inserting a channel changes
// the values of those after it.
std::vector<TChannelPrototype> MonitoredChannels() {
    std::vector<TChannelPrototype> channels(std::begin(SingleChannels), std::end(SingleChannels));
    for (const TSupply& supply : SupplyTriplets) {
        // The demand is a set point and stays exact, while the measured voltage varies: at 1200 V
        // the deviation is 0.24 V.
        channels.push_back({supply.FirstID, supply.Volts, 0});
        channels.push_back({supply.FirstID + 1, supply.Volts, 2e-4});
        channels.push_back({supply.FirstID + 2, supply.MicroAmps, 0.05});
    }
    for (const TSupplyBank& bank : SupplyPairs)
        for (int k = 0; k < bank.Count; ++k) {
            // In the bank at 137, k = 2 gives IDs 141 and 142 with 4000 - 2 * 500 = 3000 V and a
            // current of 0.2.
            channels.push_back({bank.FirstID + 2 * k, bank.FirstVolts + k * bank.StepVolts, 2e-4});
            channels.push_back({bank.FirstID + 2 * k + 1, 0.1 + 0.05 * k, 0.05});
        }
    return channels;
}

TCAToLogArray DrawStatus(uint64_t Seed) {
    TSimRandom random(Seed);
    TCAToLogArray status;
    for (const TChannelPrototype& channel : MonitoredChannels()) {
        // Drawn even for a spread of 0, so that changing one channel's spread does not shift the
        // draws of later channels. For channel 12, a draw of 1.5 gives a factor of 1.03 and a
        // value of 128.75.
        const double factor = 1 + channel.Spread * random.Normal(0, 1);
        status.push_back(
            {channel.ID, channel.Spread > 0 ? channel.Nominal * factor : channel.Nominal});
    }
    return status;
}

// The status draws its own numbers, so that the events do not depend on the channel table.
constexpr uint64_t StartStream = 0x5354415254ull;
// Has to differ from StartStream, or the end values would repeat the start values.
constexpr uint64_t EndStream = 0x454E44ull;

} // namespace

TCAToLogArray SimBeamlineStatusAtStart(uint64_t Seed) {
    return DrawStatus(Seed ^ StartStream);
}

TCAToLogArray SimBeamlineStatusAtEnd(uint64_t Seed) {
    return DrawStatus(Seed ^ EndStream);
}

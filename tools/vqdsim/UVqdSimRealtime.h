#pragma once
// Writing a simulated file at the pace of the measurement, as the acquisition writes it: the
// header at once, then the events in blocks, each block when the measurement has reached its
// end on the wall clock, the end marker and the trailer after the last block. A pause holds the
// writing for a while (the file stops growing, as when the acquisition hangs) and shifts what
// follows.

#include "tools/vqdsim/UVqdSimulator.h"

#include <chrono>
#include <functional>
#include <vector>

struct TSimPause {
    double AtSeconds = 0; // of the measurement
    double Seconds = 0;   // on the wall clock
    bool operator==(const TSimPause&) const = default;
};

struct TRealtimeOptions {
    double BlockSeconds = 0.1;
    std::vector<TSimPause> Pauses;
    bool operator==(const TRealtimeOptions&) const = default;
};

class TRealtimePace : public TVqdSimPace {
public:
    using TClock = std::chrono::steady_clock;
    // Waits until the given time after the header was written (the default sleeps); tests
    // record the schedule instead.
    using TWaitUntil = std::function<void(std::chrono::duration<double> SinceStart)>;
    explicit TRealtimePace(TRealtimeOptions Options, TWaitUntil WaitUntil = {});

    void HeaderWritten(TVqdWriter& Writer) override;
    void EventAt(TVqdWriter& Writer, double Seconds) override;
    void EventsEnded(TVqdWriter& Writer) override;

private:
    // Waits until the measurement reaches FBlockEnd and writes out the block that ends there.
    void CloseBlock(TVqdWriter& Writer);

    TRealtimeOptions FOptions;
    TWaitUntil FWaitUntil;
    TClock::time_point FStart;
    double FBlockEnd = 0;
    int64_t FBlocks = 0;
    double FPaused = 0;
    size_t FNextPause = 0;
};

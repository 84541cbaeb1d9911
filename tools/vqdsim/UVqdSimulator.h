#pragma once
// The event data file simulator: a continuous light source ionises a gas; electrons hit imaging
// detector 1 in velocity-map rings, ions of several masses hit imaging detector 2 after their
// time of flight, some of them partners of a detected electron, the rest uncorrelated. A few
// timing-channel and measurement-start events, optional clock restarts and every header and
// trailer record complete the file. The same configuration always gives the same bytes.

#include "core/UVqdWriter.h"
#include "tools/vqdsim/UVqdSimConfig.h"

#include <array>
#include <ostream>
#include <string>

struct TSimMassTruth {
    double Mass = 0;
    double TOF_us = 0;
    // Electron-ion pairs written to the file.
    int64_t TrueWritten = 0;
    // Of those, the pairs a reader sorts: neither event is skipped after a clock restart and
    // no restart lies between them, so their time difference is the time of flight.
    int64_t TrueCoincidences = 0;
    // Their mean: ion rate x true fraction x measurement time x the mass's share. This, not
    // the realised count, is what a measured count and its Poisson error estimate.
    double ExpectedTrue = 0;
    // Pairs of an electron with an ion that is not its partner (a background ion or another
    // electron's), whose time difference as written lies in the truth window of the mass
    // ([First, Last) ticks); neither event skipped. With the true pairs in the window they are
    // every electron-ion pair a reader can find there.
    int64_t FalseCoincidences = 0;
    double ExpectedFalse = 0; // electron rate x ion rate x window width x time
    // The same for pulser-ion pairs, all of them random.
    int64_t PulserCoincidences = 0;
    double ExpectedPulser = 0; // pulser rate x ion rate x window width x time
};

// What was written, for checking a reader against it.
struct TVqdSimTruth {
    TVqdSimConfig Config;
    int64_t Events = 0;                                     // event records, end marker excluded
    std::array<int64_t, EventChannelCodes> ChannelCounts{}; // event records per channel code
    int64_t Electrons = 0;
    int64_t Ions = 0;
    int64_t BackgroundIons = 0;
    int64_t PulserEvents = 0;
    std::vector<TSimMassTruth> Masses; // in the order of the configuration
    // With velocity-map bands: the electrons drawn from each band, and from the background.
    std::vector<int64_t> VMIBandElectrons;
    int64_t VMIBackgroundElectrons = 0;
    int64_t TrueCoincidences = 0; // sum over the masses
    int ClockRestarts = 0;
    // Events whose time stamp is below the largest earlier one: what a reader skips.
    int64_t SkippedEvents = 0;
    int64_t MeasTime = 0; // trailer value, units of 100 ns
    int64_t Identifier = 0;
    TCalibration Calibration;
    TCAToLogArray StartStatus;
    TCAToLogArray EndStatus;
    uint64_t FileBytes = 0;
};

// Told where the writing stands, so that the file can be written at the pace of the measurement
// it simulates (vqdsim --realtime): the header is written, each event is about to be written at
// its time since the start, the events are over.
class TVqdSimPace {
public:
    virtual ~TVqdSimPace() = default;
    virtual void HeaderWritten(TVqdWriter& Writer) = 0;
    virtual void EventAt(TVqdWriter& Writer, double Seconds) = 0;
    virtual void EventsEnded(TVqdWriter& Writer) = 0;
};

class TVqdSimulator {
public:
    // Fails when the configuration cannot be simulated.
    explicit TVqdSimulator(TVqdSimConfig Config);

    // Writes a whole file to Out; Name is used in error messages.
    // Pace, when given, hears of every step; the bytes are the same with and without it.
    TVqdSimTruth Write(std::ostream& Out, const std::string& Name,
                       TVqdSimPace* Pace = nullptr) const;
    TVqdSimTruth WriteFile(const std::string& FileName, TVqdSimPace* Pace = nullptr) const;

    const TVqdSimConfig& Config() const { return FConfig; }

private:
    TVqdSimConfig FConfig;
};

#include "tools/vqdsim/UVqdSimulator.h"

#include "core/UError.h"
#include "core/UNumberText.h"
#include "tools/vqdsim/USimRandom.h"
#include "tools/vqdsim/UVqdSimImages.h"
#include "tools/vqdsim/UVqdSimStatus.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <fstream>
#include <limits>
#include <queue>

namespace {

constexpr double TicksPerSecond = 4e10; // ticks of 25 ps
constexpr double TicksPer100ns = 4000;
constexpr int64_t Never = std::numeric_limits<int64_t>::max();
// Arrival times beyond this are treated as never (far beyond any simulated measurement, and
// safely below the Int64 limit).
constexpr double LatestTick = 4e18;

int64_t TicksOf(double Seconds) {
    return static_cast<int64_t>(std::nearbyint(Seconds * TicksPerSecond));
}

// Arrival times of a Poisson process.
class TPoissonClock {
public:
    // A rate of zero or below is stored as a mean of 0, which Next reads as a source that never
    // fires.
    explicit TPoissonClock(double RateHz) : FMeanTicks(RateHz > 0 ? TicksPerSecond / RateHz : 0) {}
    // Adds an exponentially distributed gap to From. The gap is rounded to whole ticks and may be
    // 0, so two events can share a time. Doubles hold whole ticks exactly up to 2^53, about 62
    // hours of measurement; beyond that the sum gets coarser than a tick.
    int64_t Next(TSimRandom& Random, int64_t From) const {
        if (FMeanTicks <= 0) return Never;
        const double next =
            static_cast<double>(From) + std::nearbyint(Random.Exponential(FMeanTicks));
        return next > LatestTick ? Never : static_cast<int64_t>(next);
    }

private:
    double FMeanTicks;
};

// An ion that follows a written electron and waits for its arrival time.
struct TPendingIon {
    int64_t Time;
    uint64_t Sequence; // makes the order total, whatever the heap implementation
    uint32_t Pixel;
    int64_t TOF;       // ticks after its electron
    int Mass;          // index into the configured masses
    bool ElectronKept; // the electron's time stamp was not below an earlier one
    int Epoch;         // clock restarts before the electron
    // Together with std::greater this puts the earliest ion at the top of the priority queue. Ions
    // with equal times leave in the order they were queued.
    bool operator>(const TPendingIon& Other) const {
        return Time != Other.Time ? Time > Other.Time : Sequence > Other.Sequence;
    }
};

uint64_t SplitMix64(uint64_t Value) {
    Value += 0x9E3779B97F4A7C15ull;
    Value = (Value ^ (Value >> 30)) * 0xBF58476D1CE4E5B9ull;
    Value = (Value ^ (Value >> 27)) * 0x94D049BB133111EBull;
    return Value ^ (Value >> 31);
}

double TotalRateHz(const TVqdSimConfig& Config) {
    return Config.ElectronRateHz + Config.IonRateHz +
           Config.TimingRateHz * static_cast<double>(Config.TimingChannels.size()) +
           Config.PulserRateHz +
           (Config.MeasStartPeriodSeconds > 0 ? 1 / Config.MeasStartPeriodSeconds : 0);
}

// One simulation: the sources, the restart schedule and the truth being collected.
class TSimRun {
public:
    TSimRun(const TVqdSimConfig& Config, TVqdWriter& Writer, TVqdSimPace* Pace)
        : C(Config), W(Writer), FPace(Pace), FRandom(Config.Seed),
          FElectrons(Config.ElectronRateHz),
          FBackgroundIons(Config.IonRateHz * (1 - Config.TrueFraction)),
          FTiming(Config.TimingRateHz * static_cast<double>(Config.TimingChannels.size())),
          FPulser(Config.PulserRateHz) {
        FCorrelated = Config.ElectronRateHz > 0
                          ? Config.IonRateHz * Config.TrueFraction / Config.ElectronRateHz
                          : 0;
        for (const TSimMass& mass : Config.Masses) {
            FWeightSum += mass.Weight;
            FCumulativeWeights.push_back(FWeightSum);
            FTOFTicks.push_back(IonTOF_us(Config, mass.Mass) / TickMicroseconds);
            TSimMassTruth truth;
            truth.Mass = mass.Mass;
            truth.TOF_us = IonTOF_us(Config, mass.Mass);
            FTruth.Masses.push_back(truth);
            FWindows.push_back(TruthWindow(Config, mass.Mass));
            FReach = std::max(FReach, FWindows.back().Last);
        }
        FTruth.VMIBandElectrons.assign(Config.VMIBands.size(), 0);
        FJitterTicks = Config.TOFJitter_us / TickMicroseconds;
        FEndTick = Config.DurationSeconds > 0 ? TicksOf(Config.DurationSeconds) : Never;
        if (Config.BeamLossSeconds >= 0) {
            FLossFirst = TicksOf(Config.BeamLossSeconds);
            FLossEnd = Config.BeamLossLength > 0
                           ? TicksOf(Config.BeamLossSeconds + Config.BeamLossLength)
                           : Never;
        }
        ScheduleRestarts();
    }

    TVqdSimTruth Run();

private:
    enum TSource { sStart, sElectron, sBackgroundIon, sTiming, sPulser, sPendingIon, sNone };

    void ScheduleRestarts();
    TSource Earliest(int64_t& Time) const;
    void EmitElectron(int64_t Time);
    void EmitPendingIon();
    bool Emit(int64_t TrueTime, int Code, uint32_t Position);
    int DrawMass();
    void CountRandomPairs(const TPendingIon* True);
    void Remember(std::deque<int64_t>& Starts);
    void SetExpectations();
    bool InBeamLoss(int64_t Time) const { return Time >= FLossFirst && Time < FLossEnd; }
    // The next arrival of a source that the light drives, from Time on, none during the loss.
    int64_t NextWithBeam(const TPoissonClock& Clock, int64_t Time);

    const TVqdSimConfig& C;
    TVqdWriter& W;
    TVqdSimPace* FPace;
    int64_t FLossFirst = Never, FLossEnd = Never;
    TSimRandom FRandom;
    TPoissonClock FElectrons, FBackgroundIons, FTiming, FPulser;
    double FCorrelated = 0;
    double FWeightSum = 0;
    std::vector<double> FCumulativeWeights;
    std::vector<double> FTOFTicks;
    double FJitterTicks = 0;
    int64_t FEndTick = Never;

    int64_t FNextStart = 0, FNextElectron = Never, FNextBackgroundIon = Never, FNextTiming = Never,
            FNextPulser = Never;
    std::priority_queue<TPendingIon, std::vector<TPendingIon>, std::greater<>> FPending;
    uint64_t FSequence = 0;

    std::vector<int64_t> FRestartTimes;
    size_t FNextRestart = 0;
    int64_t FClockOffset = 0; // true time minus written time
    int FEpoch = 0;
    int64_t FLargestWritten = 0;
    int64_t FLastWritten = 0;
    int64_t FLastTrueTime = 0;

    // For the truth's random pairs: each mass's window, the widest reach of them, and the
    // written times of the electrons and pulses not skipped within that reach of the latest
    // event (written times of events not skipped never decrease).
    std::vector<TTickWindow> FWindows;
    int64_t FReach = 0;
    std::deque<int64_t> FElectronStarts, FPulserStarts;

    TVqdSimTruth FTruth;
};

// Spreads the restarts evenly over the run: three restarts in 2 s fall at 0.5, 1 and 1.5 s. When
// an event count ends the run, its length is estimated from the total rate, so a restart planned
// close to the end may not be reached.
void TSimRun::ScheduleRestarts() {
    const double totalRate = TotalRateHz(C);
    const double expectedSeconds = C.DurationSeconds > 0 ? C.DurationSeconds
                                   : totalRate > 0       ? static_cast<double>(C.Events) / totalRate
                                                         : 0;
    for (int k = 1; k <= C.Restarts; ++k)
        FRestartTimes.push_back(TicksOf(expectedSeconds * k / (C.Restarts + 1)));
}

TSimRun::TSource TSimRun::Earliest(int64_t& Time) const {
    const int64_t times[] = {FNextStart,         FNextElectron,
                             FNextBackgroundIon, FNextTiming,
                             FNextPulser,        FPending.empty() ? Never : FPending.top().Time};
    TSource source = sNone;
    Time = Never;
    for (int s = sStart; s < sNone; ++s)
        if (times[s] < Time) {
            Time = times[s];
            source = static_cast<TSource>(s);
        }
    return source;
}

TVqdSimTruth TSimRun::Run() {
    FNextElectron = NextWithBeam(FElectrons, 0);
    FNextBackgroundIon = NextWithBeam(FBackgroundIons, 0);
    FNextTiming = FTiming.Next(FRandom, 0);
    FNextPulser = FPulser.Next(FRandom, 0);
    const bool countEvents = C.DurationSeconds <= 0;
    while (!countEvents || FTruth.Events < C.Events) {
        int64_t time = Never;
        const TSource source = Earliest(time);
        if (source == sNone || time >= FEndTick) break; // the measurement is [0, end)
        if (FPace) FPace->EventAt(W, static_cast<double>(time) / TicksPerSecond);
        switch (source) {
        case sStart:
            Emit(time, MeasurementStartCode, 0);
            FNextStart =
                C.MeasStartPeriodSeconds > 0 ? time + TicksOf(C.MeasStartPeriodSeconds) : Never;
            break;
        case sElectron:
            EmitElectron(time);
            FNextElectron = NextWithBeam(FElectrons, time);
            break;
        case sBackgroundIon:
            if (Emit(time, ImagingDetector2Code, IonPixel(C, FRandom))) CountRandomPairs(nullptr);
            ++FTruth.Ions;
            ++FTruth.BackgroundIons;
            FNextBackgroundIon = NextWithBeam(FBackgroundIons, time);
            break;
        case sTiming: {
            const int channel =
                C.TimingChannels[FRandom.Index(static_cast<int>(C.TimingChannels.size()))];
            Emit(time, channel - 1, 0);
            FNextTiming = FTiming.Next(FRandom, time);
            break;
        }
        case sPulser:
            if (Emit(time, C.PulserChannel - 1, 0)) Remember(FPulserStarts);
            ++FTruth.PulserEvents;
            FNextPulser = FPulser.Next(FRandom, time);
            break;
        case sPendingIon:
            EmitPendingIon();
            break;
        case sNone:
            break;
        }
    }
    FTruth.MeasTime = static_cast<int64_t>(std::nearbyint(
        (FEndTick != Never ? static_cast<double>(FEndTick) : static_cast<double>(FLastTrueTime)) /
        TicksPer100ns));
    for (const TSimMassTruth& mass : FTruth.Masses)
        FTruth.TrueCoincidences += mass.TrueCoincidences;
    SetExpectations();
    return FTruth;
}

// A Poisson process stopped while the beam is lost goes on after the loss as if it had just
// started: it has no memory.
int64_t TSimRun::NextWithBeam(const TPoissonClock& Clock, int64_t Time) {
    const int64_t next = Clock.Next(FRandom, Time);
    return InBeamLoss(next) ? (FLossEnd == Never ? Never : Clock.Next(FRandom, FLossEnd)) : next;
}

// The means of the counts over many measurements of the same length at the configured rates.
// A measurement given by its number of events takes the time it ended at. Every expectation
// scales with the ion rate, which is zero while the beam is lost.
void TSimRun::SetExpectations() {
    const int64_t endTick =
        static_cast<int64_t>(static_cast<double>(FTruth.MeasTime) * TicksPer100ns);
    const int64_t lost = FLossFirst < endTick ? std::min(FLossEnd, endTick) - FLossFirst : 0;
    const double seconds =
        static_cast<double>(FTruth.MeasTime) * 1e-7 - static_cast<double>(lost) / TicksPerSecond;
    const double trueIonRate = C.IonRateHz * C.TrueFraction;
    for (size_t m = 0; m < FTruth.Masses.size(); ++m) {
        TSimMassTruth& truth = FTruth.Masses[m];
        const double width =
            static_cast<double>(FWindows[m].Last - FWindows[m].First) / TicksPerSecond; // seconds
        truth.ExpectedTrue = trueIonRate * seconds * C.Masses[m].Weight / FWeightSum;
        truth.ExpectedFalse = C.ElectronRateHz * C.IonRateHz * width * seconds;
        truth.ExpectedPulser = C.PulserRateHz * C.IonRateHz * width * seconds;
    }
}

// Keeps the written time of the start just emitted.
void TSimRun::Remember(std::deque<int64_t>& Starts) {
    Starts.push_back(FLastWritten);
}

// For the ion just emitted and not skipped: the electrons and pulses before it whose
// difference to it lies in a mass's window. True is its own electron's record when the pair
// counts as a true coincidence; that pair is not a random one.
void TSimRun::CountRandomPairs(const TPendingIon* True) {
    const int64_t ion = FLastWritten;
    for (std::deque<int64_t>* starts : {&FElectronStarts, &FPulserStarts})
        while (!starts->empty() && ion - starts->front() >= FReach) starts->pop_front();
    // Starts with First <= ion - start < Last: ion - Last < start <= ion - First.
    const auto inWindow = [ion](const std::deque<int64_t>& Starts, const TTickWindow& Window) {
        return std::upper_bound(Starts.begin(), Starts.end(), ion - Window.First) -
               std::upper_bound(Starts.begin(), Starts.end(), ion - Window.Last);
    };
    for (size_t m = 0; m < FWindows.size(); ++m) {
        const TTickWindow& window = FWindows[m];
        TSimMassTruth& truth = FTruth.Masses[m];
        truth.FalseCoincidences += inWindow(FElectronStarts, window);
        truth.PulserCoincidences += inWindow(FPulserStarts, window);
        if (True && True->TOF >= window.First && True->TOF < window.Last) --truth.FalseCoincidences;
    }
}

void TSimRun::EmitElectron(int64_t Time) {
    int band = -1;
    const bool kept = Emit(Time, ImagingDetector1Code, ElectronPixel(C, FRandom, &band));
    if (!C.VMIBands.empty()) {
        if (band >= 0)
            ++FTruth.VMIBandElectrons[band];
        else
            ++FTruth.VMIBackgroundElectrons;
    }
    if (kept) Remember(FElectronStarts);
    ++FTruth.Electrons;
    if (!FRandom.Chance(FCorrelated)) return;
    const int mass = DrawMass();
    const double tof = std::max(0.0, std::nearbyint(FRandom.Normal(FTOFTicks[mass], FJitterTicks)));
    const uint32_t pixel = IonPixel(C, FRandom);
    FPending.push({Time + static_cast<int64_t>(tof), FSequence++, pixel, static_cast<int64_t>(tof),
                   mass, kept, FEpoch});
}

void TSimRun::EmitPendingIon() {
    const TPendingIon ion = FPending.top();
    FPending.pop();
    const bool kept = Emit(ion.Time, ImagingDetector2Code, ion.Pixel);
    ++FTruth.Ions;
    TSimMassTruth& truth = FTruth.Masses[ion.Mass];
    ++truth.TrueWritten;
    const bool sorted = kept && ion.ElectronKept && ion.Epoch == FEpoch;
    if (sorted) ++truth.TrueCoincidences;
    if (kept) CountRandomPairs(sorted ? &ion : nullptr);
}

// Writes one event at its time on the converter's clock, which a restart sets back.
bool TSimRun::Emit(int64_t TrueTime, int Code, uint32_t Position) {
    while (FNextRestart < FRestartTimes.size() && TrueTime >= FRestartTimes[FNextRestart]) {
        FClockOffset = std::min(FClockOffset + TicksOf(C.RestartBack_us * 1e-6), TrueTime);
        ++FEpoch;
        ++FTruth.ClockRestarts;
        ++FNextRestart;
    }
    const int64_t written = TrueTime - FClockOffset;
    const bool kept = written >= FLargestWritten;
    if (kept)
        FLargestWritten = written;
    else
        ++FTruth.SkippedEvents;
    W.Event(written, Code, Position);
    FLastWritten = written;
    ++FTruth.ChannelCounts[Code];
    ++FTruth.Events;
    FLastTrueTime = TrueTime;
    return kept;
}

// Picks an index with a probability proportional to its weight. Weights 1, 3, 1 accumulate to 1,
// 4, 5, so u = 3.9 selects index 1 and u = 4.2 index 2. The final return covers a u that is not
// below the last sum.
int TSimRun::DrawMass() {
    const double u = FRandom.Uniform() * FWeightSum;
    for (size_t i = 0; i < FCumulativeWeights.size(); ++i)
        if (u < FCumulativeWeights[i]) return static_cast<int>(i);
    return static_cast<int>(FCumulativeWeights.size()) - 1;
}

std::array<uint32_t, EventChannelCodes>
CountRecord(const std::array<int64_t, EventChannelCodes>& Counts) {
    std::array<uint32_t, EventChannelCodes> record{};
    // The acquisition's counters are 32 bits wide and wrap.
    for (int code = 0; code < EventChannelCodes; ++code)
        record[code] = static_cast<uint32_t>(Counts[code]);
    return record;
}

} // namespace

TVqdSimulator::TVqdSimulator(TVqdSimConfig Config) : FConfig(std::move(Config)) {
    ValidateSimConfig(FConfig);
}

TVqdSimTruth TVqdSimulator::Write(std::ostream& Out, const std::string& Name,
                                  TVqdSimPace* Pace) const {
    const TVqdSimConfig& c = FConfig;
    TVqdWriter writer(Out, Name);
    const int64_t identifier =
        c.Identifier != 0 ? c.Identifier : static_cast<int64_t>((SplitMix64(c.Seed) >> 1) | 1);
    const TCalibration calibration{0, c.ReferenceTOF_us / std::sqrt(c.ReferenceMass), 0};
    const TCAToLogArray startStatus = SimBeamlineStatusAtStart(c.Seed);

    writer.VersionWord(VersionCurrent);
    writer.ImageSize(c.AxisLength);
    writer.Calibration(calibration);
    writer.MeasStart(c.MeasStart);
    writer.Identifier(identifier);
    writer.BeamlineStatus(startStatus);
    if (Pace) Pace->HeaderWritten(writer);

    TSimRun run(c, writer, Pace);
    TVqdSimTruth truth = run.Run();
    if (Pace) Pace->EventsEnded(writer);
    writer.EndMarker();

    truth.Config = c;
    truth.Identifier = identifier;
    truth.Calibration = calibration;
    truth.StartStatus = startStatus;
    truth.EndStatus = SimBeamlineStatusAtEnd(c.Seed);
    writer.MeasTime(truth.MeasTime);
    writer.ChannelCounts(CountRecord(truth.ChannelCounts));
    writer.BeamlineStatus(truth.EndStatus);
    writer.Flush();
    truth.FileBytes = writer.BytesWritten();
    return truth;
}

TVqdSimTruth TVqdSimulator::WriteFile(const std::string& FileName, TVqdSimPace* Pace) const {
    std::ofstream out(FileName, std::ios::binary | std::ios::trunc);
    if (!out) throw EVesquinError("Cannot create " + FileName);
    TVqdSimTruth truth = Write(out, FileName, Pace);
    out.close();
    if (!out) throw EVesquinError("Cannot write " + FileName);
    return truth;
}

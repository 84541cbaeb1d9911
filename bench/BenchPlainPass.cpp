/*
 * Sorts an event file in one pass on one thread, keeping a list of electrons whose time window is
 * still open and pairing each ion with all of them. Blocks of records go to Sort in file order,
 * the list and latest time carry over between blocks, and Finish must follow the last one to count
 * pairs still held back.
 */
#include "bench/BenchPlainPass.h"

#include "core/UEventFile.h"
#include "core/UNumberText.h"
#include "core/UStream.h"
#include "tools/vqdsim/UVqdSimWorkload.h"

#include <chrono>
#include <vector>

namespace {

// An electron waiting for ions; the first ion inside the window is kept with it and counted when
// the electron leaves the window, every later one is counted at once.
struct TOpenElectron {
    int64_t Start;
    int64_t FirstIon; // -1 until there is one
    int32_t Pixel;
    int32_t FirstIonPixel;
};

class TPlainPass {
public:
    TPlainPass(int AxisLength, TResults& Results)
        : FWindow(MicrosecondsToTicks(WorkloadTOFMax_us)),
          FMinT(MicrosecondsToTicks(WorkloadTOFMin_us)),
          FBin(MicrosecondsToTicks(WorkloadTOFBin_us)),
          FPixels(int64_t(AxisLength) * AxisLength), FResults(Results) {
        // Only whole bins are made: a range of 1000 ticks with bins of 300 gives 3, and
        // differences from 900 up get no bin.
        Results.TOF.assign(size_t((FWindow - FMinT) / FBin), 0.0);
        Results.Images[0].assign(size_t(FPixels), 0.0);
        Results.Images[1].assign(size_t(FPixels), 0.0);
    }

    // Returns true once the end marker is met, with Consumed including that record; otherwise the
    // whole block is consumed and reading goes on.
    bool Sort(const uint8_t* Records, size_t Count, size_t& Consumed, int Shift) {
        for (size_t i = 0; i < Count; ++i) {
            const uint8_t* record = Records + i * EventRecordSize;
            const int64_t raw = EventTime(record);
            if (raw == rtEndMarker) {
                Consumed = i + 1;
                return true;
            }
            // The shift is done unsigned because shifting a negative signed value is not defined
            // in every C++ standard.
            const int64_t t = int64_t(uint64_t(raw) << Shift);
            if (t < FLatest) continue;
            // Events of other channels move the latest time too, which decides what Finish still
            // counts.
            FLatest = t;
            const uint32_t word = EventWord(record);
            const uint32_t code = EventCode(word);
            if (code != ImagingDetector1Code && code != ImagingDetector2Code) continue;
            while (FHead < FOpen.size() && FOpen[FHead].Start < t - FWindow) Leave(FOpen[FHead++]);
            // Emptying the list once every electron has left keeps it from growing with the file.
            if (FHead == FOpen.size()) {
                FOpen.clear();
                FHead = 0;
            }
            const int32_t pixel = EventPixel(word);
            if (code == ImagingDetector1Code) {
                FOpen.push_back({t, -1, pixel, 0});
                continue;
            }
            // Electrons here are at most FWindow old, limit included: with a window of 100, one
            // started at 50 still meets an ion at 150, but not at 151.
            for (size_t e = FHead; e < FOpen.size(); ++e) {
                TOpenElectron& electron = FOpen[e];
                if (electron.FirstIon < 0) {
                    // Times that get here are never negative, since FLatest starts at 0, so -1
                    // cannot be mistaken for an ion.
                    electron.FirstIon = t;
                    electron.FirstIonPixel = pixel;
                } else {
                    Pair(electron.Start, electron.Pixel, t, pixel);
                }
            }
        }
        Consumed = Count;
        return false;
    }

    // Electrons whose window has not closed by the latest time stay in the list, and their first
    // ion is not counted.
    void Finish() {
        while (FHead < FOpen.size() && FOpen[FHead].Start < FLatest - FWindow)
            Leave(FOpen[FHead++]);
    }

private:
    void Leave(const TOpenElectron& Electron) {
        if (Electron.FirstIon >= 0)
            Pair(Electron.Start, Electron.Pixel, Electron.FirstIon, Electron.FirstIonPixel);
    }
    void Pair(int64_t Electron, int32_t ElectronPixel, int64_t Ion, int32_t IonPixel) {
        // With FMinT 100 and FBin 10, a difference of 125 falls in bin 2. A pair outside the TOF
        // range still counts in both images.
        const int64_t d = Ion - Electron;
        if (Ion > 0 && d >= FMinT && d < FMinT + int64_t(FResults.TOF.size()) * FBin)
            FResults.TOF[size_t((d - FMinT) / FBin)] += 1;
        if (ElectronPixel < FPixels) FResults.Images[0][size_t(ElectronPixel)] += 1;
        if (IonPixel < FPixels) FResults.Images[1][size_t(IonPixel)] += 1;
    }

    const int64_t FWindow, FMinT, FBin, FPixels;
    TResults& FResults;
    // Ordered by Start, as accepted times never decrease; entries before FHead have already left.
    std::vector<TOpenElectron> FOpen;
    size_t FHead = 0;
    int64_t FLatest = 0;
};

} // namespace

double TimePlainPass(const std::string& File, int AxisLength, TResults& Results) {
    const auto start = std::chrono::steady_clock::now();
    TFileStream stream(File, TFileMode::OpenRead);
    TResultsList fileLevel;
    // The stream is read strictly in sequence: start, header records, then events, whose times
    // need this shift.
    const int shift = ReadEventFileStart(stream);
    ReadHeaderRecords(stream, fileLevel);
    TPlainPass pass(AxisLength, Results);
    ReadEventRecords(stream, [&](const uint8_t* Records, size_t Count, size_t& Consumed) {
        return pass.Sort(Records, Count, Consumed, shift);
    });
    pass.Finish();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/*
 * Sorts the events of a measurement file into a TOF histogram and two images by pairing each ion
 * with the electrons whose window is still open, and times the work. Both passes read the header
 * first, turn records into shifted times, keep the open electrons in time order behind a head
 * index and add pairs to the histograms. The single pass holds back an electron's first pair until
 * its window has passed. The threaded pass counts first pairs at once, corrects them at the end of
 * the file and then sums the arrays of its threads.
 */
#include "bench/BenchPlainPass.h"

#include "core/UEventFile.h"
#include "core/UNumberText.h"
#include "core/UStream.h"
#include "tools/vqdsim/UVqdSimWorkload.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// An electron waiting for ions; the first ion inside the window is kept with it and counted when
// the electron leaves the window, every later one is counted at once.
struct TOpenElectron {
    int64_t Start;
    // A negative mark cannot clash with a real time: FLatest starts at 0 and earlier times are
    // skipped.
    int64_t FirstIon; // -1 until there is one
    int32_t Pixel;
    int32_t FirstIonPixel;
};

// With a window of 100, an electron at 0 and ions at 30 and 50, the pair with 50 is counted at
// once and the pair with 30 only after a record later than 100 has been seen. If the last record
// is at 90, the pair with 30 is never counted.
class TPlainPass {
public:
    TPlainPass(int AxisLength, TResults& Results)
        : FWindow(MicrosecondsToTicks(WorkloadTOFMax_us)),
          FMinT(MicrosecondsToTicks(WorkloadTOFMin_us)),
          FBin(MicrosecondsToTicks(WorkloadTOFBin_us)), FPixels(int64_t(AxisLength) * AxisLength),
          FResults(Results) {
        Results.TOF.assign(size_t((FWindow - FMinT) / FBin), 0.0);
        Results.Images[0].assign(size_t(FPixels), 0.0);
        Results.Images[1].assign(size_t(FPixels), 0.0);
    }

    // Returns true at the end marker, with Consumed including the marker. Open electrons stay in
    // the members, so a window may span two blocks of records.
    bool Sort(const uint8_t* Records, size_t Count, size_t& Consumed, int Shift) {
        for (size_t i = 0; i < Count; ++i) {
            const uint8_t* record = Records + i * EventRecordSize;
            const int64_t raw = EventTime(record);
            // The marker is compared as stored, before the shift, and must not reach FLatest as if
            // it were a time.
            if (raw == rtEndMarker) {
                Consumed = i + 1;
                return true;
            }
            // The shift is done unsigned because shifting a negative signed value left was
            // undefined before C++20.
            const int64_t t = int64_t(uint64_t(raw) << Shift);
            // Dropping records that go back in time keeps FOpen sorted by Start, which lets
            // electrons leave from the front alone. Equal times are kept.
            if (t < FLatest) continue;
            FLatest = t;
            const uint32_t word = EventWord(record);
            const uint32_t code = EventCode(word);
            if (code != ImagingDetector1Code && code != ImagingDetector2Code) continue;
            while (FHead < FOpen.size() && FOpen[FHead].Start < t - FWindow) Leave(FOpen[FHead++]);
            // Clearing once every electron has left keeps the vector's capacity and stops the dead
            // entries before FHead from piling up.
            if (FHead == FOpen.size()) {
                FOpen.clear();
                FHead = 0;
            }
            const int32_t pixel = EventPixel(word);
            if (code == ImagingDetector1Code) {
                FOpen.push_back({t, -1, pixel, 0});
                continue;
            }
            for (size_t e = FHead; e < FOpen.size(); ++e) {
                TOpenElectron& electron = FOpen[e];
                if (electron.FirstIon < 0) {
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

    // Records of other codes advance FLatest without closing windows, so electrons may still be
    // due to leave here. Those still inside the window keep their first pair uncounted.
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
        const int64_t d = Ion - Electron;
        // With FMinT 100, FBin 10 and 5 bins, a difference of 149 falls into bin 4 and 150 is left
        // out. The images below take the pair even when its time is outside this range.
        if (Ion > 0 && d >= FMinT && d < FMinT + int64_t(FResults.TOF.size()) * FBin)
            FResults.TOF[size_t((d - FMinT) / FBin)] += 1;
        if (ElectronPixel < FPixels) FResults.Images[0][size_t(ElectronPixel)] += 1;
        if (IonPixel < FPixels) FResults.Images[1][size_t(IonPixel)] += 1;
    }

    const int64_t FWindow, FMinT, FBin, FPixels;
    TResults& FResults;
    std::vector<TOpenElectron> FOpen;
    size_t FHead = 0;
    int64_t FLatest = 0;
};

// One range of the file for the threaded pass: a thread starts one window before its first
// record, so that the electrons open there are open again, counts every pair whose ion is at or
// after its first record at once, and, in the last range, takes back the first pairs of the
// electrons still open at the end, which one pass never counts.
class TPlainRange {
public:
    // The arrays are referenced, not copied: they must outlive this object, and the images must
    // hold FPixels entries before Sort runs.
    TPlainRange(int AxisLength, std::vector<double>& TOF, std::vector<double>& Image1,
                std::vector<double>& Image2)
        : FWindow(MicrosecondsToTicks(WorkloadTOFMax_us)),
          FMinT(MicrosecondsToTicks(WorkloadTOFMin_us)),
          FBin(MicrosecondsToTicks(WorkloadTOFBin_us)), FPixels(int64_t(AxisLength) * AxisLength),
          FTOF(TOF), FImage1(Image1), FImage2(Image2) {}

    int64_t Window() const { return FWindow; }

    // Returns true at the end marker.
    bool Sort(const uint8_t* Records, size_t Count, int Shift, bool Counting) {
        for (size_t i = 0; i < Count; ++i) {
            const uint8_t* record = Records + i * EventRecordSize;
            const int64_t raw = EventTime(record);
            if (raw == rtEndMarker) return true;
            const int64_t t = int64_t(uint64_t(raw) << Shift);
            if (t < FLatest) continue;
            FLatest = t;
            const uint32_t word = EventWord(record);
            const uint32_t code = EventCode(word);
            if (code != ImagingDetector1Code && code != ImagingDetector2Code) continue;
            while (FHead < FOpen.size() && FOpen[FHead].Start < t - FWindow) ++FHead;
            if (FHead == FOpen.size()) {
                FOpen.clear();
                FHead = 0;
            }
            const int32_t pixel = EventPixel(word);
            if (code == ImagingDetector1Code) {
                FOpen.push_back({t, -1, pixel, 0});
                continue;
            }
            // The first ion is noted even while not counting, since FinishFile may have to take
            // back a pair that the range before counted.
            for (size_t e = FHead; e < FOpen.size(); ++e) {
                TOpenElectron& electron = FOpen[e];
                if (electron.FirstIon < 0) {
                    electron.FirstIon = t;
                    electron.FirstIonPixel = pixel;
                }
                if (Counting) Pair(electron.Start, electron.Pixel, t, pixel, 1);
            }
        }
        return false;
    }

    // The end of the file: the first pairs of the electrons still open were never counted.
    void FinishFile() {
        while (FHead < FOpen.size() && FOpen[FHead].Start < FLatest - FWindow) ++FHead;
        // A first ion from the warm-up was counted in another thread's arrays, so an entry here
        // can drop to -1; the sum over the threads brings it back to the right count.
        for (size_t e = FHead; e < FOpen.size(); ++e)
            if (FOpen[e].FirstIon >= 0)
                Pair(FOpen[e].Start, FOpen[e].Pixel, FOpen[e].FirstIon, FOpen[e].FirstIonPixel, -1);
    }

private:
    void Pair(int64_t Electron, int32_t ElectronPixel, int64_t Ion, int32_t IonPixel, double N) {
        const int64_t d = Ion - Electron;
        if (Ion > 0 && d >= FMinT && d < FMinT + int64_t(FTOF.size()) * FBin)
            FTOF[size_t((d - FMinT) / FBin)] += N;
        if (ElectronPixel < FPixels) FImage1[size_t(ElectronPixel)] += N;
        if (IonPixel < FPixels) FImage2[size_t(IonPixel)] += N;
    }

    const int64_t FWindow, FMinT, FBin, FPixels;
    std::vector<double>&FTOF, &FImage1, &FImage2;
    std::vector<TOpenElectron> FOpen;
    size_t FHead = 0;
    int64_t FLatest = 0;
};

} // namespace

double TimeThreadedPlainPass(const std::string& File, int AxisLength, unsigned Threads,
                             TResults& Results) {
    const auto start = std::chrono::steady_clock::now();
    TFileStream stream(File, TFileMode::OpenRead);
    TResultsList fileLevel;
    const int shift = ReadEventFileStart(stream);
    ReadHeaderRecords(stream, fileLevel);
    const int64_t first = stream.Position();
    // The division leaves out an incomplete record at the end.
    const int64_t records = (stream.Size() - first) / EventRecordSize;
    const int64_t window = MicrosecondsToTicks(WorkloadTOFMax_us);
    const size_t bins = size_t(window / MicrosecondsToTicks(WorkloadTOFBin_us));
    const size_t pixels = size_t(AxisLength) * size_t(AxisLength);
    Threads = std::max(1u, Threads);
    std::vector<std::vector<double>> tof(Threads), image1(Threads), image2(Threads);
    // One char per thread rather than vector<bool>, whose packed bits could not be written by
    // several threads at once.
    std::vector<char> endMarker(Threads, 0);
    const auto sortRange = [&](unsigned T) {
        tof[T].assign(bins, 0.0);
        image1[T].assign(pixels, 0.0);
        image2[T].assign(pixels, 0.0);
        TPlainRange range(AxisLength, tof[T], image1[T], image2[T]);
        // Neighbouring ranges share their bound, so no record is lost or counted twice: 10 records
        // on 3 threads give 0 to 3, 3 to 6 and 6 to 10, the upper bound excluded.
        const int64_t from = records * T / Threads, to = records * (T + 1) / Threads;
        constexpr int64_t Chunk = 16384;
        std::vector<uint8_t> buffer(size_t(Chunk * EventRecordSize));
        // Back one window from the first record: there the warm-up starts.
        int64_t warmUp = from;
        if (from > 0) {
            uint8_t record[EventRecordSize];
            stream.ReadAt(record, EventRecordSize, first + from * EventRecordSize);
            const int64_t firstTime = int64_t(uint64_t(EventTime(record)) << shift);
            while (warmUp > 0) {
                stream.ReadAt(record, EventRecordSize, first + (warmUp - 1) * EventRecordSize);
                // A record exactly one window back still belongs to the warm-up, as its electron
                // is still open. With a window of 100 and a first time of 1000, the walk stops at
                // 899 and keeps 900.
                if (int64_t(uint64_t(EventTime(record)) << shift) < firstTime - window) break;
                --warmUp;
            }
        }
        for (int64_t at = warmUp; at < to;) {
            // No block crosses from, so one Counting flag holds for the whole block. With warmUp
            // 19000 and from 20000, the first block has 1000 records and the next starts counting
            // at 20000.
            const int64_t end = at < from ? from : std::min(to, at + Chunk);
            const int64_t count = std::min(end, at + Chunk) - at;
            stream.ReadAt(buffer.data(), count * EventRecordSize, first + at * EventRecordSize);
            if (range.Sort(buffer.data(), size_t(count), shift, at >= from)) {
                endMarker[T] = 1;
                break;
            }
            at += count;
        }
        // Electrons left open at an inner bound need no correction: the next range's warm-up opens
        // them again and counts their later ions.
        if (T + 1 == Threads || endMarker[T]) range.FinishFile();
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < Threads; ++t) threads.emplace_back(sortRange, t);
    // The calling thread takes range 0, so a single thread starts no others.
    sortRange(0);
    for (std::thread& thread : threads) thread.join();
    // Summed in slices, one per thread.
    const auto sumSlice = [&](unsigned T) {
        // The slices do not overlap, so the threads add into array 0 without locks. This needs all
        // sorting threads joined first.
        for (auto* arrays : {&tof, &image1, &image2}) {
            std::vector<double>& sum = (*arrays)[0];
            const size_t from = sum.size() * T / Threads, to = sum.size() * (T + 1) / Threads;
            for (unsigned k = 1; k < Threads; ++k)
                for (size_t i = from; i < to; ++i) sum[i] += (*arrays)[k][i];
        }
    };
    // The joined threads must go, because joining them a second time below would throw.
    threads.clear();
    for (unsigned t = 1; t < Threads; ++t) threads.emplace_back(sumSlice, t);
    sumSlice(0);
    for (std::thread& thread : threads) thread.join();
    Results.TOF = std::move(tof[0]);
    Results.Images[0] = std::move(image1[0]);
    Results.Images[1] = std::move(image2[0]);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double TimePlainPass(const std::string& File, int AxisLength, TResults& Results) {
    const auto start = std::chrono::steady_clock::now();
    TFileStream stream(File, TFileMode::OpenRead);
    TResultsList fileLevel;
    const int shift = ReadEventFileStart(stream);
    ReadHeaderRecords(stream, fileLevel);
    TPlainPass pass(AxisLength, Results);
    // The pass keeps its state between blocks, and Finish may run only after the last one.
    ReadEventRecords(stream, [&](const uint8_t* Records, size_t Count, size_t& Consumed) {
        return pass.Sort(Records, Count, Consumed, shift);
    });
    pass.Finish();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

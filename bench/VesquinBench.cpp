// The sorting benchmark. Writes the standard workload with the simulator into a temporary
// folder, then measures, alternating in rounds and in the same run, the raw read of the file in
// the engine's block size and the loading with definition (a) and with (a), (b) and (c)
// together. Absolute times drift on shared machines; the ratio of raw read time to load time,
// printed last, is the figure to compare.

#include "bench/BenchMemory.h"
#include "core/UCoincidence.h"
#include "core/UError.h"
#include "core/UNumberText.h"
#include "core/UStream.h"
#include "tools/vqdsim/UVqdSimWorkload.h"
#include "tools/vqdsim/UVqdSimulator.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int64_t BlockBytes = 12000000;
constexpr double MiB = 1024.0 * 1024.0;

struct TBenchOptions {
    int64_t Events = 20000000;
    int Rounds = 5;
    std::string Folder = std::filesystem::temp_directory_path().string();
};

const char* const Usage = "Usage: vesquin_bench [--events N] [--rounds N] [--folder DIR]\n"
                          "  --events N   size of the simulated file (default 20000000)\n"
                          "  --rounds N   measuring rounds; medians are reported (default 5)\n"
                          "  --folder DIR where the temporary file goes (default the system's\n"
                          "               temporary folder)\n";

TBenchOptions ParseArguments(int argc, char** argv) {
    TBenchOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help" || name == "-h") {
            std::cout << Usage;
            std::exit(0);
        }
        if (i + 1 >= argc) throw EVesquinError("Option " + name + " needs a value");
        const std::string value = argv[++i];
        if (name == "--events")
            options.Events = StrToInt64(value);
        else if (name == "--rounds")
            options.Rounds = StrToInt(value);
        else if (name == "--folder")
            options.Folder = value;
        else
            throw EVesquinError("Unknown option " + name + "\n" + Usage);
    }
    if (options.Events < 1 || options.Rounds < 1)
        throw EVesquinError("--events and --rounds must be at least 1");
    return options;
}

// A fresh folder, removed with its content at the end of the run.
class TScratchFolder {
public:
    explicit TScratchFolder(const std::string& Parent) {
        std::string pattern = Parent + "/vesquin-bench-XXXXXX";
        if (!mkdtemp(pattern.data())) throw EVesquinError("Cannot create a folder in " + Parent);
        FPath = pattern;
    }
    ~TScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
};

double SecondsSince(std::chrono::steady_clock::time_point Start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

double Median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    const size_t n = Values.size();
    return n % 2 ? Values[n / 2] : (Values[n / 2 - 1] + Values[n / 2]) / 2;
}

std::string Fixed(double Value, int Decimals) {
    return FloatToStrFixed(Value, 15, Decimals);
}

// Reads the whole file in the engine's block size; returns the seconds taken.
double TimeRawRead(const std::string& File, std::vector<uint8_t>& Buffer) {
    const auto start = std::chrono::steady_clock::now();
    TFileStream stream(File, TFileMode::OpenRead);
    int64_t total = 0;
    while (const int64_t got = stream.Read(Buffer.data(), static_cast<int64_t>(Buffer.size())))
        total += got;
    const double seconds = SecondsSince(start);
    if (total != stream.Size()) throw EVesquinError("Short read of " + File);
    return seconds;
}

int64_t ResultBytes(const TResultsList& Results) {
    int64_t bytes = 0;
    for (const TResults& r : Results.List)
        bytes += static_cast<int64_t>((r.TOF.size() + r.Images[0].size() + r.Images[1].size()) *
                                      sizeof(double));
    return bytes;
}

double TOFCounts(const TResults& Results) {
    double counts = 0;
    for (double bin : Results.TOF) counts += bin;
    return counts;
}

struct TLoadRun {
    double Seconds = 0;
    int64_t Growth = -1; // resident memory gained during the load beyond the result arrays
    double TOFCountsOfFirst = 0;
};

class TPeakTracker {
public:
    // Resets the kernel's peak; remembers the peak before, so the run's overall peak survives.
    bool Reset() {
        FOverall = std::max(FOverall, PeakResidentBytes());
        return ResetPeakResident();
    }
    int64_t Overall() { return std::max(FOverall, PeakResidentBytes()); }

private:
    int64_t FOverall = 0;
};

TLoadRun TimeLoad(TCoincidences& Engine, const std::string& File, TPeakTracker& Peak) {
    TLoadRun run;
    TResultsList results;
    const bool reset = Peak.Reset();
    const int64_t before = CurrentResidentBytes();
    bool terminate = false;
    const auto start = std::chrono::steady_clock::now();
    {
        TFileStream stream(File, TFileMode::OpenRead);
        Engine.Load(stream, WorkloadTOFMin_us, WorkloadTOFMax_us, WorkloadTOFBin_us, results,
                    &terminate);
    }
    run.Seconds = SecondsSince(start);
    if (reset) run.Growth = PeakResidentBytes() - before - ResultBytes(results);
    run.TOFCountsOfFirst = TOFCounts(results.List.at(0));
    return run;
}

std::string GrowthText(const std::vector<int64_t>& Growths) {
    if (Growths.empty() || *std::min_element(Growths.begin(), Growths.end()) < 0)
        return "not measurable (peak reset not allowed)";
    return Fixed(*std::max_element(Growths.begin(), Growths.end()) / MiB, 1) + " MiB";
}

void Run(const TBenchOptions& Options) {
    TScratchFolder folder(Options.Folder);
    const std::string file = folder.Path() + "/workload.vqd";

    auto start = std::chrono::steady_clock::now();
    const TVqdSimTruth truth =
        TVqdSimulator(StandardWorkloadConfig(Options.Events)).WriteFile(file);
    const double events = static_cast<double>(truth.Events);
    std::cout << "workload: " << IntToStr(truth.Events) << " events, "
              << Fixed(truth.FileBytes / 1e6, 1) << " MB, written by vqdsim in "
              << Fixed(SecondsSince(start), 1) << " s; " << Options.Rounds
              << " rounds, medians reported" << std::endl;

    TCoincidences a, abc;
    a.AddCoincidence(ElectronIonDefinition());
    abc.AddCoincidence(ElectronIonDefinition());
    abc.AddCoincidence(ElectronIonInRegionsDefinition());
    abc.AddCoincidence(ElectronTwoIonsDefinition());

    std::vector<uint8_t> buffer(BlockBytes);
    TimeRawRead(file, buffer); // into the page cache

    TPeakTracker peak;
    std::vector<double> readTimes, aTimes, abcTimes;
    std::vector<int64_t> aGrowth, abcGrowth;
    double pairs = 0;
    for (int round = 0; round < Options.Rounds; ++round)
        for (int step = 0; step < 3; ++step) switch ((round + step) % 3) {
            case 0:
                readTimes.push_back(TimeRawRead(file, buffer));
                break;
            case 1: {
                const TLoadRun run = TimeLoad(a, file, peak);
                aTimes.push_back(run.Seconds);
                aGrowth.push_back(run.Growth);
                pairs = run.TOFCountsOfFirst;
                break;
            }
            case 2: {
                const TLoadRun run = TimeLoad(abc, file, peak);
                abcTimes.push_back(run.Seconds);
                abcGrowth.push_back(run.Growth);
                break;
            }
            }

    const double read = Median(readTimes), loadA = Median(aTimes), loadABC = Median(abcTimes);
    const auto line = [&](const std::string& What, double Seconds) {
        std::cout << What << Fixed(Seconds, 3) << " s, " << Fixed(events / Seconds / 1e6, 1)
                  << " M events/s" << std::endl;
    };
    line("raw read (12000000-byte blocks): ", read);
    line("Load (a):                        ", loadA);
    line("Load (a+b+c):                    ", loadABC);
    std::cout << "(a) TOF histogram: " << Fixed(pairs, 0) << " electron-ion pairs; simulated true "
              << "coincidences: " << IntToStr(truth.TrueCoincidences) << std::endl;
    std::cout << "peak memory (VmHWM): " << Fixed(peak.Overall() / MiB, 1) << " MiB; growth "
              << "during Load beyond the result arrays: (a) " << GrowthText(aGrowth) << ", (a+b+c) "
              << GrowthText(abcGrowth) << std::endl;
    std::cout << "ratio read/sort: " << Fixed(read / loadA, 2) << std::endl;
}

} // namespace

int main(int argc, char** argv) {
    try {
        Run(ParseArguments(argc, argv));
        return 0;
    } catch (const EVesquinError& error) {
        std::cerr << "vesquin_bench: " << error.Message() << "\n";
        return 2;
    }
}

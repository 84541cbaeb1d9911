// The sorting benchmark. Writes the standard workload with the simulator into a temporary
// folder, then measures, alternating in rounds and in the same run, the raw read of the file in
// the engine's block size, reading and decoding, a plain pass written for (a) alone on one thread
// and on all the processors this process may use (the floors), the loading with definition (a)
// on 1, 2, 4, 8 ... threads up to those processors, and with (a), (b) and (c) together on one and
// on all of them. Absolute times drift on shared machines; the ratios Load (a)/plain pass, each
// thread count's time to the one before and raw read time to load time are the figures to
// compare. The peak memory of loads is measured in fresh processes, also with the largest images.

#include "bench/BenchCounts.h"
#include "bench/BenchMemory.h"
#include "bench/BenchPlainPass.h"
#include "core/UCoincidence.h"
#include "core/UError.h"
#include "core/UEventFile.h"
#include "core/UFileDescriptor.h"
#include "core/UNumberText.h"
#include "core/UProcessors.h"
#include "core/UServices.h"
#include "core/USortingSplit.h"
#include "core/UStream.h"
#include "tools/vqdsim/UVqdSimWorkload.h"
#include "tools/vqdsim/UVqdSimulator.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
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

// Reads the file as Load does and decodes every event (time, restart test, channel code) but
// sorts nothing and looks nothing up: the least a load has to do besides counting. Returns the
// seconds taken.
double TimeDecode(const std::string& File) {
    const auto start = std::chrono::steady_clock::now();
    TFileStream stream(File, TFileMode::OpenRead);
    TResultsList results;
    const int shift = ReadEventFileStart(stream);
    ReadHeaderRecords(stream, results);
    int64_t latest = 0, restarts = 0, events = 0, codeSum = 0;
    ReadEventRecords(stream, [&](const uint8_t* Records, size_t Count, size_t& Consumed) {
        for (size_t i = 0; i < Count; ++i) {
            const uint8_t* record = Records + i * EventRecordSize;
            const int64_t raw = EventTime(record);
            if (raw == rtEndMarker) {
                Consumed = i + 1;
                return true;
            }
            const int64_t t = static_cast<int64_t>(static_cast<uint64_t>(raw) << shift);
            if (t < latest) {
                ++restarts;
                continue;
            }
            latest = t;
            ++events;
            codeSum += EventCode(EventWord(record));
        }
        Consumed = Count;
        return false;
    });
    ReadTrailerRecords(stream, results);
    const double seconds = SecondsSince(start);
    if (events + restarts <= 0 || codeSum < 0) throw EVesquinError("No events decoded in " + File);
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

// The three definitions of the benchmark, by the names the command line and the output use.
void AddDefinitions(TCoincidences& Engine, const std::string& Which) {
    if (Which == "c") {
        Engine.AddCoincidence(ElectronTwoIonsDefinition());
        return;
    }
    Engine.AddCoincidence(ElectronIonDefinition());
    if (Which == "a") return;
    Engine.AddCoincidence(ElectronIonInRegionsDefinition());
    Engine.AddCoincidence(ElectronTwoIonsDefinition());
}

void LoadFile(TCoincidences& Engine, const std::string& File, TResultsList& Results) {
    bool terminate = false;
    TFileStream stream(File, TFileMode::OpenRead);
    Engine.Load(stream, WorkloadTOFMin_us, WorkloadTOFMax_us, WorkloadTOFBin_us, Results,
                &terminate);
}

// Processor seconds of all the process's threads so far.
double ProcessorSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Returns the seconds taken and adds the processor seconds to Processor; Results receives what
// was loaded. On a machine that others use too, processor time over wall time shows how many
// processors the load actually had.
double TimeLoad(TCoincidences& Engine, const std::string& File, TResultsList& Results,
                std::vector<double>& Processor) {
    Results = TResultsList();
    const double processor = ProcessorSeconds();
    const auto start = std::chrono::steady_clock::now();
    LoadFile(Engine, File, Results);
    const double seconds = SecondsSince(start);
    Processor.push_back(ProcessorSeconds() - processor);
    return seconds;
}

// Memory is measured in a fresh process, where no memory freed by earlier loads can be reused:
// the peak resident size and its growth during the load beyond the result arrays.
struct TMemoryFigures {
    int64_t Peak = -1;
    int64_t Growth = -1;
    unsigned Threads = 0;
};

// The image side length a probe loads with.
class TProbeImageSize : public TImageSizeStore {
public:
    explicit TProbeImageSize(int Value) : FValue(Value) {}
    int AxisLength() const override { return FValue; }
    void SetAxisLength(int Value) override {
        throw EVesquinError("The probe's file has images of " + IntToStr(Value) + " pixels");
    }

private:
    int FValue;
};

// The probe itself: prints "PEAK GROWTH THREADS" in bytes (THREADS: those the load sorted on,
// as its progress reports tell).
void RunMemoryProbe(const std::string& Which, const std::string& File, int AxisLength,
                    unsigned Threads) {
    TProbeImageSize size(AxisLength);
    InstallImageSizeStore(&size);
    unsigned used = 1;
    InstallLoadProgress([&](int64_t, int64_t) { used = std::max(used, LoadThreads()); });
    TCoincidences engine;
    AddDefinitions(engine, Which);
    engine.SetSortingThreads({Threads});
    TResultsList results;
    const int64_t before = CurrentResidentBytes();
    LoadFile(engine, File, results);
    const int64_t peak = PeakResidentBytes();
    std::cout << IntToStr(peak) << " " << IntToStr(peak - before - ResultBytes(results)) << " "
              << used << "\n";
}

// Starts this program as a probe and reads its figures.
TMemoryFigures MeasureMemory(const std::string& Which, const std::string& File, int AxisLength,
                             unsigned Threads) {
    int output[2];
    if (pipe(output) != 0) throw EVesquinError("Cannot create a pipe");
    const std::string axis = IntToStr(AxisLength), threads = IntToStr(Threads);
    const pid_t child = fork();
    if (child < 0) throw EVesquinError("Cannot start the memory probe");
    if (child == 0) {
        dup2(output[1], STDOUT_FILENO);
        CloseFileDescriptor(output[0]);
        CloseFileDescriptor(output[1]);
        const char* args[] = {"vesquin_bench", "--memory-probe", Which.c_str(), File.c_str(),
                              axis.c_str(),    threads.c_str(),  nullptr};
        execv("/proc/self/exe", const_cast<char* const*>(args));
        _exit(127);
    }
    CloseFileDescriptor(output[1]);
    std::string text;
    char chunk[256];
    ssize_t got;
    while ((got = ReadSome(output[0], chunk, sizeof chunk)) > 0) text.append(chunk, got);
    CloseFileDescriptor(output[0]);
    int status = 0;
    waitpid(child, &status, 0);
    TMemoryFigures figures;
    std::istringstream fields(text);
    int64_t peak = 0, growth = 0, used = 0;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && fields >> peak >> growth >> used)
        figures = {peak, growth, static_cast<unsigned>(used)};
    return figures;
}

std::string MiBText(int64_t Bytes) {
    return Bytes < 0 ? "not measured" : Fixed(static_cast<double>(Bytes) / MiB, 1) + " MiB";
}

// The thread counts of the scaling lines: 1, 2, 4, 8, ... and the processors given.
std::vector<unsigned> ThreadSteps(unsigned Processors) {
    std::vector<unsigned> steps;
    for (unsigned t = 1; t < Processors; t *= 2) steps.push_back(t);
    steps.push_back(Processors);
    return steps;
}

bool SameHistograms(const TResults& Plain, const TResultsList& Loaded) {
    const TResults& loaded = Loaded.List.at(0);
    return Plain.TOF == loaded.TOF && Plain.Images[0] == loaded.Images[0] &&
           Plain.Images[1] == loaded.Images[1];
}

void Run(const TBenchOptions& Options) {
    TScratchFolder folder(Options.Folder);
    const std::string file = folder.Path() + "/workload.vqd";

    auto start = std::chrono::steady_clock::now();
    const TVqdSimTruth truth =
        TVqdSimulator(StandardWorkloadConfig(Options.Events)).WriteFile(file);
    const double events = static_cast<double>(truth.Events);
    const unsigned processors = UsableProcessors();
    std::cout << "workload: " << IntToStr(truth.Events) << " events, "
              << Fixed(truth.FileBytes / 1e6, 1) << " MB, written by vqdsim in "
              << Fixed(SecondsSince(start), 1) << " s; " << Options.Rounds
              << " rounds, medians reported; " << processors << " processors usable by this process"
              << std::endl;

    const std::vector<unsigned> steps = ThreadSteps(processors);
    std::vector<std::unique_ptr<TCoincidences>> a;
    for (unsigned threads : steps) {
        a.push_back(std::make_unique<TCoincidences>());
        AddDefinitions(*a.back(), "a");
        a.back()->SetSortingThreads({threads});
    }
    TCoincidences abcOne, abc;
    AddDefinitions(abcOne, "a+b+c");
    abcOne.SetSortingThreads({1});
    AddDefinitions(abc, "a+b+c");
    abc.SetSortingThreads({processors});

    std::vector<uint8_t> buffer(BlockBytes);
    TimeRawRead(file, buffer); // into the page cache

    std::vector<double> readTimes, decodeTimes, abcOneTimes, abcTimes, plainTimes, plainNTimes;
    std::vector<std::vector<double>> aTimes(steps.size()), aProcessor(steps.size());
    std::vector<double> abcOneProcessor, abcProcessor;
    std::vector<TResultsList> resultsA(steps.size());
    TResultsList resultsABCOne, resultsABC;
    TResults plain, plainN;
    const int axisLength = CurrentAxisLength();
    const int fixedSteps = 6;
    const int allSteps = fixedSteps + static_cast<int>(steps.size());
    for (int round = 0; round < Options.Rounds; ++round)
        for (int step = 0; step < allSteps; ++step) {
            const int which = (round + step) % allSteps;
            switch (which) {
            case 0:
                readTimes.push_back(TimeRawRead(file, buffer));
                break;
            case 1:
                decodeTimes.push_back(TimeDecode(file));
                break;
            case 2:
                plain = TResults();
                plainTimes.push_back(TimePlainPass(file, axisLength, plain));
                break;
            case 3:
                plainN = TResults();
                plainNTimes.push_back(TimeThreadedPlainPass(file, axisLength, processors, plainN));
                break;
            case 4:
                abcOneTimes.push_back(TimeLoad(abcOne, file, resultsABCOne, abcOneProcessor));
                break;
            case 5:
                abcTimes.push_back(TimeLoad(abc, file, resultsABC, abcProcessor));
                break;
            default: {
                const size_t k = static_cast<size_t>(which - fixedSteps);
                aTimes[k].push_back(TimeLoad(*a[k], file, resultsA[k], aProcessor[k]));
            }
            }
        }

    const double read = Median(readTimes), decode = Median(decodeTimes), floor = Median(plainTimes),
                 floorN = Median(plainNTimes), loadABCOne = Median(abcOneTimes),
                 loadABC = Median(abcTimes);
    const auto line = [&](const std::string& What, double Seconds,
                          const std::vector<double>& Processor = {}) {
        std::cout << What << Fixed(Seconds, 3) << " s, " << Fixed(events / Seconds / 1e6, 1)
                  << " M events/s";
        if (!Processor.empty())
            std::cout << " (processor time " << Fixed(Median(Processor), 3) << " s)";
    };
    const std::string all = IntToStr(processors);
    const std::string allThreads = all + (processors == 1 ? " thread" : " threads");
    line("raw read (12000000-byte blocks):   ", read);
    std::cout << std::endl;
    line("read and decode, no sorting:       ", decode);
    std::cout << std::endl;
    line("plain pass for (a), one thread:    ", floor);
    std::cout << std::endl;
    line("plain pass for (a), " + allThreads + ":    ", floorN);
    std::cout << std::endl;
    double previous = 0;
    for (size_t k = 0; k < steps.size(); ++k) {
        const double median = Median(aTimes[k]);
        line("Load (a) on " + IntToStr(steps[k]) + (steps[k] == 1 ? " thread:  " : " threads: ") +
                 std::string(steps[k] < 10 ? "       " : "      "),
             median, aProcessor[k]);
        if (k > 0) std::cout << "; " << Fixed(median / previous, 2) << "x the step before";
        std::cout << std::endl;
        previous = median;
    }
    line("Load (a+b+c) on one thread:        ", loadABCOne, abcOneProcessor);
    std::cout << std::endl;
    line("Load (a+b+c) on " + allThreads + ":        ", loadABC, abcProcessor);
    std::cout << "; one thread / " << allThreads << " " << Fixed(loadABCOne / loadABC, 2) << "x"
              << std::endl;

    bool identical = SameHistograms(plain, resultsA.front()) && plainN.TOF == plain.TOF &&
                     plainN.Images == plain.Images;
    for (const TResultsList& loaded : resultsA)
        identical = identical && SameHistograms(plain, loaded);
    identical = identical && resultsABC == resultsABCOne;
    const double loadOne = Median(aTimes.front()), loadAll = Median(aTimes.back());
    std::cout << "plain passes, Load (a) on every thread count, (a+b+c) on one and on all threads: "
              << (identical ? "identical" : "DIFFERENT") << " histograms" << std::endl;
    std::cout << "ratio Load (a)/plain pass: one thread " << Fixed(loadOne / floor, 2) << ", "
              << allThreads << " " << Fixed(loadAll / floorN, 2) << std::endl;
    std::cout << "(a) TOF histogram: " << Fixed(TOFCounts(resultsA.front().List.at(0)), 0)
              << " electron-ion pairs; simulated true "
              << "coincidences: " << IntToStr(truth.TrueCoincidences) << std::endl;

    const TMemoryFigures memoryA = MeasureMemory("a", file, axisLength, processors);
    const TMemoryFigures memoryABC = MeasureMemory("a+b+c", file, axisLength, processors);
    const auto memoryLine = [](const std::string& What, const TMemoryFigures& Figures) {
        std::cout << "peak memory of a process loading " << What << ": VmHWM "
                  << MiBText(Figures.Peak) << ", growth during Load beyond the result arrays "
                  << MiBText(Figures.Growth) << ", sorted on " << Figures.Threads
                  << (Figures.Threads == 1 ? " thread" : " threads") << std::endl;
    };
    memoryLine("(a) on " + allThreads, memoryA);
    memoryLine("(a+b+c) on " + allThreads, memoryABC);
    // Images of the largest size: the copies further threads would need are counted first.
    {
        const std::string large = folder.Path() + "/large-images.vqd";
        TVqdSimConfig config = StandardWorkloadConfig(std::min<int64_t>(Options.Events, 4000000));
        config.AxisLength = MaxAxisLength;
        TVqdSimulator(config).WriteFile(large);
        const TMemoryFigures one = MeasureMemory("a", large, MaxAxisLength, 1);
        const TMemoryFigures many = MeasureMemory("a", large, MaxAxisLength, processors);
        memoryLine("(a) with images of 4096 x 4096 on one thread", one);
        memoryLine("(a) with images of 4096 x 4096 on " + allThreads, many);
        if (one.Peak > 0 && many.Peak > 0)
            std::cout << "peak with images of 4096 x 4096, " << allThreads << " / one thread: "
                      << Fixed(static_cast<double>(many.Peak) / static_cast<double>(one.Peak), 2)
                      << "x" << std::endl;
    }
    std::cout << "peak memory of this benchmark run: VmHWM " << MiBText(PeakResidentBytes())
              << std::endl;
    // What any sorter has to do at least: decode the events, and add the counts in the order
    // coincidences arrive, into the most favourable counters. These two bound every ratio
    // read/sort on this workload.
    const TCountsFigures counts = TimeCountsAlone(resultsA.front().List.at(0), Options.Rounds);
    const double fastest = std::min(counts.DoubleSeconds, counts.Int32Seconds);
    std::cout << "(a) the " << IntToStr(counts.Additions)
              << " count additions alone, in random order: " << Fixed(counts.DoubleSeconds, 3)
              << " s into doubles, " << Fixed(counts.Int32Seconds, 3)
              << " s into 32-bit counters; ratio read/(decode + additions): "
              << Fixed(read / (decode + fastest), 2) << std::endl;
    std::cout << "ratio read/sort: one thread " << Fixed(read / loadOne, 2) << ", " << allThreads
              << " " << Fixed(read / loadAll, 2) << std::endl;
}

} // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 6 && std::string(argv[1]) == "--memory-probe") {
            RunMemoryProbe(argv[2], argv[3], StrToInt(argv[4]),
                           static_cast<unsigned>(StrToInt(argv[5])));
            return 0;
        }
        // One load and nothing else, for instruction counts under callgrind:
        // --load-once a|c|a+b+c THREADS FILE
        if (argc == 3 && std::string(argv[1]) == "--plain-once") {
            TResults plain;
            TimePlainPass(argv[2], CurrentAxisLength(), plain);
            return 0;
        }
        if (argc == 5 && std::string(argv[1]) == "--load-once") {
            TCoincidences engine;
            AddDefinitions(engine, argv[2]);
            engine.SetSortingThreads({static_cast<unsigned>(StrToInt(argv[3]))});
            TResultsList results;
            LoadFile(engine, argv[4], results);
            return 0;
        }
        Run(ParseArguments(argc, argv));
        return 0;
    } catch (const EVesquinError& error) {
        std::cerr << "vesquin_bench: " << error.Message() << "\n";
        return 2;
    }
}

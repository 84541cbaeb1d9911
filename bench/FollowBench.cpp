// The following benchmark: vqdsim --realtime writes a measurement at about 10^6 events/s, and
// this process follows it as the Follow mode does, once per refresh interval reading and
// sorting what was appended (definition (a), the workload's 20,000-bin TOF and two 400 x 400
// images) and taking the histograms so far. Reported:
// - the lag: data appended just after a refresh began are in the view at the end of the next
//   one, so the largest (end of refresh k) - (start of refresh k - 1) bounds how long any
//   byte of the file waited; each refresh is checked to have read all that was there when it
//   began. It should stay below one interval plus 100 ms.
// - the processor time of this process over the time it followed, as a share of one core
//   (below 10 %); the writer is another process and not counted;
// - the longest single refresh, the time the program's event loop would wait without slices;
// - and, at the end, that the followed histograms equal a load of the finished file.

#include "core/UCoincidence.h"
#include "core/UError.h"
#include "core/UNumberText.h"
#include "core/UStream.h"
#include "script/UFollowedLoads.h"
#include "tools/vqdsim/UVqdSimWorkload.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct TOptions {
    double Rate = 1e6;
    double Seconds = 20;
    double Interval = 1;
    std::string Folder = std::filesystem::temp_directory_path().string();
};

const char* const Usage =
    "Usage: vesquin_follow_bench [--rate HZ] [--seconds S] [--interval S] [--folder DIR]\n"
    "  --rate HZ     events per second written (default 1e6)\n"
    "  --seconds S   length of the simulated measurement (default 20)\n"
    "  --interval S  refresh interval (default 1)\n"
    "  --folder DIR  where the file is written (default the system's temporary folder)\n";

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

using TClockNow = std::chrono::steady_clock;
double SecondsBetween(TClockNow::time_point A, TClockNow::time_point B) {
    return std::chrono::duration<double>(B - A).count();
}

void Run(const TOptions& Options) {
    const std::string file = Options.Folder + "/follow-bench.vqd";
    std::filesystem::remove(file);
    // Electrons and ions share the rate as in the workload, 3 : 1.
    std::vector<std::string> args = {VQDSIM,
                                     "--realtime",
                                     "--duration",
                                     FloatToStrGeneral(Options.Seconds),
                                     "--electron-rate",
                                     FloatToStrGeneral(Options.Rate * 0.75),
                                     "--ion-rate",
                                     FloatToStrGeneral(Options.Rate * 0.25),
                                     "-o",
                                     file};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t writer = 0;
    if (posix_spawn(&writer, VQDSIM, &actions, nullptr, argv.data(), environ) != 0)
        throw EVesquinError("vqdsim did not start");
    posix_spawn_file_actions_destroy(&actions);
    while (!std::filesystem::exists(file))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    TCoincidences engine;
    engine.AddCoincidence(ElectronIonDefinition());
    TFollowedLoads loads(0.5);
    TResultsList results;
    const auto interval = std::chrono::duration_cast<TClockNow::duration>(
        std::chrono::duration<double>(Options.Interval));
    const auto begin = TClockNow::now();
    const double cpuBegin = CpuSeconds();
    std::vector<double> lags, refreshes;
    TClockNow::time_point previousStart{};
    bool first = true;
    for (;;) {
        const auto start = TClockNow::now();
        const int64_t present = static_cast<int64_t>(std::filesystem::file_size(file));
        const TFollowOutcome outcome = loads.Follow(0, file, engine, WorkloadTOFMin_us,
                                                    WorkloadTOFMax_us, WorkloadTOFBin_us, results);
        const auto end = TClockNow::now();
        // What was there when the refresh began is in the view, but for a record cut off at the
        // end that waits for its rest.
        const TFollowedFileState now = loads.States().front();
        if (!now.EventsEnded && present - now.BytesRead >= 12)
            throw EVesquinError("A refresh left data behind that was there when it began");
        refreshes.push_back(SecondsBetween(start, end));
        if (!first) lags.push_back(SecondsBetween(previousStart, end));
        first = false;
        previousStart = start;
        if (outcome != TFollowOutcome::Growing) break;
        std::this_thread::sleep_until(start + interval);
    }
    const double wall = SecondsBetween(begin, TClockNow::now());
    const double cpu = CpuSeconds() - cpuBegin;
    int status = 0;
    waitpid(writer, &status, 0);

    const TFollowedFileState state = loads.States().front();
    TResultsList loaded;
    TFileStream stream(file, TFileMode::OpenRead);
    bool terminate = false;
    engine.Load(stream, WorkloadTOFMin_us, WorkloadTOFMax_us, WorkloadTOFBin_us, loaded,
                &terminate);
    const bool same = loaded == results;

    std::sort(lags.begin(), lags.end());
    const double longest = *std::max_element(refreshes.begin(), refreshes.end());
    std::cout << "followed " << IntToStr(static_cast<int64_t>(state.Events)) << " events ("
              << FloatToStrFixed(state.BytesRead / 1e6, 15, 1) << " MB) written in "
              << FloatToStrGeneral(Options.Seconds)
              << " s: " << FloatToStrFixed(state.Events / Options.Seconds / 1e6, 15, 2)
              << " million events/s; " << refreshes.size() << " refreshes every "
              << FloatToStrGeneral(Options.Interval) << " s\n"
              << "lag of the view behind the file: at most "
              << FloatToStrFixed(lags.back() * 1000, 15, 0) << " ms, median "
              << FloatToStrFixed(lags[lags.size() / 2] * 1000, 15, 0)
              << " ms (limit: interval + 100 ms = "
              << FloatToStrFixed(Options.Interval * 1000 + 100, 15, 0) << " ms)\n"
              << "longest refresh (read, sort, histograms taken): "
              << FloatToStrFixed(longest * 1000, 15, 1) << " ms\n"
              << "processor time following: " << FloatToStrFixed(cpu, 15, 2) << " s in "
              << FloatToStrFixed(wall, 15, 1) << " s = " << FloatToStrFixed(100 * cpu / wall, 15, 1)
              << " % of one core (limit 10 %)\n"
              << "followed histograms equal the load of the finished file: "
              << (same ? "yes" : "NO") << std::endl;
    std::filesystem::remove(file);
    if (!same) throw EVesquinError("The followed histograms differ from the load's");
}

} // namespace

int main(int argc, char** argv) {
    TOptions options;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (i + 1 >= argc) throw EVesquinError(arg + " needs a value");
            const std::string value = argv[++i];
            if (arg == "--rate")
                options.Rate = StrToFloat(value);
            else if (arg == "--seconds")
                options.Seconds = StrToFloat(value);
            else if (arg == "--interval")
                options.Interval = StrToFloat(value);
            else if (arg == "--folder")
                options.Folder = value;
            else
                throw EVesquinError("Unknown option " + arg);
        }
    } catch (const EVesquinError& error) {
        std::cerr << error.Message() << "\n" << Usage;
        return 2;
    }
    try {
        Run(options);
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "vesquin_follow_bench: " << error.what() << std::endl;
        return 1;
    }
}

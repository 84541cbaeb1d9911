// The result file benchmark. On the standard workload loaded with definitions (a), (b) and (c)
// (a 20,000-bin TOF and two 400 x 400 images each), measures in alternating rounds of one run:
// the load, the same load with the input's SHA-256 taken while it reads, the SHA-256 of the file
// alone, and writing the load's result file; then merging 100 such result files into one.
// Writing is reported as a share of the load's time (it should stay under 5 %), the merge in
// seconds (under 2 s). Absolute times drift on shared machines; compare the ratios.

#include "backend/UResultFile.h"
#include "backend/UResultMerge.h"
#include "backend/USha256.h"
#include "bench/BenchMedian.h"
#include "core/UCoincidence.h"
#include "core/UError.h"
#include "core/UFileUtils.h"
#include "core/UNumberText.h"
#include "core/UStream.h"
#include "script/UResultSlots.h"
#include "tools/vqdsim/UVqdSimWorkload.h"
#include "tools/vqdsim/UVqdSimulator.h"

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

// The defaults are repeated by hand in Usage, so a change here needs the same change there.
// ParseArguments checks the three numbers; Folder is first put to the test when TScratch creates
// its directory in it.
struct TOptions {
    int64_t Events = 20000000;
    int Rounds = 5;
    int Files = 100;
    std::string Folder = std::filesystem::temp_directory_path().string();
};

const char* const Usage =
    "Usage: vesquin_results_bench [--events N] [--rounds N] [--files N] [--folder DIR]\n"
    "  --events N   size of the simulated file (default 20000000)\n"
    "  --rounds N   measuring rounds; medians are reported (default 5)\n"
    "  --files N    result files merged (default 100)\n"
    "  --folder DIR where the temporary files go (default the system's temporary folder)\n";

// Reads options as name and value pairs; an option given twice keeps its last value. Errors are
// thrown with the text main prints.
TOptions ParseArguments(int argc, char** argv) {
    TOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help" || name == "-h") {
            std::cout << Usage;
            // Exiting here skips the destructors of local objects, which is harmless only because
            // no TScratch exists yet.
            std::exit(0);
        }
        // Checked before the name is looked at, so an unknown option in last place is reported as
        // lacking a value.
        if (i + 1 >= argc) throw EVesquinError("Option " + name + " needs a value");
        const std::string value = argv[++i];
        if (name == "--events")
            options.Events = StrToInt64(value);
        else if (name == "--rounds")
            options.Rounds = StrToInt(value);
        else if (name == "--files")
            options.Files = StrToInt(value);
        else if (name == "--folder")
            options.Folder = value;
        else
            throw EVesquinError("Unknown option " + name + "\n" + Usage);
    }
    // At least one round is needed because the median indexes into the list of times, and at least
    // two files for the merge to have something to add up.
    if (options.Events < 1000 || options.Rounds < 1 || options.Files < 2)
        throw EVesquinError("Too small a benchmark\n" + std::string(Usage));
    return options;
}

// Owns a uniquely named folder for all files of the run. It is removed with its contents when Run
// ends, also when Run leaves by an exception.
class TScratch {
public:
    explicit TScratch(const std::string& Parent) {
        // mkdtemp overwrites the six X in place, so it needs a writable string, and the real path
        // is known only after the call.
        std::string pattern = Parent + "/vesquin-results-bench-XXXXXX";
        if (!mkdtemp(pattern.data())) throw EVesquinError("Cannot create a folder in " + Parent);
        FPath = pattern;
    }
    ~TScratch() {
        // With an error code, remove_all reports a failed deletion without throwing, which in a
        // destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
};

std::string Fixed(double Value, int Decimals) {
    return FloatToStrFixed(Value, 15, Decimals);
}

// Loads File, with its SHA-256 taken in passing when Hashed (then returned).
std::string Load(TCoincidences& Engine, const std::string& File, TResultsList& Results,
                 bool Hashed) {
    bool terminate = false;
    TFileStream stream(File, TFileMode::OpenRead);
    if (!Hashed) {
        Engine.Load(stream, WorkloadTOFMin_us, WorkloadTOFMax_us, WorkloadTOFBin_us, Results,
                    &terminate);
        return {};
    }
    // The engine reads through this wrapper, so the bytes are hashed as they pass; the digest is
    // asked for only after the load has returned.
    THashingStream hashing(stream);
    Engine.Load(hashing, WorkloadTOFMin_us, WorkloadTOFMax_us, WorkloadTOFBin_us, Results,
                &terminate);
    return hashing.Finish();
}

// Goes from simulated file to untimed load, timed rounds and merge. Each stage uses what the one
// before left in the folder, and a failed check throws before further figures are printed.
void Run(const TOptions& Options) {
    TScratch folder(Options.Folder);
    const std::string file = folder.Path() + "/workload.vqd";
    const TVqdSimTruth truth =
        TVqdSimulator(StandardWorkloadConfig(Options.Events)).WriteFile(file);
    std::cout << "workload: " << IntToStr(truth.Events) << " events, "
              << Fixed(truth.FileBytes / 1e6, 1) << " MB; definitions (a), (b), (c); "
              << Options.Rounds << " rounds, medians reported" << std::endl;

    TCoincidences engine;
    engine.AddCoincidence(ElectronIonDefinition());
    engine.AddCoincidence(ElectronIonInRegionsDefinition());
    engine.AddCoincidence(ElectronTwoIonsDefinition());
    TResultsList results;
    // Also supplies the digest for the provenance and fills the results, so the write step has
    // data even in a round where it comes before the loads.
    const std::string digest = Load(engine, file, results, true); // and into the page cache
    if (FileSha256(file) != digest) throw EVesquinError("SHA-256 in passing differs");
    // 160000 is 400 x 400. With other sizes the write and merge times could not be held against
    // their limits.
    for (const TResults& r : results.List)
        if (r.TOF.size() != 20000 || r.Images[0].size() != 160000 || r.Images[1].size() != 160000)
            throw EVesquinError("The workload's histograms are not of the sizes measured");

    TLoadProvenance provenance;
    provenance.Definitions = ResultDefinitions(engine.Criteria());
    provenance.Steps = {LoadStep(file, digest, "bench", "LOAD[...]", results)};
    const std::string resultFile = folder.Path() + "/workload.nxs";

    std::vector<double> load, hashed, sha, write;
    for (int round = 0; round < Options.Rounds; ++round)
        for (int step = 0; step < 4; ++step) {
            const auto start = std::chrono::steady_clock::now();
            // Each round starts one step later: round 0 runs 0, 1, 2, 3 and round 1 runs 1, 2, 3,
            // 0. A drift of the machine thus spreads over the four measurements.
            switch ((round + step) % 4) {
            case 0:
                Load(engine, file, results, false);
                break;
            case 1:
                Load(engine, file, results, true);
                break;
            case 2:
                FileSha256(file);
                break;
            case 3:
                // The time includes building the entry from the results. Every round writes to the
                // same path, and the last file written is the one the merge part copies.
                WriteResultFile(resultFile, TResultFile{{EntryFromResults(results, provenance)}});
                break;
            }
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // The order must match the case numbers above, as the same expression picks both.
            std::vector<double>* times[] = {&load, &hashed, &sha, &write};
            times[(round + step) % 4]->push_back(seconds);
        }
    // Takes its own copy to sort. Five times give the third smallest; an even number gives the
    // upper of the middle two, so four also give the third.
    auto median = [](std::vector<double> Times) {
        std::sort(Times.begin(), Times.end());
        return Times[Times.size() / 2];
    };
    const double loadS = median(load), hashedS = median(hashed), shaS = median(sha),
                 writeS = median(write);
    const double mb = static_cast<double>(truth.FileBytes) / 1e6;
    std::cout << "load (a)+(b)+(c):                 " << Fixed(loadS, 3) << " s" << std::endl;
    // The extra cost relative to the plain load: 2.0 s and 2.1 s give 5.0 %.
    std::cout << "load with SHA-256 while reading:  " << Fixed(hashedS, 3) << " s, "
              << Fixed(100 * (hashedS - loadS) / loadS, 1) << " % more than the load" << std::endl;
    std::cout << "SHA-256 of the file alone:        " << Fixed(shaS, 3) << " s, "
              << Fixed(mb / shaS, 0) << " MB/s" << std::endl;
    std::cout << "write the load's result file:     " << Fixed(writeS, 3) << " s, "
              << Fixed(100 * writeS / loadS, 2) << " % of the load (limit 5 %), "
              << Fixed(static_cast<double>(std::filesystem::file_size(resultFile)) / 1e6, 1)
              << " MB" << std::endl;

    // Result files of as many different measurements: the same counts, other inputs.
    const TResultFile one = ReadResultFile(resultFile);
    std::vector<std::string> inputs;
    for (int i = 0; i < Options.Files; ++i) {
        TResultFile copy = one;
        // Hashing the counter's bytes gives each copy a different input digest, so the files do
        // not all claim the same measurement. Only the difference matters, not the value.
        copy.Entries[0].Steps[0].InputSHA256 = Sha256Hex(&i, sizeof i);
        copy.Entries[0].Steps[0].Identifier = 0;
        inputs.push_back(folder.Path() + "/in" + IntToStr(i) + ".nxs");
        WriteResultFile(inputs.back(), copy);
    }
    const std::string merged = folder.Path() + "/merged.nxs";
    // At most three rounds, even when more are asked for. The time covers the merge from the input
    // paths and the writing of the merged file.
    const double mergeS = MedianSeconds(std::min(Options.Rounds, 3), [&] {
        WriteResultFile(merged, MergeResultFiles(inputs, {}));
    });
    const TResultFile sum = ReadResultFile(merged);
    // As all inputs hold the same counts, a bin must grow by the number of files: 7 counts in 100
    // files make 700. Bin 10000 exists because the TOF size was checked above.
    if (sum.Entries[0].Definitions[0].TOF[10000] !=
        static_cast<uint64_t>(Options.Files) * one.Entries[0].Definitions[0].TOF[10000])
        throw EVesquinError("The merge did not sum");
    std::cout << "merge " << Options.Files << " result files into one: " << Fixed(mergeS, 3)
              << " s (limit 2 s)" << std::endl;
}

} // namespace

// Parsing happens inside the try, so a bad option also ends with a message and exit code 1. When
// Run throws, its folder is already gone by the time the message is printed.
int main(int argc, char** argv) {
    try {
        Run(ParseArguments(argc, argv));
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "vesquin_results_bench: " << error.what() << std::endl;
        return 1;
    }
}

// vesquin-merge: sums the NeXus/HDF5 result files of several loads into one, exactly, keeping
// every input's provenance; refuses inputs that do not belong together.

#include "backend/UResultMerge.h"
#include "core/UError.h"
#include "core/UFileUtils.h"

#include <iostream>

namespace {

// Turns the command line into one merge: options and file names are sorted out first, then the
// inputs are summed in memory and the sum is written. Options may stand anywhere among the names.
// The first name is the output and the rest are inputs, in the order given. Errors of the merge or
// the write end in one line on stderr and the exit status for a refusal.
constexpr int ExitNormal = 0;
constexpr int ExitRefused = 1;
constexpr int ExitUsage = 2;

const char* const Usage =
    "usage: vesquin-merge [--allow-same-identifier] OUT.nxs IN.nxs...\n"
    "Sums the histograms, images, channel counts, restarts and measurement times of the result\n"
    "files IN.nxs (written by Vesquin or vesquin-run, or merged before) into OUT.nxs, keeping\n"
    "every input's processing steps. Refuses, naming what differs, inputs with other data\n"
    "slots, definitions, TOF ranges, bin widths or image sizes, and the same measurement twice\n"
    "(equal SHA-256). A measurement identifier that two different inputs share is refused too,\n"
    "unless --allow-same-identifier is given. Exit status: 0 merged, 1 refused or failed,\n"
    "2 usage error.\n";

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    SetProgramCommandLine(std::vector<std::string>(argv, argv + argc));
    TMergeOptions options;
    std::vector<std::string> files;
    for (const std::string& argument : arguments) {
        if (argument == "--help" || argument == "-h") {
            std::cout << Usage;
            return ExitNormal;
        }
        if (argument == "--allow-same-identifier") {
            options.AllowSameIdentifier = true;
        } else if (argument.size() > 1 && argument[0] == '-') {
            // A lone "-" has length 1 and does not get here; it counts as a file name.
            std::cerr << "vesquin-merge: unknown option " << argument << "\n" << Usage;
            return ExitUsage;
        } else {
            files.push_back(argument);
        }
    }
    // One name alone would be an output without inputs, hence at least two.
    if (files.size() < 2) {
        std::cerr << "vesquin-merge: give the output file and at least one input\n" << Usage;
        return ExitUsage;
    }
    options.CommandLine = ProgramStep("merge").CommandLine;
    try {
        const std::vector<std::string> inputs(files.begin() + 1, files.end());
        // The merge is complete before the output is touched, so refused inputs leave an existing
        // output file as it was.
        const TResultFile merged = MergeResultFiles(inputs, options);
        WriteResultFile(files.front(), merged);
        std::cout << files.front() << ": " << inputs.size()
                  << (inputs.size() == 1 ? " result file" : " result files") << " merged\n";
        return ExitNormal;
    } catch (const EVesquinError& error) {
        std::cerr << "vesquin-merge: " << error.Message() << "\n";
        return ExitRefused;
    }
}

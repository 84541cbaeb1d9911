/*
 * Turns the arguments of the command line into one TRunOptions, or throws an EVesquinError that
 * says what is wrong. A first pass over the arguments stores options as they come and collects the
 * words that are not options. Only then are combinations checked and those words shared out as
 * script and inputs, so options may stand in any order. Help and the two commands used by Slurm
 * job scripts return before these checks.
 */
#include "tools/run/URunOptions.h"

#include "core/UError.h"
#include "core/UFileUtils.h"
#include "core/UNumberText.h"

// The parser also takes --help, --load-report, --batch-task and --batch-merge, which this text
// does not list. A changed default or range has to be changed here by hand as well.
const char* const RunUsage =
    "usage: vesquin-run [--home DIR] [--input FILE] [--save-results FILE] [--threads N] [--strict] "
    "SCRIPTFILE\n"
    "       vesquin-run [--home DIR] [--input FILE] [--save-results FILE] [--threads N] [--strict] "
    "--name "
    "NAME\n"
    "       vesquin-run [--home DIR] --batch [BATCH OPTIONS] SCRIPTFILE|--name NAME [INPUT...]\n"
    "       vesquin-run [--home DIR] --follow [--interval SECONDS] --input FILE|FOLDER SCRIPT\n"
    "Runs a Vesquin script without windows. Output lines go to standard output, messages and\n"
    "the farewell text to standard error. Exit status: 0 when the script ended normally or was\n"
    "stopped, 1 after an error, 2 for a usage error. Ctrl-C stops the script after its current\n"
    "line, ending a program it runs, and saves its output; pressing it again does not end\n"
    "vesquin-run sooner.\n"
    "--save-results FILE writes every data slot of the run into the NeXus/HDF5 result file\n"
    "FILE at its end (also after an error); a run without data, or a failed save, exits 1.\n"
    "--threads N lets a load sort on at most N threads (default: as many as the processors\n"
    "this process may use).\n"
    "A line whose word is neither a command nor a variable does nothing (the word stands for\n"
    "itself); it is told once on standard error. --strict ends the run there with an error.\n"
    "\n"
    "--batch runs the script once per input file, each run with the input as --input and in\n"
    "a results folder of its own named after the input (its working folder), writing its\n"
    "result file there, and merges all result files into one. Inputs are the arguments after\n"
    "the script (a quoted pattern such as 'data/*.vqd' is expanded) and the lines of\n"
    "--inputs-from FILE. A rerun skips inputs whose result file is there for the same script\n"
    "and input bytes (SHA-256). Batch options:\n"
    "  --batch-folder DIR   where the results folders, the merged file and batch-report.txt\n"
    "                       go (default: the working folder)\n"
    "  --save-results FILE  the merged file (default: DIR/merged.nxs); when inputs are\n"
    "                       missing it is FILE with .partial before its extension\n"
    "  --inputs-from FILE   input names, one a line\n"
    "  --retry-failed       runs only the inputs whose run failed\n"
    "  --allow-same-identifier  merges inputs that share a measurement identifier\n"
    "  --slurm              submits the runs as a Slurm array job and the merge as a job that\n"
    "                       waits for it, instead of a pool of local processes (as many as\n"
    "                       the processors this process may use, each load on one thread)\n"
    "  --partition P, --time T, --account A, --mem M, --cpus-per-task N\n"
    "                       passed to sbatch for each array task (--mem and --time per task)\n"
    "  --files-per-task N   inputs an array task runs one after another (default 1)\n"
    "  --max-running N      array tasks running at once (default 100)\n"
    "  --wait               follows the Slurm jobs to their end, shows the progress, lists\n"
    "                       failed tasks and merges what there is if the merge job could not\n"
    "Exit status of a batch: 0 when every input was merged, 1 when some are missing, 2 for a\n"
    "usage error.\n"
    "\n"
    "--follow follows a measurement while it is written: the script runs once per interval "
    "(default\n"
    "RefreshSeconds of [Follow] in Vesquin.ini, 1 s), its LOAD sorting only what was appended\n"
    "since, so that what it prints shows the measurement so far. It ends after the run that\n"
    "finds the file complete; a FOLDER is followed by its newest .vqd file, the next newer one\n"
    "taken up when that is complete, until Ctrl-C. Alarms go to standard error.\n";

namespace {

// Text that StrToInt refuses with an EVesquinError and numbers such as 0 or -3 end in the same
// message, which names the option. Since the value comes from an int, callers may cast the result
// back to int without loss.
unsigned PositiveNumber(const std::string& Option, const std::string& Text) {
    try {
        const int value = StrToInt(Text);
        if (value > 0) return static_cast<unsigned>(value);
    } catch (const EVesquinError&) {
    }
    throw EVesquinError(Option + " needs a whole number above 0, not '" + Text + "'");
}

} // namespace

TRunOptions ParseRunOptions(const std::vector<std::string>& Arguments) {
    TRunOptions options;
    // Moves the loop's own index onto the value, so the loop does not read that word again as an
    // option. The word is taken whatever it looks like: "--home --strict" makes "--strict" the
    // folder. When nothing follows, the index has not moved yet and the message names the option.
    auto value = [&](size_t& i) -> const std::string& {
        if (i + 1 >= Arguments.size()) throw EVesquinError(Arguments[i] + " needs a value");
        return Arguments[++i];
    };
    // Remembers that a Slurm option was given at all, which the stored values cannot tell: an
    // empty --partition looks the same as none.
    bool slurmOption = false;
    std::vector<std::string> positional;
    for (size_t i = 0; i < Arguments.size(); ++i) {
        // Bound before value(i) moves the index, so it still names the option in the messages
        // below.
        const std::string& argument = Arguments[i];
        if (argument == "--help" || argument == "-h") {
            // The loop goes on, so an unknown option after --help is still an error.
            options.Help = true;
        } else if (argument == "--home") {
            options.Home = value(i);
        } else if (argument == "--input") {
            // Absolute, as the main window's fields are: the folder must not depend on where
            // the script happens to be when it uses it.
            const std::string& file = value(i);
            // An empty name stays empty and so counts as no input in the checks below.
            options.InputFile = file.empty() ? file : JoinFolderAndName("", file);
        } else if (argument == "--save-results") {
            const std::string& file = value(i);
            // An empty ResultsFile means that nothing is saved, so an empty name given on purpose
            // is refused instead of being ignored.
            if (file.empty()) throw EVesquinError("--save-results needs a file name");
            options.ResultsFile = JoinFolderAndName("", file);
        } else if (argument == "--strict") {
            options.Strict = true;
        } else if (argument == "--follow") {
            options.Follow = true;
        } else if (argument == "--interval") {
            const std::string& text = value(i);
            // The lower bound is written as a negated comparison so that a NaN, for which each
            // comparison is false, is refused too. Both 0.05 and 3600 themselves are accepted.
            if (!TryStrToFloat(text, options.IntervalSeconds) ||
                !(options.IntervalSeconds >= 0.05) || options.IntervalSeconds > 3600)
                throw EVesquinError("--interval needs seconds from 0.05 to 3600, not " + text);
        } else if (argument == "--name") {
            options.ScriptName = value(i);
        } else if (argument == "--threads") {
            options.Threads = PositiveNumber(argument, value(i));
        } else if (argument == "--load-report") {
            options.LoadReport = JoinFolderAndName("", value(i));
        } else if (argument == "--batch") {
            options.Batch = true;
        } else if (argument == "--batch-folder") {
            options.BatchFolder = JoinFolderAndName("", value(i));
        } else if (argument == "--inputs-from") {
            // May be given several times; the lists are kept in the order given, with their names
            // as typed.
            options.InputLists.push_back(value(i));
        } else if (argument == "--retry-failed") {
            options.RetryFailed = true;
        } else if (argument == "--allow-same-identifier") {
            options.AllowSameIdentifier = true;
        } else if (argument == "--slurm") {
            options.Slurm = true;
        } else if (argument == "--wait") {
            options.SlurmOptions.Wait = slurmOption = true;
        } else if (argument == "--partition") {
            options.SlurmOptions.Partition = value(i);
            slurmOption = true;
        } else if (argument == "--time") {
            options.SlurmOptions.Time = value(i);
            slurmOption = true;
        } else if (argument == "--account") {
            options.SlurmOptions.Account = value(i);
            slurmOption = true;
        } else if (argument == "--mem") {
            options.SlurmOptions.Memory = value(i);
            slurmOption = true;
        } else if (argument == "--cpus-per-task") {
            options.SlurmOptions.CpusPerTask = PositiveNumber(argument, value(i));
            slurmOption = true;
        } else if (argument == "--files-per-task") {
            options.SlurmOptions.FilesPerTask = PositiveNumber(argument, value(i));
            slurmOption = true;
        } else if (argument == "--max-running") {
            options.SlurmOptions.MaxRunning = PositiveNumber(argument, value(i));
            slurmOption = true;
        } else if (argument == "--batch-task") {
            // Takes two words, the batch folder and the submission number, in the order in which
            // ArrayJobScript writes them. Two statements keep that order fixed.
            options.BatchTaskFolder = JoinFolderAndName("", value(i));
            options.BatchTaskSubmission = static_cast<int>(PositiveNumber(argument, value(i)));
        } else if (argument == "--batch-merge") {
            options.BatchMergeFolder = JoinFolderAndName("", value(i));
        } else if (argument.size() > 1 && argument[0] == '-') {
            // A lone "-" and an empty argument pass as ordinary words. A file whose name begins
            // with a dash has to be written with a folder, as in "./-a.txt".
            throw EVesquinError("unknown option " + argument);
        } else {
            positional.push_back(argument);
        }
    }
    if (options.Help) return options;
    // The job scripts name only the batch folder, and the script and its inputs come from the plan
    // stored there. The checks below would refuse such a command for want of a script.
    if (!options.BatchTaskFolder.empty() || !options.BatchMergeFolder.empty()) return options;
    // Slurm's own options count here as well, so "--time 10 a.txt" is told about the missing
    // --batch first, and about the missing --slurm once --batch is there.
    const bool batchOnly = options.Slurm || slurmOption || options.RetryFailed ||
                           options.AllowSameIdentifier || !options.BatchFolder.empty() ||
                           !options.InputLists.empty();
    if (batchOnly && !options.Batch) throw EVesquinError("batch options need --batch");
    if (slurmOption && !options.Slurm)
        throw EVesquinError("Slurm options (--partition, --time, --wait, ...) need --slurm");
    if (options.Batch && !options.InputFile.empty())
        throw EVesquinError("--input names one file; a batch takes its inputs after the script");
    if (options.Batch && !options.LoadReport.empty())
        throw EVesquinError("--load-report is for the runs of a batch, not for the batch");
    // With --name, no word is taken as the script. "--batch a.txt b c" gives the script a.txt and
    // the inputs b and c, while "--batch --name N b c" gives the same inputs with the script N.
    if (options.ScriptName.empty() && !positional.empty()) {
        options.ScriptFile = positional.front();
        positional.erase(positional.begin());
    }
    if (options.Batch) {
        options.Inputs = positional;
        // Checks only that an input or a list was named. Patterns are still unexpanded here and
        // the lists unread, so the batch may yet turn out empty.
        if (options.Inputs.empty() && options.InputLists.empty())
            throw EVesquinError("a batch needs input files after the script");
    } else if (!positional.empty()) {
        // Outside a batch one word at most can be used, and it was taken above if no name was
        // given. What is left is therefore a second script file or a file beside --name.
        throw EVesquinError(options.ScriptName.empty()
                                ? "more than one script file"
                                : "give a script file or --name NAME, not both");
    }
    if (options.ScriptFile.empty() && options.ScriptName.empty())
        throw EVesquinError("no script given");
    if (!options.ScriptFile.empty() && !options.ScriptName.empty())
        throw EVesquinError("give a script file or --name NAME, not both");
    if (options.Follow && options.InputFile.empty())
        throw EVesquinError("--follow needs the file or folder to follow (--input)");
    // 0 stands for an interval that was not given, which works because the smallest accepted value
    // is 0.05.
    if (options.IntervalSeconds > 0 && !options.Follow)
        throw EVesquinError("--interval needs --follow");
    return options;
}

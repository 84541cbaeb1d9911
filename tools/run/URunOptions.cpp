#include "tools/run/URunOptions.h"

#include "core/UError.h"
#include "core/UFileUtils.h"
#include "core/UNumberText.h"

const char* const RunUsage =
    "usage: vesquin-run [--home DIR] [--input FILE] [--save-results FILE] SCRIPTFILE\n"
    "       vesquin-run [--home DIR] [--input FILE] [--save-results FILE] --name NAME\n"
    "Runs a Vesquin script without windows. Output lines go to standard output, messages and\n"
    "the farewell text to standard error. Exit status: 0 when the script ended normally or was\n"
    "stopped, 1 after an error, 2 for a usage error. Ctrl-C stops the script after its current\n"
    "line, ending a program it runs, and saves its output; pressing it again does not end\n"
    "vesquin-run sooner.\n"
    "--save-results FILE writes every data slot of the run into the NeXus/HDF5 result file\n"
    "FILE at its end (also after an error); a run without data, or a failed save, exits 1.\n"
    "       vesquin-run [--home DIR] --follow [--interval SECONDS] --input FILE|FOLDER SCRIPT\n"
    "follows a measurement while it is written: the script runs once per interval (default\n"
    "RefreshSeconds of [Follow] in Vesquin.ini, 1 s), its LOAD sorting only what was appended\n"
    "since, so that what it prints shows the measurement so far. It ends after the run that\n"
    "finds the file complete; a FOLDER is followed by its newest .vqd file, the next newer one\n"
    "taken up when that is complete, until Ctrl-C. Alarms go to standard error.\n";

TRunOptions ParseRunOptions(const std::vector<std::string>& Arguments) {
    TRunOptions options;
    auto value = [&](size_t& i) -> const std::string& {
        if (i + 1 >= Arguments.size()) throw EVesquinError(Arguments[i] + " needs a value");
        return Arguments[++i];
    };
    for (size_t i = 0; i < Arguments.size(); ++i) {
        const std::string& argument = Arguments[i];
        if (argument == "--help" || argument == "-h") {
            options.Help = true;
        } else if (argument == "--home") {
            options.Home = value(i);
        } else if (argument == "--input") {
            // Absolute, as the main window's fields are: the folder must not depend on where
            // the script happens to be when it uses it.
            const std::string& file = value(i);
            options.InputFile = file.empty() ? file : JoinFolderAndName("", file);
        } else if (argument == "--save-results") {
            const std::string& file = value(i);
            if (file.empty()) throw EVesquinError("--save-results needs a file name");
            options.ResultsFile = JoinFolderAndName("", file);
        } else if (argument == "--follow") {
            options.Follow = true;
        } else if (argument == "--interval") {
            const std::string& text = value(i);
            if (!TryStrToFloat(text, options.IntervalSeconds) ||
                !(options.IntervalSeconds >= 0.05) || options.IntervalSeconds > 3600)
                throw EVesquinError("--interval needs seconds from 0.05 to 3600, not " + text);
        } else if (argument == "--name") {
            options.ScriptName = value(i);
        } else if (argument.size() > 1 && argument[0] == '-') {
            throw EVesquinError("unknown option " + argument);
        } else if (!options.ScriptFile.empty()) {
            throw EVesquinError("more than one script file");
        } else {
            options.ScriptFile = argument;
        }
    }
    if (options.Help) return options;
    if (options.ScriptFile.empty() && options.ScriptName.empty())
        throw EVesquinError("no script given");
    if (!options.ScriptFile.empty() && !options.ScriptName.empty())
        throw EVesquinError("give a script file or --name NAME, not both");
    if (options.Follow && options.InputFile.empty())
        throw EVesquinError("--follow needs the file or folder to follow (--input)");
    if (options.IntervalSeconds > 0 && !options.Follow)
        throw EVesquinError("--interval needs --follow");
    return options;
}

#pragma once
// The command line of vesquin-run.

#include "tools/run/USlurm.h"

#include <string>
#include <vector>

struct TRunOptions {
    std::string Home;        // --home DIR: the program folder
    std::string InputFile;   // --input FILE, made absolute: the main window's input fields
    std::string ScriptFile;  // a text file holding the script
    std::string ScriptName;  // --name NAME: a script of the program folder's script.dat
    std::string ResultsFile; // --save-results FILE: every data slot saved at the end
    unsigned Threads = 0;    // --threads N: loads sort on at most N threads; 0: no ceiling
    std::string LoadReport;  // --load-report FILE: what the run loaded, for a batch
    bool Strict = false;     // --strict: a line that does nothing is an error
    bool Help = false;

    // --batch: the script once per input file, then the sum of their result files.
    bool Batch = false;
    std::vector<std::string> Inputs;     // the arguments after the script
    std::vector<std::string> InputLists; // --inputs-from FILE
    std::string BatchFolder;             // --batch-folder DIR, absolute; else the working folder
    bool RetryFailed = false;
    bool AllowSameIdentifier = false; // --allow-same-identifier, for the merge
    bool Slurm = false;
    TSlurmOptions SlurmOptions;
    // What the job scripts of a Slurm batch run: an array task, the merge.
    std::string BatchTaskFolder;
    int BatchTaskSubmission = 0;
    std::string BatchMergeFolder;
    // --follow: the script runs again once per interval while the input file grows, its LOAD
    // reading only what was appended; --interval SECONDS sets the interval (0: the settings').
    bool Follow = false;
    double IntervalSeconds = 0;
};

extern const char* const RunUsage;

// Fails with an EVesquinError saying what is wrong with the arguments.
TRunOptions ParseRunOptions(const std::vector<std::string>& Arguments);

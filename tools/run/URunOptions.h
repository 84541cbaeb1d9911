#pragma once
// The command line of vesquin-run.

#include <string>
#include <vector>

struct TRunOptions {
    std::string Home;        // --home DIR: the program folder
    std::string InputFile;   // --input FILE, made absolute: the main window's input fields
    std::string ScriptFile;  // a text file holding the script
    std::string ScriptName;  // --name NAME: a script of the program folder's script.dat
    std::string ResultsFile; // --save-results FILE: every data slot saved at the end
    bool Help = false;
    // --follow: the script runs again once per interval while the input file grows, its LOAD
    // reading only what was appended; --interval SECONDS sets the interval (0: the settings').
    bool Follow = false;
    double IntervalSeconds = 0;
};

extern const char* const RunUsage;

// Fails with an EVesquinError saying what is wrong with the arguments.
TRunOptions ParseRunOptions(const std::vector<std::string>& Arguments);

#pragma once
// The output table of the current run as the workspace shows it: every line a script appends to
// its output table (PRINTLN), kept from the run's first line until the next run begins, also
// when the script names no output file and the lines would otherwise be seen nowhere.

#include "core/UTypes.h"

#include <string>
#include <vector>

class TScriptOutput {
public:
    // A run of the script Name began at Start: the table is emptied.
    void StartRun(const std::string& Name, TDateTime Start);
    void AddLine(const std::string& Line) { FLines.push_back(Line); }
    const std::vector<std::string>& Lines() const { return FLines; }
    bool Started() const { return FStarted; }

    // "Output of Load (run started 14:03:07): 12 lines", or what to do for one.
    std::string Caption() const;
    // The lines as one text, each ended by a line feed, for the clipboard.
    std::string Text() const;
    // Writes the lines, each ended by CR LF as output tables are, to a temporary file beside
    // FileName that then replaces it.
    void Save(const std::string& FileName) const;

private:
    bool FStarted = false;
    std::string FName;
    TDateTime FStart = 0;
    std::vector<std::string> FLines;
};

/*
 * Collects the printed lines of one run in memory and renders them as a caption, as clipboard text
 * or as a file. Lines added before the first StartRun are kept, but the caption does not count
 * them and StartRun discards them.
 */
#include "ui/main/UScriptOutput.h"

#include "core/UDateTime.h"
#include "core/UFileUtils.h"
#include "core/UNumberText.h"

#include <cstdio>

void TScriptOutput::StartRun(const std::string& Name, TDateTime Start) {
    FStarted = true;
    FName = Name;
    FStart = Start;
    FLines.clear();
}

std::string TScriptOutput::Caption() const {
    if (!FStarted) return "Output: the lines a running script prints appear here";
    TDateTimeParts start;
    std::string when;
    // A start time that does not decode leaves the bracketed part out of the caption.
    if (TryDecodeDateTime(FStart, start)) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", start.Hour, start.Minute,
                      start.Second);
        when = std::string(" (run started ") + buffer + ")";
    }
    const std::string script = FName.empty() ? std::string() : " of " + FName;
    const size_t count = FLines.size();
    return "Output" + script + when + ": " + IntToStr(static_cast<int64_t>(count)) +
           (count == 1 ? " line" : " lines");
}

std::string TScriptOutput::Text() const {
    std::string text;
    for (const std::string& line : FLines) text += line + "\n";
    return text;
}

void TScriptOutput::Save(const std::string& FileName) const {
    std::string text;
    // The whole text is built first, so that the file is replaced in a single call.
    for (const std::string& line : FLines) text += line + "\r\n";
    WriteFileAtomically(FileName, text);
}

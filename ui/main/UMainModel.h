#pragma once
// What the main window does that needs no window: the tick counter and its one-shot requests,
// the operator message list with its blinking, the input-file stepping, the status texts and
// the day rollover of the logbook. The window shows it and forwards clicks and timer ticks.

#include "core/UTypes.h"

#include <string>
#include <vector>

// Tick counts of the main window's 50 ms timer.
constexpr int StatusTicks = 5;          // 250 ms: status update
constexpr int BlinkTicks = 480;         // 24 s: a new message flashes this long
constexpr int RepaintTicks = 520;       // 26 s: the list is repainted this long after an addition
constexpr int LabBookDelayTicks = 4800; // 4 min after the last change the lab book is logged
constexpr int CommandLineLoadTicks = 2;
constexpr int StepLoadTicks = 12;
constexpr int NotBlinking = -520;
constexpr int ClickedMessage = -480;

struct TOperatorMessage {
    std::string Text;
    int Value = NotBlinking; // tick at which it was added when it blinks
};

// The running script as the status texts show it.
struct TRunningScriptStatus {
    bool Running = false;
    std::string Name;
    int ActLine = 0; // index from 0
    double Seconds = 0;
    std::string FileName;
    std::string CurrentLine;
};

struct TStatusTexts {
    std::string Panel0; // " " + date and time
    std::string Panel2; // script name (line): seconds s, or "Not scripting"
    std::string Panel3; // the running script's event data file
    std::string Hint;   // the status bar's tool tip
    std::string Title;  // the application title
};

class TMainModel {
public:
    int Ticks() const { return FTicks; }
    // Advances the counter; true when this tick updates the status (every 250 ms).
    bool Tick();

    // The operator message list, newest first.
    const std::vector<TOperatorMessage>& Messages() const { return FMessages; }
    // Adds Msg with CR LF pairs and then tabs each made one blank; returns the text listed.
    std::string AddMessage(const std::string& Msg, bool Blink);
    void ClickMessage(size_t Index);
    void DeleteLastMessage();
    void DeleteAllMessages();
    // True while item Index is painted yellow at the current tick.
    bool Highlighted(size_t Index) const;
    // True while a recent blinking message needs the list repainted.
    bool BlinkingNow() const;

    // One-shot requests: due on exactly the tick they name.
    void RequestLoad(int AfterTicks) { FRequestLoad = FTicks + AfterTicks; }
    void RequestLabBookSave() { FRequestLogSave = FTicks + LabBookDelayTicks; }
    bool LoadDue() const { return FRequestLoad == FTicks; }
    bool LabBookSaveDue() const { return FRequestLogSave == FTicks; }
    bool LoadPending() const { return FRequestLoad > FTicks; }

    // The texts of the status bar; NowText is the date and time in the user's format.
    static TStatusTexts StatusTexts(const std::string& NowText, const TRunningScriptStatus& Script,
                                    bool Messaging, bool CountdownToTerminate);

    // Day rollover: the day whose logbook is wanted at Now, 0 while none has been opened.
    TDateTime Today() const { return FToday; }
    // True when Now falls on another day than the open logbook's (or none is open yet, or the
    // last opening failed and is to be retried).
    bool DayChangeDue(TDateTime Now) const;
    // Records the outcome of opening the logbook of Day; returns the message to list once when
    // it failed ("" otherwise, and after the first failure of that day).
    std::string LogbookOpened(TDateTime Day, bool Opened, const std::string& Error);
    // True the first time a logbook of this run is opened (the "Program start" entry).
    bool FirstLogbook() const { return FLogbookOpenings == 1; }

private:
    int FTicks = 0;
    int FMessageLastAdd = NotBlinking;
    int FRequestLoad = -1;
    int FRequestLogSave = -1;
    std::vector<TOperatorMessage> FMessages;
    TDateTime FToday = 0;
    bool FLogbookMissing = false;
    TDateTime FReportedFailureDay = 0;
    int FLogbookOpenings = 0;
};

// The input-file stepping: Names are the files of the input folder; those ending in "vqd"
// (letter case ignored) are ordered without regard to case, Current is found in them ignoring
// case and the name Direction steps away is returned, wrapping around; the first name when
// Current is not among them; "" when there is none.
std::string StepInputFile(std::vector<std::string> Names, const std::string& Current,
                          int Direction);

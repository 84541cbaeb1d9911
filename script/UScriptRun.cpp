// Running a script: the start checks, the loop over the lines with pause and stop requests,
// the periodic saving of the output table, the farewell text and the clean-up.

#include "backend/ULogbook.h"
#include "backend/USettings.h"
#include "core/UCoincidence.h"
#include "core/UDateTime.h"
#include "core/UError.h"
#include "core/ULoggedDialog.h"
#include "core/UServices.h"
#include "core/UText.h"
#include "script/UDiskSpace.h"
#include "script/UFollowedLoads.h"
#include "script/UScript.h"
#include "script/UScriptHost.h"

#include <exception>
#include <new>
#include <stdexcept>

namespace {

constexpr TDateTime OutputSaveInterval = 10.0 / 86400.0;
// How long a single line may compute before the window messages are processed.
constexpr std::chrono::milliseconds PumpInterval{50};

// Ends a line that an immediate stop interrupted; the run then ends as after the line.
struct TImmediateStop {};

// A failure in the program's own words: the text of a library's exception (std::bad_alloc)
// tells a user nothing.
std::string FailureMessage(const std::exception& Failure) {
    if (dynamic_cast<const EVesquinError*>(&Failure)) return Failure.what();
    if (dynamic_cast<const std::bad_alloc*>(&Failure) ||
        dynamic_cast<const std::length_error*>(&Failure))
        return "Not enough memory";
    return "Internal error";
}

} // namespace

void TScript::RunScript() {
    TScriptHost& host = ScriptHost();
    if (RunningScript()) {
        LoggedMessageDlg("Another script running. Cannot start.", TMsgDlgType::Error, mbOK, false,
                         mrOk);
        return;
    }
    SetRunningScript(this);
    FRunLines = FLines;
    std::exception_ptr error;
    try {
        // A followed measurement refreshes every second: one warning of a full disk is enough.
        if (LogStart()) CheckMeasure(host);
        host.SetTOFMode(true);
        host.HidePauseWindow();
        PrepareRun();
        CollectLabels();
        FGoodBye = "Normal termination.";
        try {
            RunLines(host);
        } catch (const TImmediateStop&) {
            FinishOutput();
        }
    } catch (const std::exception& failure) {
        FGoodBye = "Error: " + FailureMessage(failure);
        // The window that started the run shows the same words as the farewell.
        error = dynamic_cast<const EVesquinError*>(&failure)
                    ? std::current_exception()
                    : std::make_exception_ptr(EVesquinError(FailureMessage(failure)));
    } catch (...) {
        FGoodBye = "Error: unknown failure";
        error = std::current_exception();
    }
    if (error) {
        // A table that could not be saved either is said as well: the error alone would let
        // the user believe the results printed so far are on disk.
        const std::string lost = SaveOutputAfterError();
        if (!lost.empty()) {
            FGoodBye += ". Output table not saved: " + lost;
            error = std::make_exception_ptr(EVesquinError(FGoodBye.substr(7)));
        }
    } else if (FStopRequested)
        FGoodBye = "Stop requested.";
    else if (FTerminateRequested)
        FGoodBye = "Immediate stop requested.";
    try {
        host.RunEnding(*this);
    } catch (...) {
        // A host's failure to keep the results is its own to report.
    }
    CleanUp();
    SetRunningScript(nullptr);
    host.SetCurrentLine("");
    host.ScriptFinished(*this, FGoodBye);
    if (error) std::rethrow_exception(error);
}

// The runs of a script that refresh what it follows are one analysis: logged at the first.
bool TScript::LogStart() const {
    const std::string text = Name() + "\r\n" + JoinLines(FRunLines);
    if (TFollowedLoads* followed = ScriptHost().FollowedLoads())
        if (!followed->FirstRun(text)) return false;
    if (GLogbook) GLogbook->LogText(text, ltScriptStart);
    return true;
}

// A script that measures is announced to the notification centre and warns when the sample
// folder's file system runs out of space.
void TScript::CheckMeasure(TScriptHost& Host) {
    if (UpperCase(JoinLines(FRunLines)).find("MEASURE") == std::string::npos) return;
    if (!Host.DefaultScript(*this)) Host.MustNotify();
    if (!GSettings) return;
    const std::string warning = DiskSpaceWarning(QueryDiskSpace(GSettings->SampleFolder()));
    if (!warning.empty()) LoggedMessageDlg(warning, TMsgDlgType::Error, mbOK, false, mrOk);
}

void TScript::PrepareRun() {
    PrepareNameTable();
    FActLine = 0;
    FStartTime = Now();
    FLastPump = std::chrono::steady_clock::now();
    FPauseRequested = FStopRequested = FTerminateRequested = false;
    FOutputSaveFailed = false;
    FLinesWithoutEffect.clear();
    NoiseIter = 1;
    FProcessor.reset();
}

void TScript::RunLines(TScriptHost& Host) {
    TDateTime nextSave = Now() + OutputSaveInterval;
    const int count = static_cast<int>(FRunLines.size());
    while (FActLine < count && !FStopRequested && !FTerminateRequested) {
        const std::string& line = FRunLines[FActLine];
        if (!line.empty()) {
            try {
                const size_t outputLines = FOutputList.size();
                ExecuteLine(line);
                if (FOutputList.size() != outputLines && !FOutputName.empty() && Now() > nextSave) {
                    SaveOutput();
                    nextSave = Now() + OutputSaveInterval;
                }
            } catch (const EScriptError&) {
                throw;
            } catch (const std::exception& failure) {
                // File, engine and conversion errors do not know the line; it is added here.
                Fail(FailureMessage(failure));
            }
        }
        ++FActLine;
        if (FPauseRequested && FActLine < count) Pause(Host);
        ProcessMessages();
    }
    FinishOutput();
}

void TScript::FinishOutput() {
    if (FOutputName.empty()) return;
    if (!FOutputNext.empty()) EndOutputLine();
    SaveOutput();
}

void TScript::KeepResponsive() {
    if (!Locked()) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - FLastPump < PumpInterval) return;
    FLastPump = now;
    ProcessMessages();
    EndLineIfTerminated();
}

void TScript::EndLineIfTerminated() const {
    if (FTerminateRequested) throw TImmediateStop();
}

void TScript::Pause(TScriptHost& Host) {
    Host.ShowPauseWindow();
    while (Host.PauseWindowVisible() && !FStopRequested && !FTerminateRequested) WaitForMessage();
    Host.HidePauseWindow();
    FPauseRequested = false;
}

// Whatever was printed before an error is results the user needs: it is written as at a
// normal end. A failure here must not hide the error that ended the run; it is told beside it.
std::string TScript::SaveOutputAfterError() noexcept {
    const bool failedBefore = FOutputSaveFailed;
    try {
        FinishOutput();
    } catch (const std::exception& failure) {
        if (!failedBefore) return FailureMessage(failure);
    } catch (...) {
        if (!failedBefore) return "unknown failure";
    }
    return {};
}

void TScript::CleanUp() noexcept {
    FROIs.clear();
    FsROIs.clear();
    FOutputList.clear();
    FOutputName.clear();
    FOutputNext.clear();
    CallStack = {};
    CallStackPointer = -1;
    FProcessor.reset();
    FCoincBuf.clear();
    FResultsBuf.clear();
    FSlotRecords.clear();
    FInversions.clear();
    FLabels.clear();
    FCallWords.clear();
    FEvaluateDepth = 0;
    FFileName.clear();
    FRunLines.clear();
    FFollowed.reset();
    ResetNameTable();
}

// Environment commands: instrument commands without effect, the window fields, the big
// text, notification messages, time and waiting, running programs.

#include "backend/UIniFile.h"
#include "backend/USettings.h"
#include "backend/USettingsFile.h"
#include "core/UDateTime.h"
#include "core/UError.h"
#include "core/UNumberText.h"
#include "core/UServices.h"
#include "core/UText.h"
#include "script/UProcess.h"
#include "script/UScript.h"
#include "script/UScriptHost.h"

#include <algorithm>
#include <chrono>
#include <cmath>

struct TEnvironmentCommands {
    // Handles window messages until Done says so or an immediate stop is requested. A wait for
    // a message returns at least every 50 ms (the main window's timer), so the end and the stop
    // request are noticed within one tick.
    template <class TDone> static void WaitUntil(TScript& Script, TDone Done) {
        while (!Done() && !Script.FTerminateRequested) WaitForMessage();
    }

    static std::string ScanField(TScanField Field) { return ScriptHost().ScanField(Field); }

    // The most output SHELLEXEC collects: "ShellExecMaxOutput" of the settings store's section,
    // in bytes, read at each call so that a change made meanwhile counts. A missing, unreadable
    // or non-positive value is the default.
    static size_t ShellExecMaxOutput() {
        constexpr int64_t Default = int64_t{64} << 20;
        if (!GSettings) return Default;
        int64_t limit = 0;
        try {
            const TMemIniFile ini(GSettings->IniFileName());
            if (!TryStrToInt64(ini.ReadString(SettingsSection, "ShellExecMaxOutput", ""), limit))
                limit = 0;
        } catch (const EVesquinError&) {
            limit = 0;
        }
        return static_cast<size_t>(limit > 0 ? limit : Default);
    }
};

// ---------------------------------------------------------------------------------------------
// Instrument control that this program does not do: accepted, parameters untouched.

std::string TScript::SetE(TParams&) {
    return CommandWord();
}
std::string TScript::Measure(TParams&) {
    return CommandWord();
}
std::string TScript::ChannelCount(TParams&) {
    return CommandWord();
}
std::string TScript::ChannelFreq(TParams&) {
    return CommandWord();
}
std::string TScript::EPICSParam(TParams&) {
    return CommandWord();
}
std::string TScript::EPICSParamFloat(TParams&) {
    return CommandWord();
}
std::string TScript::SetEPICS(TParams&) {
    return CommandWord();
}

std::string TScript::SetVoltageSet(TParams&) {
    // The message names its line in a wording of its own.
    throw EScriptError("SetVoltageSet support ended. Line " + IntToStr(FActLine + 1));
}

// ---------------------------------------------------------------------------------------------
// Reading the windows

// The instrument panel these name is not part of the main window: the host answers "".
std::string TScript::CurrSample(TParams&) {
    return ScriptHost().SampleName();
}
std::string TScript::CurrOutFile(TParams&) {
    return ScriptHost().OutputFileName();
}
std::string TScript::CurrIntTime(TParams&) {
    return ScriptHost().IntegrationTime();
}
std::string TScript::CurrSetE(TParams&) {
    return ScriptHost().PhotonEnergy();
}

std::string TScript::CurrFullSample(TParams&) {
    if (!GSettings) Fail("No settings store for the sample folder");
    return GSettings->SampleFolder();
}

std::string TScript::CurrScanOut(TParams&) {
    return TEnvironmentCommands::ScanField(TScanField::Out);
}
std::string TScript::CurrScanStart(TParams&) {
    return TEnvironmentCommands::ScanField(TScanField::Start);
}
std::string TScript::CurrScanStep(TParams&) {
    return TEnvironmentCommands::ScanField(TScanField::Step);
}
std::string TScript::CurrScanStop(TParams&) {
    return TEnvironmentCommands::ScanField(TScanField::Stop);
}
std::string TScript::CurrScanIntTime(TParams&) {
    return TEnvironmentCommands::ScanField(TScanField::IntTime);
}

// ---------------------------------------------------------------------------------------------
// Showing things

std::string TScript::PrintEPICSFixed(TParams& Params) {
    CheckParams(Params, 1);
    ScriptHost().SetBigText(FloatToStrFixed(StrToFloat(Params[0]), 8, 3));
    return CommandWord();
}

std::string TScript::PrintEPICSFixedStr(TParams& Params) {
    CheckParams(Params, 1);
    ScriptHost().SetBigText(Params[0]);
    return CommandWord();
}

std::string TScript::SwtichEPICSLabels(TParams& Params) {
    CheckParams(Params, 2);
    const int first = StrToInt(Params[0]);
    const int second = StrToInt(Params[1]);
    ScriptHost().SwitchCountLabels(first, second);
    return CommandWord();
}

std::string TScript::FillLoadedParams(TParams& Params) {
    const int slot = SlotParam(Params, 0);
    ScriptHost().FillParams(FResultsBuf[slot]);
    return {};
}

// ---------------------------------------------------------------------------------------------
// Messages

std::string TScript::SendMessage(TParams& Params) {
    CheckParams(Params, 1);
    ScriptHost().EventMessage(ScriptMessageKind, Params[0]);
    return CommandWord();
}

std::string TScript::AlarmMessaging(TParams& Params) {
    CheckParams(Params, 1);
    ScriptHost().SetAlarmMessaging(IsTrue(Params[0]));
    return CommandWord();
}

// ---------------------------------------------------------------------------------------------
// Time

std::string TScript::ScriptTime(TParams&) {
    return FloatToStrFixed((Now() - FStartTime) * 86400.0, 8, 2);
}

// Measured on the monotonic clock: setting the wall clock does not stretch or cut a SLEEP.
std::string TScript::Sleep(TParams& Params) {
    CheckParams(Params, 1);
    using TClock = std::chrono::steady_clock;
    // A century is "until stopped"; the limit keeps the end moment representable.
    const double seconds = std::min(StrToFloat(Params[0]), 100.0 * 365 * 86400);
    const TClock::time_point end =
        TClock::now() + std::chrono::duration_cast<TClock::duration>(
                            std::chrono::duration<double>(std::max(seconds, 0.0)));
    TEnvironmentCommands::WaitUntil(*this, [&] { return TClock::now() >= end; });
    return CommandWord();
}

// The moment is "YYYY-MM-DD hh:mm[:ss[.zzz]]" (a "T" may stand for the blank, which a script
// line otherwise loses unless it is quoted), a date alone (midnight), or a time of day alone
// (today). A moment in the past returns at once.
std::string TScript::WaitTil(TParams& Params) {
    CheckParams(Params, 1);
    TDateTime moment = 0;
    if (!TryStrToDateTime(Params[0], moment)) {
        TDateTime time = 0;
        if (!TryStrToTime(Params[0], time))
            throw EVesquinError("'" + Params[0] + "' is not a valid date and time");
        moment = std::floor(Now()) + time;
    }
    TEnvironmentCommands::WaitUntil(*this, [&] { return Now() >= moment; });
    return CommandWord();
}

// ---------------------------------------------------------------------------------------------
// Programs

// Running the command is this command's whole purpose; no shell is involved, so the text is a
// program and its arguments, never a shell script.
std::string TScript::ShellExec(TParams& Params) {
    CheckParams(Params, 1);
    // A stop of either kind must not wait for a program that may never end: it is ended, and an
    // immediate stop leaves the line unfinished.
    // The output is held in memory, and a program may write without end (yes): beyond the
    // limit the program is ended and the line fails.
    const size_t limit = TEnvironmentCommands::ShellExecMaxOutput();
    const TProcessOutput output = RunProcess(
        Params[0], [] { ProcessMessages(); }, 100,
        [this] { return FStopRequested || FTerminateRequested; }, limit);
    if (output.Stopped) EndLineIfTerminated();
    if (output.OutputLimitReached)
        Fail("Output of \"" + Params[0] + "\" exceeds the limit of " +
             IntToStr(static_cast<int64_t>(limit)) + " bytes (ShellExecMaxOutput in [Settings])");
    // The program's bytes become the program's text (UTF-8; anything else is replaced).
    return Utf16ToUtf8(Utf8ToUtf16(output.Text));
}

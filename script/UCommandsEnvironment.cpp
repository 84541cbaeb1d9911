// Environment commands: instrument commands without effect, the window fields, the big
// text, notification messages, time and waiting, running programs.

#include "core/UDateTime.h"
#include "core/UNumberText.h"
#include "script/UScript.h"

std::string TScript::ScriptTime(TParams&) {
    return FloatToStrFixed((Now() - FStartTime) * 86400.0, 8, 2);
}

// Commands of this family that are still to come.
std::string TScript::SetE(TParams&) {
    NotYetAvailable("SETE");
}
std::string TScript::Measure(TParams&) {
    NotYetAvailable("MEASURE");
}
std::string TScript::CurrSample(TParams&) {
    NotYetAvailable("CURRSAMPLE");
}
std::string TScript::CurrOutFile(TParams&) {
    NotYetAvailable("CURROUTFILE");
}
std::string TScript::CurrIntTime(TParams&) {
    NotYetAvailable("CURRINTTIME");
}
std::string TScript::CurrSetE(TParams&) {
    NotYetAvailable("CURRSETE");
}
std::string TScript::ChannelCount(TParams&) {
    NotYetAvailable("CHANNELCOUNT");
}
std::string TScript::PrintEPICSFixed(TParams&) {
    NotYetAvailable("PRINTEPICSFIXED");
}
std::string TScript::Sleep(TParams&) {
    NotYetAvailable("SLEEP");
}
std::string TScript::FillLoadedParams(TParams&) {
    NotYetAvailable("FILLLOADEDPARAMS");
}
std::string TScript::EPICSParam(TParams&) {
    NotYetAvailable("EPICS");
}
std::string TScript::EPICSParamFloat(TParams&) {
    NotYetAvailable("EPICSFLOAT");
}
std::string TScript::CurrScanOut(TParams&) {
    NotYetAvailable("CURRSCANOUT");
}
std::string TScript::CurrScanStart(TParams&) {
    NotYetAvailable("CURRSCANSTART");
}
std::string TScript::CurrScanStep(TParams&) {
    NotYetAvailable("CURRSCANSTEP");
}
std::string TScript::CurrScanStop(TParams&) {
    NotYetAvailable("CURRSCANSTOP");
}
std::string TScript::CurrScanIntTime(TParams&) {
    NotYetAvailable("CURRSCANINTTIME");
}
std::string TScript::ChannelFreq(TParams&) {
    NotYetAvailable("CHANNELFREQ");
}
std::string TScript::CurrFullSample(TParams&) {
    NotYetAvailable("CURRFULLSAMPLE");
}
std::string TScript::SendMessage(TParams&) {
    NotYetAvailable("SENDMESSAGE");
}
std::string TScript::SetVoltageSet(TParams&) {
    NotYetAvailable("SETVOLTAGESET");
}
std::string TScript::AlarmMessaging(TParams&) {
    NotYetAvailable("ALARMMESSAGING");
}
std::string TScript::SetEPICS(TParams&) {
    NotYetAvailable("SETEPICS");
}
std::string TScript::ShellExec(TParams&) {
    NotYetAvailable("SHELLEXEC");
}
std::string TScript::PrintEPICSFixedStr(TParams&) {
    NotYetAvailable("PRINTEPICSFIXEDSTR");
}
std::string TScript::SwtichEPICSLabels(TParams&) {
    NotYetAvailable("SWITCHEPICSLABELS");
}
std::string TScript::WaitTil(TParams&) {
    NotYetAvailable("WAITTIL");
}

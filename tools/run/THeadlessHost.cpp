/*
 * Hosts a script without windows: text goes to two streams, while the plotted TOF and the series
 * stay in memory. A stop takes two steps: the signal handler only sets a flag, and the next
 * ProcessMessages or HandleMessage call turns it into a terminate request on the running script.
 * CatchStopSignals has to run first for this to work.
 */
#include "tools/run/THeadlessHost.h"

#include "script/UScript.h"
#include "script/UScriptDatabase.h"

#include <csignal>
#include <ctime>
#include <ostream>

namespace {

volatile std::sig_atomic_t GStopSignal = 0;

extern "C" void OnStopSignal(int) {
    GStopSignal = 1;
}

// What a window timer tick is to the desktop program: the longest a wait goes unchecked.
constexpr long TickNanoseconds = 50'000'000;

// Nothing clears the flag, so a signal that arrives before a script runs is kept until a call
// finds one running.
void PassOnStopSignal() {
    if (!GStopSignal) return;
    if (TScript* running = TScript::RunningScript()) running->SetTerminateRequested(true);
}

} // namespace

THeadlessHost::THeadlessHost(std::ostream& Out, std::ostream& Err) : FOut(Out), FErr(Err) {}

void THeadlessHost::CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND; // no SA_RESTART: a signal cuts a wait short
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool THeadlessHost::DefaultScript(const TScript& Script) {
    return FDatabase && FDatabase->DefaultScript(&Script);
}

void THeadlessHost::SetTOFMode(bool TOFMode) {
    FTOFMode = TOFMode;
    if (TOFMode) FSeries.clear(); // the series made by scripts go with the 2D-plot mode
}

void THeadlessHost::PlotISeries(const TTOF& TOF, double, double) {
    FPlottedTOF = TOF;
}

int THeadlessHost::GetNewSeries(const std::string& Title) {
    // Leaving TOF mode keeps the series: with two present, the new one gets index 2. Entering it
    // empties the list, so numbering restarts at 0.
    SetTOFMode(false);
    FSeries.push_back({Title, {}});
    return static_cast<int>(FSeries.size()) - 1;
}

void THeadlessHost::AddSeriesPoint(int Series, double X, double Y) {
    // at() throws std::out_of_range for an index GetNewSeries did not hand out.
    FSeries.at(Series).Points.emplace_back(X, Y);
}

void THeadlessHost::EventMessage(int, const std::string& Text) {
    FErr << Text << std::endl;
}

void THeadlessHost::ProcessMessages() {
    PassOnStopSignal();
}

void THeadlessHost::HandleMessage() {
    if (!GStopSignal) {
        const timespec tick{0, TickNanoseconds};
        nanosleep(&tick, nullptr); // a signal ends it early
    }
    PassOnStopSignal();
}

int THeadlessHost::MessageDlg(const std::string& Msg, TMsgDlgType, TMsgDlgButtons,
                              int DefaultResult) {
    FErr << Msg << std::endl;
    return DefaultResult;
}

void THeadlessHost::OutputLineAdded(const std::string& Line) {
    FOut << Line << std::endl;
}

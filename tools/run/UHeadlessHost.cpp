/*
 * Answers the calls a script makes to its host when there are no windows: text goes to the two
 * streams given at construction, while chart series and images stay in memory until SavePicture
 * draws them. A stop travels in two steps. The signal handler only sets a flag, and the Pump and
 * Wait services later hand it to the running script from ordinary code. CatchStopSignals must have
 * been called for that flag to be set, and SetResultsFile before a run ends for RunEnding to write
 * a file.
 */
#include "tools/run/UHeadlessHost.h"

#include "backend/UResultFile.h"
#include "core/UEventFile.h"
#include "core/UNumberText.h"
#include "core/UServices.h"
#include "script/UScript.h"
#include "script/UScriptDatabase.h"
#include "ui/picture/UPictureWriter.h"

#include <algorithm>
#include <chrono>
#include <QGuiApplication>
#include <cmath>
#include <csignal>
#include <ctime>
#include <ostream>
#include <unistd.h>

namespace {

// Of this type because a signal handler may write it safely between two instructions of the
// program. It is never set back to 0, so a stop holds for the rest of the process.
volatile std::sig_atomic_t GStopSignal = 0;

// Every signal asks for the stop; none ends the program before the run has saved its output
// and ended the programs it started. A repeated one is answered, so that the user knows the
// stop is under way.
extern "C" void OnStopSignal(int) {
    if (GStopSignal) {
        // write() may be called in a signal handler, a stream may not. The size less 1 leaves out
        // the closing null byte.
        static const char note[] = "vesquin-run: stopping; the output is saved first\n";
        const ssize_t ignored = write(STDERR_FILENO, note, sizeof note - 1);
        (void)ignored;
    }
    GStopSignal = 1;
}

// What a window timer tick is to the desktop program: the longest a wait goes unchecked.
constexpr long TickNanoseconds = 50'000'000;

void PassOnStopSignal() {
    if (!GStopSignal) return;
    if (TScript* running = TScript::RunningScript()) running->SetTerminateRequested(true);
}

} // namespace

THeadlessHost::THeadlessHost(std::ostream& Out, std::ostream& Err) : FOut(Out), FErr(Err) {}

void THeadlessHost::ShowLoadProgress(std::ostream& Err) {
    if (!isatty(STDERR_FILENO)) return;
    // The closure keeps the last percentage shown, -1 for no line on screen, and holds Err by
    // reference, so the stream must outlive the installed callback.
    InstallLoadProgress([&Err, shown = -1](int64_t Done, int64_t Total) mutable {
        const int percent = LoadProgressPercent(Done, Total);
        if (percent < 0) {
            if (shown >= 0) Err << "\r\033[K" << std::flush;
            shown = -1;
            return;
        }
        if (percent == shown) return;
        shown = percent;
        Err << "\rLoading: " << percent << "% of "
            << FloatToStrFixed(static_cast<double>(Total) / 1e6, 15, 1) << " MB";
        if (LoadThreads() > 1) Err << " on " << LoadThreads() << " threads";
        Err << std::flush;
    });
}

void THeadlessHost::CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a signal cuts a wait short
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool THeadlessHost::StopRequested() {
    return GStopSignal != 0;
}

void THeadlessHost::WaitUnlessStopped(double Seconds) {
    // The end is fixed once on a clock that never jumps, so sleeps cut short or a changed system
    // time do not alter the total wait.
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(Seconds));
    while (!GStopSignal) {
        const auto left = end - std::chrono::steady_clock::now();
        if (left <= decltype(left)::zero()) return;
        // Sleeps in slices: 0.12 s becomes about 50, 50 and 20 ms. A signal that lands between the
        // check of the flag and the sleep is thus noticed at most one slice later.
        const auto nanoseconds = std::min<int64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(left).count(), TickNanoseconds);
        const timespec tick{0, static_cast<long>(nanoseconds)};
        nanosleep(&tick, nullptr); // a signal ends it early
    }
}

bool THeadlessHost::DefaultScript(const TScript& Script) {
    return FDatabase && FDatabase->DefaultScript(&Script);
}

void THeadlessHost::SetTOFMode(bool TOFMode) {
    FChart.SetTOFMode(TOFMode);
}

void THeadlessHost::PlotISeries(const TTOF& TOF, double TOFMin_us, double TOFConversion_us) {
    FChart.PlotISeries(TOF, TOFMin_us, TOFConversion_us);
}

int THeadlessHost::GetNewSeries(const std::string& Title) {
    return FChart.GetNewSeries(Title);
}

void THeadlessHost::AddSeriesPoint(int Series, double X, double Y) {
    FChart.AddXY(Series, X, Y);
}

void THeadlessHost::AddSeriesPointWithError(int Series, double X, double Y, double SigmaY) {
    FChart.AddXYWithError(Series, X, Y, SigmaY);
}

void THeadlessHost::EventMessage(int, const std::string& Text) {
    FErr << Text << std::endl;
}

TProgramServices THeadlessHost::Services() {
    TProgramServices services;
    services.Dialogs = [this](const std::string& Msg, TMsgDlgType, TMsgDlgButtons, int Default) {
        FErr << Msg << std::endl;
        return Default;
    };
    // Dialogs are already on standard error; messages nobody was asked about go there too.
    services.Messages = [this](const std::string& Text, bool Blink) {
        // Text that comes without Blink is dropped.
        if (Blink) FErr << Text << std::endl;
    };
    services.Pump = [] { PassOnStopSignal(); };
    services.Wait = [] {
        // With a stop already asked for there is no sleep, so the script learns of it at once.
        if (!GStopSignal) {
            const timespec tick{0, TickNanoseconds};
            nanosleep(&tick, nullptr); // a signal ends it early
        }
        PassOnStopSignal();
    };
    return services;
}

void THeadlessHost::RunEnding(const TScript& Script) {
    if (FResultsFile.empty()) return;
    try {
        std::vector<std::string> skipped;
        // Skipped slots are named but do not count as a failed save as long as another slot has
        // data.
        const TResultFile results = Script.RunResults(&skipped);
        for (const std::string& slot : skipped)
            FErr << "Results of " << slot << " not saved: its load did not complete" << std::endl;
        if (results.Entries.empty()) {
            FResultsSaved = false;
            FErr << "No results saved: the script loaded no data" << std::endl;
            return;
        }
        WriteResultFile(FResultsFile, results);
    } catch (const std::exception& error) {
        // Nothing sets this back to true, so one failed save marks the host for its later runs
        // too. The exception ends here and does not reach the script's caller.
        FResultsSaved = false;
        FErr << "Results not saved: " << error.what() << std::endl;
    }
}

void THeadlessHost::OutputLineAdded(const std::string& Line) {
    FOut << Line << std::endl;
}

// Defined here because the header only declares QGuiApplication, and deleting FGui needs the whole
// type.
THeadlessHost::~THeadlessHost() = default;

void THeadlessHost::SavePicture(const std::string& FileName, int Source, int Width, int Height) {
    if (!FGui && !QGuiApplication::instance()) {
        // Fonts and painting need a GUI application; the offscreen platform needs no display.
        static int argc = 3;
        // Static, because QGuiApplication keeps using argc and argv for as long as it lives.
        static char name[] = "vesquin-run", option[] = "-platform", platform[] = "offscreen";
        static char* argv[] = {name, option, platform, nullptr};
        FGui = std::make_unique<QGuiApplication>(argc, argv);
    }
    if (Source == 0) {
        SaveTOFChartPicture(FileName, FChart, FollowedChartRanges(FChart), FChart.LogY(), Width,
                            Height);
        return;
    }
    // Refuses a window that was never given an image, one given a null image and one given an
    // empty image.
    const auto image = FImages.find(Source);
    if (image == FImages.end() || !image->second || image->second->empty())
        throw EVesquinError("Image window " + IntToStr(Source) + " shows no image to draw.");
    // The image is taken as square: 65536 points give a side of 256. Rounding keeps a root just
    // below the whole number from losing a row.
    const int side = static_cast<int>(std::lround(std::sqrt(double(image->second->size()))));
    TImageViewModel view(side);
    view.AssignImage(image->second);
    SaveImagePicture(FileName, view, "Image window " + IntToStr(Source), Width, Height);
}

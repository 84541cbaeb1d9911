// The desktop program's frame, clicked as a user would: start, placement, messages, the day's
// logbook, the lab book, loading and stepping, the workspace, closing during a script.

#include "backend/UEPICS.h"
#include "backend/ULogbook.h"
#include "backend/USettings.h"
#include "core/UDateTime.h"
#include "core/UFileUtils.h"
#include "core/UVqdWriter.h"
#include "core/tests/ServiceFakes.h"
#include "core/tests/TestSupport.h"
#include "script/UProgramContext.h"
#include "script/UScript.h"
#include "script/UScriptDatabase.h"
#include "ui/analysis/WLoadedParams.h"
#include "ui/analysis/WScan.h"
#include "ui/analysis/WTOF.h"
#include "ui/common/UQtDialogs.h"
#include "ui/main/WDesktopHost.h"
#include "ui/main/WMain.h"
#include "ui/main/WPause.h"
#include "ui/main/WProgram.h"
#include "ui/main/WScript.h"
#include "ui/main/WStatusBar.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtCharts/QLineSeries>
#include <QtTest>
#include <fstream>
#include <memory>

namespace {

// A program folder with a script database holding a load script, and an event data file.
class TDemoHome {
public:
    // Dir and Folders are initialized before this body runs, so the data folder already exists
    // when the measurement files are written into it.
    TDemoHome() {
        InstallChannelList(Dir.Path());
        TScriptDatabase database;
        TScriptNode* process = database.AddFolder(nullptr, "Process");
        // The script's name becomes the prefix of the messages the tests wait for, such as "Load:
        // Normal termination." The range 0 to 20 in steps of 0.01 gives the 20 / 0.01 = 2000 bins
        // that a later test counts in the plotted series.
        database.AddScript(process, "Load",
                           "ELECTRON:=ADDEVENT[IM1, 0, 0, NIL, TOFSTART, IM1]\r\n"
                           "ION:=ADDEVENT[IM2, 0, 20, NIL, TOFSTOP, IM2]\r\n"
                           "ADDCOINCCRIT[ELECTRON, ION]\r\n"
                           "LOAD[CURRINFOLDER, CURRINFILE, 0, 20, 0.01]\r\n"
                           "PLOTTOF[TOFRES[1]]\r\n"
                           "FILLLOADEDPARAMS\r\n");
        database.AddScript(process, "Three lines", "PRINTLN[a]\r\nPRINTLN[b]\r\nPRINTLN[c]\r\n");
        database.SaveToFile(Dir / "script.dat");
        // The mixed letter case serves the stepping test: a search for ".vqd" that heeded case
        // would miss run_c.VQD, and stepping back from Run_A.vqd would then land on run_b.vqd.
        for (const char* name : {"run_b.vqd", "Run_A.vqd", "run_c.VQD"}) WriteMeasurement(name);
    }

    // Writes a small measurement into the data folder, replacing one of the same name, and returns
    // its full path. Binary mode keeps the bytes as the writer made them.
    std::string WriteMeasurement(const std::string& Name) const {
        std::ofstream out(Dir / ("data/" + Name), std::ios::binary);
        TVqdWriter writer(out, Name);
        writer.VersionWord(VersionCurrent).ImageSize(400);
        // Each pass writes one event of detector 1 and one of detector 2 that lies 200000 later, a
        // constant difference for the load script to find. The records are not in time order: i =
        // 0 gives 0 and 200000, then i = 1 gives 40000 and 240000.
        for (int i = 0; i < 50; ++i)
            writer.Event(i * 40000, ImagingDetector1Code, 100)
                .Event(i * 40000 + 200000, ImagingDetector2Code, 200);
        writer.EndMarker();
        writer.Flush();
        return Dir / ("data/" + Name);
    }

    TTempDir Dir;
    // The folder is made as a side effect of initializing this member. Members are initialized in
    // the order they are declared, so it must stay below Dir, whose path it uses.
    const bool Folders = std::filesystem::create_directories(Dir / "data");
};

// Takes the first QTimer found among the form's children, without a name to go by. If the form
// gets another timer, this may return that one, and StartAndHold would then stop the wrong clock.
QTimer* MainTimer(TForm1& Main) {
    return Main.findChild<QTimer*>();
}

// Calls the tick handler directly, so delays of minutes pass at once and the tests can check the
// exact tick on which something happens.
void Ticks(TForm1& Main, int Count) {
    for (int i = 0; i < Count; ++i) Main.TimerTick();
}

// Shows the program and runs its first-show steps, then stops the real timer so that the test
// steps time itself.
void StartAndHold(TDesktopProgram& Program) {
    Program.Start();
    // The wait runs the event loop until the timer is active, which marks the end of the
    // first-show steps. Stopping it earlier would have no effect, as those steps would start it
    // again.
    QTRY_VERIFY(MainTimer(Program.MainWindow())->isActive());
    MainTimer(Program.MainWindow())->stop();
}

// The entry types of a logbook, in order; also of one that is still being written.
std::vector<int> EntryTypes(const std::string& LogFile) {
    const std::string bytes = ReadWholeFile(LogFile);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    std::vector<int> types;
    // A frame is a length field of FieldSize bytes followed by Length bytes, and the entry type is
    // the byte at offset 8 behind the length field. With FieldSize 1 and Length 20, the type is at
    // at + 9 and the next frame begins at at + 21.
    for (size_t at = 0; at < bytes.size();) {
        const TLogFrame frame = ParseLogFrame(data + at, bytes.size() - at);
        // The last frame may be only partly written while the program is running. The walk ends
        // there and returns the types of the entries before it.
        if (frame.Status != TLogFrame::Complete) break;
        types.push_back(data[at + frame.FieldSize + 8]);
        at += frame.FieldSize + static_cast<size_t>(frame.Length);
    }
    return types;
}

} // namespace

// Qt Test runs each private slot as one test, with init before it and cleanup after it, so no test
// sees the files or dialogs of another.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    // The environment must be set before a test creates a program or an instance lock, because
    // those look for their files in these folders. The tests thus keep away from the user's own
    // settings and from a program that is really running.
    void init() {
        FHome = std::make_unique<TDemoHome>();
        for (const char* folder : {"XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            qputenv(folder, QByteArray::fromStdString(FHome->Dir.Path()));
        FDialogs = std::make_unique<TScopedDialogs>();
    }
    void cleanup() {
        // Goes in the reverse order of init. Qt Test calls this after a failed test too, so a
        // failure leaves no replaced dialogs behind for the next one.
        FDialogs.reset();
        FHome.reset();
    }

    void SecondInstanceIsRefused() {
        // Held until the end of the test, so that the second process finds the lock taken during
        // its whole start.
        const TInstanceLock first;
        QVERIFY(first.Acquired());
        QProcess second;
        // This includes the folders that init has set with qputenv, so the second process looks
        // for its lock in the same place as this one.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("VESQUIN_DIALOGS", "auto");
        second.setProcessEnvironment(environment);
        second.start(VESQUIN_PROGRAM, {"--home", QString::fromStdString(FHome->Dir.Path())});
        QVERIFY(second.waitForFinished(30000));
        // Being refused is not an error: the second instance ends with exit code 0, and only its
        // message tells this case from a normal run.
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(
            second.readAllStandardError().contains("Vesquin analysis program already running."));
    }

    void AStaleLockIsTakenOver() {
        // A lock file left by a process that is gone.
        std::ofstream(FHome->Dir / "vesquin.lock")
            << "2147483000\nVesquin\n"
            << QSysInfo::machineHostName().toStdString() << "\n";
        // The lock file names this host, so its owner can be looked up here. As no such process
        // exists, the lock must be granted in spite of the file.
        const TInstanceLock lock;
        QVERIFY(lock.Acquired());
    }

    void PlacementIsSavedAndRestoredAndAWindowOffEveryScreenStaysHidden() {
        {
            // Each block is one run of the program. The program is destroyed at the end of its
            // block, and the next one reads what it saved from the same home folder.
            TDesktopProgram program(FHome->Dir.Path(), {}, false);
            StartAndHold(program);
            program.Workspace().move(40, 120);
            program.Workspace().show();
            program.MainWindow().close();
            QVERIFY(program.MainWindow().Closed());
        }
        {
            TDesktopProgram program(FHome->Dir.Path(), {}, false);
            StartAndHold(program);
            QVERIFY(program.Workspace().isVisible());
            QCOMPARE(program.Workspace().pos(), QPoint(40, 120));
            // The window is still visible when the program closes, so it is saved as shown. The
            // third start must hide it because of its position alone.
            program.Workspace().move(-30000, 160); // a monitor that is gone
            program.MainWindow().close();
        }
        TDesktopProgram program(FHome->Dir.Path(), {}, false);
        StartAndHold(program);
        QVERIFY(!program.Workspace().isVisible());
        // The data files are associated with the program.
        QVERIFY(FileExists(FHome->Dir / "applications/vesquin.desktop"));
        // The greeting came once, at the first start only.
        QCOMPARE(std::count_if(FDialogs->Shown.begin(), FDialogs->Shown.end(),
                               [](const std::string& Text) {
                                   return Text.rfind("Please send an e-mail", 0) == 0;
                               }),
                 1);
    }

    void ABlinkingMessageBlinksUntilClicked() {
        TDesktopProgram program(FHome->Dir.Path(), {}, false);
        StartAndHold(program);
        TForm1& main = program.MainWindow();
        auto* list = main.findChild<QListWidget*>();
        Ticks(main, 5); // the first status update opens the day's logbook
        // The list shows one line for each message: the line break "\r\n" becomes a single space,
        // not two, and so does the tab.
        main.MessageToGUI("Beam\r\nlost\tnow", true);
        QCOMPARE(list->item(0)->text(), QString("Beam lost now"));
        Ticks(main, 5); // a status update repaints: age 5 is in the yellow phase
        QCOMPARE(list->item(0)->background().color(), QColor(Qt::yellow));
        // Item views get their mouse events through the viewport, and visualItemRect gives its
        // rectangle in viewport coordinates. A click sent to the list itself would not reach the
        // item.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(0)).center());
        // The click changes the message's value, and the list is repainted with the next status
        // update, five ticks on.
        Ticks(main, 5);
        QVERIFY(list->item(0)->background().style() == Qt::NoBrush);
        QCOMPARE(main.Model().Messages()[0].Value, ClickedMessage);
        // The message is in the logbook as a message to the operator.
        const auto types = EntryTypes(GLogbook->FileName());
        QVERIFY(std::count(types.begin(), types.end(), ltMessageToOperator) >= 1);
    }

    void TheDayChangesAtMidnightButNotWhileAScriptRuns() {
        // The clock is set one second before midnight, before the program exists, so that the
        // first logbook belongs to 1 March. Two seconds more make it 00:00:01 on 2 March.
        TScopedClock clock(EncodeDateTime({2026, 3, 1, 23, 59, 59, 0}));
        TDesktopProgram program(FHome->Dir.Path(), {}, false);
        StartAndHold(program);
        TForm1& main = program.MainWindow();
        Ticks(main, 5);
        QVERIFY(GLogbook);
        QCOMPARE(GLogbook->FileName(), FHome->Dir / "Vesquin.2026-03-01.log");

        clock.Advance(std::chrono::seconds(2)); // after midnight
        TScriptNode node("Waiter");
        TScript waiter(&node);
        waiter.SetText("SLEEP[0.3]");
        std::string duringRun;
        // RunScript returns only when the script has ended, but its SLEEP serves the event loop,
        // so this call runs in the middle of the script. If it did not run, duringRun would stay
        // empty and the comparison below would fail.
        QTimer::singleShot(0, [&] {
            // Ten ticks hold two status updates, either of which would change the logbook if no
            // script were running.
            Ticks(main, 10);
            duringRun = GLogbook ? GLogbook->FileName() : "";
        });
        waiter.RunScript();
        QCOMPARE(duringRun, FHome->Dir / "Vesquin.2026-03-01.log");
        // With the script gone, the next status update makes the change that was held back.
        Ticks(main, 5);
        QCOMPARE(GLogbook->FileName(), FHome->Dir / "Vesquin.2026-03-02.log");
        QCOMPARE(main.findChild<QLabel*>("DateLabel")->text(), QString("2026-03-02"));
        // The program start is recorded in the first logbook of the run only.
        QCOMPARE(EntryTypes(FHome->Dir / "Vesquin.2026-03-01.log").front(), int(ltProgramStart));
        const auto next = EntryTypes(FHome->Dir / "Vesquin.2026-03-02.log");
        QVERIFY(std::find(next.begin(), next.end(), ltProgramStart) == next.end());
    }

    void TheLabBookIsLoggedFourMinutesAfterTheLastChange() {
        TDesktopProgram program(FHome->Dir.Path(), {}, false);
        StartAndHold(program);
        TForm1& main = program.MainWindow();
        Ticks(main, 5);
        auto* labBook = main.findChild<QPlainTextEdit*>();
        QTest::keyClicks(labBook, "Sample changed");
        // Stops one tick short of the delay, where no entry may exist yet. The single tick that
        // follows must write it, so an error of one tick either way is noticed.
        Ticks(main, LabBookDelayTicks - 1);
        auto types = EntryTypes(GLogbook->FileName());
        QVERIFY(std::find(types.begin(), types.end(), ltLabbookEntry) == types.end());
        Ticks(main, 1);
        types = EntryTypes(GLogbook->FileName());
        QCOMPARE(std::count(types.begin(), types.end(), ltLabbookEntry), 1);
        // The modified mark is cleared with the entry, so the same text is not logged again until
        // someone edits it.
        QVERIFY(!labBook->document()->isModified());
    }

    void ACommandLineFileIsLoadedTwoTicksAfterTheStart() {
        const std::string file = FHome->Dir / "data/run_b.vqd";
        TDesktopProgram program(FHome->Dir.Path(), {file}, false);
        StartAndHold(program);
        TForm1& main = program.MainWindow();
        QCOMPARE(main.InputFile(), std::string("run_b.vqd"));
        QCOMPARE(main.InputFolder(), FHome->Dir / "data/");
        // The load must not run in the first tick. The second tick runs the whole script before it
        // returns, so its farewell is then the newest message, at index 0.
        Ticks(main, 1);
        QVERIFY(main.Model().Messages()[0].Text != "Load: Normal termination.");
        Ticks(main, 1);
        QCOMPARE(main.Model().Messages()[0].Text, std::string("Load: Normal termination."));
        // The load script's range of 20 in steps of 0.01 gives 2000 bins.
        QCOMPARE(program.Host().Chart().Series(0).Count(), 2000); // the TOF plotted
        QCoreApplication::processEvents();
        // and drawn, up to its last bin
        const QList<QPointF> drawn = program.TOFWindow().DrawnSeries(0)->points();
        QVERIFY(!drawn.isEmpty());
        QCOMPARE(drawn.back().x(), program.Host().Chart().Series(0).Points().back().X);
        QVERIFY(
            program.LoadedParamsWindow().Listing()->toPlainText().endsWith("Calibration: 0, 0, 0"));
    }

    void ACommandLineLoadIsLoggedFromItsStart() {
        const std::string file = FHome->Dir / "data/run_b.vqd";
        TDesktopProgram program(FHome->Dir.Path(), {file}, false);
        StartAndHold(program);
        // The load comes at the second tick, before the status update at the fifth that otherwise
        // opens the logbook. The logbook must therefore be opened for the script, or its start
        // would be lost.
        Ticks(program.MainWindow(), CommandLineLoadTicks);
        QCOMPARE(program.MainWindow().Model().Messages()[0].Text,
                 std::string("Load: Normal termination."));
        QVERIFY(GLogbook);
        const auto types = EntryTypes(GLogbook->FileName());
        QCOMPARE(types.front(), int(ltProgramStart));
        QVERIFY(std::count(types.begin(), types.end(), ltScriptStart) == 1);
    }

    void AnUnreadableChannelListIsSaid() {
        // Overwrites the list that TDemoHome installed. This has to happen before the program is
        // created, or the program could read the good one.
        std::ofstream(FHome->Dir / "channels.dat", std::ios::trunc) << "one two\n";
        TDesktopProgram program(FHome->Dir.Path(), {}, false);
        StartAndHold(program);
        const auto& messages = program.MainWindow().Model().Messages();
        // Other messages may be listed at the start as well, so the position is left open. The
        // message has to be a blinking one, to be noticed by the operator.
        QVERIFY(std::any_of(messages.begin(), messages.end(), [](const TOperatorMessage& M) {
            return M.Text.find("channels.dat") != std::string::npos && M.Value != NotBlinking;
        }));
    }

    // A full disk at the end: every window's section fails to be written.
    void WhatCannotBeSavedAtTheEndIsToldAndTheProgramEndsCleanly() {
        // Held by pointer so that the program can be destroyed in the middle of the test, before
        // the logbook is read.
        auto program = std::make_unique<TDesktopProgram>(FHome->Dir.Path(),
                                                         std::vector<std::string>{}, false);
        StartAndHold(*program);
        program->TOFWindow().show();
        // The name is copied now, as the logbook is no longer there to be asked once the program
        // is gone.
        const std::string logFile = GLogbook->FileName();
        std::filesystem::remove(FHome->Dir / "Vesquin.ini");
        // A folder in the place of the settings file makes each attempt to write it fail, whatever
        // rights the user has. The subfolder keeps it from being removed as an empty folder.
        std::filesystem::create_directories(FHome->Dir / "Vesquin.ini/taken");
        program->MainWindow().close();
        program.reset();
        // The logbook says so, in UTF-16 as its texts are.
        const std::string log = ReadWholeFile(logFile);
        std::string wide;
        // Puts a zero byte after each character, which is UTF-16 with the low byte first for plain
        // ASCII: "Ve" becomes V, 0, e, 0.
        for (char c : std::string("Vesquin.ini")) wide += {c, '\0'};
        QVERIFY(log.find(wide) != std::string::npos);
    }

    void ALongLoadShowsItsProgressInTheStatusBar() {
        // Three blocks of event records.
        const std::string file = FHome->Dir / "data/long.vqd";
        {
            // The 1250000 pairs make 2.5 million events. The last pair starts at 1249999 * 40000 =
            // 49999960000, beyond 32 bits, hence the 64-bit counter below.
            std::ofstream out(file, std::ios::binary);
            TVqdWriter writer(out, "long.vqd");
            writer.VersionWord(VersionCurrent).ImageSize(400);
            for (int64_t i = 0; i < 1250000; ++i)
                writer.Event(i * 40000, ImagingDetector1Code, 100)
                    .Event(i * 40000 + 200000, ImagingDetector2Code, 200);
            writer.EndMarker();
            writer.Flush();
        }
        TDesktopProgram program(FHome->Dir.Path(), {file}, false);
        StartAndHold(program);
        // The load serves the message pump between its blocks: what the bar shows then.
        QStringList shown;
        QTimer watcher;
        // With interval 0 the timer fires each time events are processed. The ticks are called
        // directly, so that happens only when the load itself serves the message pump.
        watcher.setInterval(0);
        connect(&watcher, &QTimer::timeout, [&] {
            const QString text = program.StatusBar().PanelText(1);
            // Keeps a text only when it differs from the last one kept, so the size of the list
            // counts the changes of the display and not the timer calls.
            if (!text.isEmpty() && (shown.isEmpty() || shown.back() != text)) shown << text;
        });
        watcher.start();
        Ticks(program.MainWindow(), 2);
        watcher.stop();
        QCOMPARE(program.MainWindow().Model().Messages()[0].Text,
                 std::string("Load: Normal termination."));
        QVERIFY2(shown.size() >= 2, qPrintable(shown.join(", ")));
        // The threads the load sorts on may follow the percentage.
        QVERIFY2(shown.front() == QStringLiteral(" Loading: 0%") ||
                     shown.front().startsWith(QStringLiteral(" Loading: 0% on ")),
                 qPrintable(shown.front()));
        for (const QString& text : shown) QVERIFY(text.startsWith(" Loading: "));
        // The panel must be emptied after the load, or the last percentage would stay on display.
        QCOMPARE(program.StatusBar().PanelText(1), QString());
    }

    void TheAnalysisWindowsOpenFromTheirButtonsAndAnswerScripts() {
        TDesktopProgram program(FHome->Dir.Path(), {"-R"}, false);
        StartAndHold(program);
        TForm1& main = program.MainWindow();
        QWidget* conversion = nullptr;
        // The energy conversion window is looked up in the list of windows by its name, then
        // treated like the other two.
        for (const auto& [window, name] : program.Windows())
            if (name == QStringLiteral("energy-conversion")) conversion = window;
        QVERIFY(conversion);
        const struct {
            const char* Hint;
            QWidget* Window;
        } buttons[] = {{"TOF and 2D-Plot window", &program.TOFWindow()},
                       {"Loaded parameters", &program.LoadedParamsWindow()},
                       {"Energy conversion", conversion}};
        for (const auto& button : buttons) {
            QVERIFY(!button.Window->isVisible());
            // Buttons are found by their tool tips. If a tip is changed, no button is clicked, the
            // window stays hidden and the check below fails with the hint as its text.
            for (QToolButton* tool : main.findChildren<QToolButton*>())
                if (tool->toolTip() == button.Hint) tool->click();
            QVERIFY2(button.Window->isVisible(), button.Hint);
        }
        program.ScanWindow().ChoosePreset(2);
        QCOMPARE(program.Host().ScanField(TScanField::Out), std::string("Ne_1st.txt"));
        QCOMPARE(program.Host().ScanField(TScanField::IntTime), std::string("1.00"));
    }

    // A reset of the TOF window would take away the series a running script fills.
    void TheTOFWindowKeepsTheSeriesOfARunningScript() {
        TDesktopProgram program(FHome->Dir.Path(), {}, false);
        StartAndHold(program);
        TForm14& workspace = program.Workspace();
        workspace.SelectNode(workspace.Model().Database().FindScriptNode("Three lines"));
        TForm8& tof = program.TOFWindow();
        auto* reset = tof.findChild<QPushButton*>(QStringLiteral("BitBtn6"));
        // Both start with values that fail the checks, so the test cannot pass if the code meant
        // for the pause never runs.
        bool enabledDuringRun = true;
        int seriesAfterReset = 0;
        // A std::function, because the lambda has to name itself to be queued again until a script
        // is running. It and its captures are locals taken by reference, which works since
        // RunSelected returns only after the script has ended.
        std::function<void()> whileRunning = [&] {
            if (!TScript::RunningScript()) {
                QTimer::singleShot(0, whileRunning);
                return;
            }
            TScript::RunningScript()->SetPauseRequested(true);
            // The paused script serves the event loop while it waits, so this runs during the run.
            // Hiding the pause window at the end lets the script go on.
            QTimer::singleShot(100, [&] {
                QCoreApplication::processEvents();
                enabledDuringRun = reset->isEnabled();
                program.Host().GetNewSeries("filling"); // as NEWSERIES does
                program.Host().SetTOFMode(false);
                tof.Reset();
                // The plot has two series of its own and "filling" makes three. The reset must
                // leave all three during the run, while the same reset afterwards goes back to
                // two.
                seriesAfterReset = program.Host().SeriesCount();
                program.PauseWindow().hide();
            });
        };
        QTimer::singleShot(0, whileRunning);
        workspace.RunSelected();
        QVERIFY(!enabledDuringRun);
        QCOMPARE(seriesAfterReset, 3);
        QVERIFY(reset->isEnabled());
        QTest::mouseClick(reset, Qt::LeftButton);
        QCOMPARE(program.Host().SeriesCount(), 2);
    }

    // While a script is paused, the editor and the status bar both name the line it runs next.
    void APausedScriptsNextLineIsMarkedWhereTheStatusBarNamesIt() {
        TDesktopProgram program(FHome->Dir.Path(), {}, false);
        StartAndHold(program);
        TForm14& workspace = program.Workspace();
        workspace.SelectNode(workspace.Model().Database().FindScriptNode("Three lines"));
        int markedLine = -1;
        QString status;
        std::function<void()> pauseWhenRunning = [&] {
            TScript* running = TScript::RunningScript();
            if (!running) {
                QTimer::singleShot(0, pauseWhenRunning);
                return;
            }
            running->SetPauseRequested(true);
            QTimer::singleShot(100, [&] {
                // One status update, so that the panel names the line at which the script is
                // paused now.
                Ticks(program.MainWindow(), StatusTicks);
                const auto marks = workspace.Editor()->extraSelections();
                if (!marks.isEmpty()) markedLine = marks.front().cursor.blockNumber();
                status = program.StatusBar().PanelText(2);
                program.PauseWindow().hide();
            });
        };
        QTimer::singleShot(0, pauseWhenRunning);
        workspace.RunSelected();
        // The editor counts its lines from 0 and the status bar from 1: a mark on block 1 must
        // appear as "(2)".
        QVERIFY2(status.contains(QStringLiteral("(%1)").arg(markedLine + 1)), qPrintable(status));
        // Rules out -1, which means that no mark was found, and also the first line, as the pause
        // is to come after the script has begun.
        QVERIFY(markedLine > 0);
    }

    void EveryStatusTextFitsItsPanel() {
        TDesktopProgram program(FHome->Dir.Path(), {}, false);
        StartAndHold(program);
        Ticks(program.MainWindow(), StatusTicks);
        const QList<QLabel*> panels = program.StatusBar().findChildren<QLabel*>();
        QVERIFY(panels.size() >= 4);
        // Comparing the texts first makes sure that label i really is panel i. Only then does the
        // width check speak of the right panel.
        for (int i = 0; i < 4; ++i) {
            const QLabel* panel = panels[i];
            QCOMPARE(panel->text(), program.StatusBar().PanelText(i));
            QVERIFY2(panel->fontMetrics().horizontalAdvance(panel->text()) <=
                         panel->contentsRect().width(),
                     qPrintable(panel->text()));
        }
    }

    void StepsWrapAndIgnoreLetterCase() {
        TDesktopProgram program(FHome->Dir.Path(), {"-R"}, false);
        StartAndHold(program);
        TForm1& main = program.MainWindow();
        main.SetInputFolder(FHome->Dir / "data");
        main.SetInputFile("run_c.VQD");
        // The order is Run_A.vqd, run_b.vqd, run_c.VQD. One step on from the last wraps to the
        // first, and one step back from the first wraps to the last.
        main.StepInputFile(1);
        QCOMPARE(main.InputFile(), std::string("Run_A.vqd"));
        main.StepInputFile(-1);
        QCOMPARE(main.InputFile(), std::string("run_c.VQD"));
        Ticks(main, StepLoadTicks); // the step loads the file 600 ms later
        QCOMPARE(main.Model().Messages()[0].Text, std::string("Load: Normal termination."));
    }

    void LoadingAMissingFileShowsTheScriptsError() {
        TDesktopProgram program(FHome->Dir.Path(), {}, false);
        StartAndHold(program);
        TForm1& main = program.MainWindow();
        main.SetInputFolder(FHome->Dir / "data");
        main.SetInputFile("missing.vqd");
        // The click runs the load script to its end before it returns, so the dialog and both
        // messages are there for the checks.
        QTest::mouseClick(main.findChild<QToolButton*>("LoadButton"), Qt::LeftButton);
        // The farewell is listed; the error handler shows the error and lists it with the time.
        QVERIFY(FDialogs->Shown.back().find("missing.vqd") != std::string::npos);
        QCOMPARE(main.Model().Messages()[0].Text.rfind(FDialogs->Shown.back() + ", ", 0),
                 size_t(0));
        QCOMPARE(main.Model().Messages()[1].Text, "Load: Error: " + FDialogs->Shown.back());
    }

    void TheWorkspaceSavesAndRefusesWithItsMessages() {
        TDesktopProgram program(FHome->Dir.Path(), {}, false);
        StartAndHold(program);
        TForm14& workspace = program.Workspace();
        // Found although the node is called "Load": script names are looked up without regard to
        // letter case.
        const TScriptNode* load = workspace.Model().Database().FindScriptNode("load");
        workspace.SelectNode(load);
        QCOMPARE(workspace.NameField()->text(), QString("Load"));
        QVERIFY(workspace.ItemOf(load)->font(0).bold());
        workspace.NameField()->setText("Process");
        // QLineEdit sends textEdited only for typing and not for setText, so the test sends it
        // itself to have the new name treated as the user's.
        emit workspace.NameField()->textEdited("Process");
        // "Process" is a folder in the script database, so a script cannot be saved under that
        // name.
        workspace.SaveEditor();
        QCOMPARE(FDialogs->Shown.back(),
                 std::string("Name exists but not a script or access denied."));
        workspace.NameField()->setText("Copy");
        emit workspace.NameField()->textEdited("Copy");
        workspace.SaveEditor();
        QVERIFY(workspace.Model().Database().FindScriptNode("copy"));
        QVERIFY(workspace.ItemOf(workspace.Model().Database().FindScriptNode("copy")));
        // The editor shows the line the running script executes.
        workspace.SelectNode(workspace.Model().Database().FindScriptNode("Three lines"));
        program.Host().SetCurrentLine("PRINTLN[b]");
        QCOMPARE(workspace.findChildren<QLineEdit*>().back()->text(), QString("PRINTLN[b]"));
    }

    void ClosingWhileAScriptIsPausedStopsItAndFreesEverythingAfterwards() {
        // Held by pointer because the test decides when the program is destroyed, which must not
        // be while the script is still running in it.
        auto program =
            std::make_unique<TDesktopProgram>(FHome->Dir.Path(), std::vector<std::string>{}, false);
        StartAndHold(*program);
        TForm14& workspace = program->Workspace();
        TScriptNode* node = workspace.Model().Database().FindScriptNode("Three lines");
        workspace.SelectNode(node);
        FDialogs->Answer = mrYes; // "Want me to stop whatever I'm doing?"
        bool closedDuringPause = false;
        // Once the script runs: pause it, and close the program while it waits.
        std::function<void()> pauseWhenRunning = [&] {
            if (!TScript::RunningScript()) {
                QTimer::singleShot(0, pauseWhenRunning);
                return;
            }
            TScript::RunningScript()->SetPauseRequested(true);
            QTimer::singleShot(100, [&] {
                closedDuringPause = program->PauseWindow().isVisible();
                // Closes the program from inside the paused script, with RunSelected still on the
                // call stack. The window may count as closed now, but its objects are needed until
                // the run has returned.
                program->MainWindow().close();
            });
        };
        QTimer::singleShot(0, pauseWhenRunning);
        workspace.RunSelected();
        QVERIFY(closedDuringPause);
        QVERIFY(program->MainWindow().Closed());
        // The node and its script still exist here, after closing, and the farewell shows that the
        // script was stopped and did not simply run to its end.
        QCOMPARE(node->Script->GoodBye(), std::string("Immediate stop requested."));
        QVERIFY(std::find(FDialogs->Shown.begin(), FDialogs->Shown.end(),
                          "Want me to stop whatever I'm doing?") != FDialogs->Shown.end());
        program.reset(); // after the run returned, as the event loop would
    }

private:
    std::unique_ptr<TDemoHome> FHome;
    std::unique_ptr<TScopedDialogs> FDialogs;
};

// Supplies main with the application object that widgets need. The moc file is included because
// the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"

// The program's keys and its recent data files, used as a scientist does: Ctrl+O opens and loads
// a data file, Ctrl+S saves the workspace's script, F5 runs it, Esc stops the running script after
// its line and Shift+Esc at once; each key is listed in the menus. The files loaded last are
// offered again, also after a restart.

#include "backend/UEPICS.h"
#include "backend/UIniFile.h"
#include "core/UVqdWriter.h"
#include "core/tests/ServiceFakes.h"
#include "core/tests/TestSupport.h"
#include "script/UScript.h"
#include "script/UScriptDatabase.h"
#include "ui/common/UQtDialogs.h"
#include "ui/common/tests/Screenshots.h"
#include "ui/main/WMain.h"
#include "ui/main/WPause.h"
#include "ui/main/WProgram.h"
#include "ui/main/WScript.h"
#include "ui/main/WSettings.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <fstream>
#include <memory>

namespace {

// LOAD names no file of its own but takes CURRINFOLDER and CURRINFILE, so this one script serves
// whichever data file a test opens. It is stored under the name "Load", which is why the tests
// expect "Load: Normal termination." after opening a file.
const char* const LoadScript = "ELECTRON:=ADDEVENT[IM1, 0, 0, NIL, TOFSTART, IM1]\r\n"
                               "ION:=ADDEVENT[IM2, 0, 20, NIL, TOFSTOP, IM2]\r\n"
                               "ADDCOINCCRIT[ELECTRON, ION]\r\n"
                               "LOAD[CURRINFOLDER, CURRINFILE, 0, 20, 0.01]\r\n";

// The timer is looked up by type alone, so this relies on the main timer being the first QTimer
// found below the window.
QTimer* MainTimer(TForm1& Main) {
    return Main.findChild<QTimer*>();
}

// Shows the program and runs its first-show steps, then stops the real timer.
void StartAndHold(TDesktopProgram& Program) {
    Program.Start();
    // QTRY_VERIFY runs the event loop while it waits, which lets the first-show steps happen; the
    // active timer is the sign that they are through.
    QTRY_VERIFY(MainTimer(Program.MainWindow())->isActive());
    MainTimer(Program.MainWindow())->stop();
}

// A misspelt name ends the whole run through qFatal, so callers use the result without a null
// check.
QAction* Action(QWidget& Window, const char* Name) {
    auto* action = Window.findChild<QAction*>(QString::fromLatin1(Name));
    if (!action) qFatal("no action %s", Name);
    return action;
}

// The titles of the menus an action is listed in.
QStringList MenusOf(const QAction* Action) {
    // An action can be attached to buttons and other widgets as well as menus, so anything that is
    // not a QMenu is passed over. Titles keep their ampersand, as in "&File".
    QStringList titles;
    for (QObject* object : Action->associatedObjects())
        if (auto* menu = qobject_cast<QMenu*>(object)) titles << menu->title();
    return titles;
}

// The newest message stands at the front. At least one must have been logged before the call,
// since front() on an empty list is undefined.
const std::string& LastMessage(const TDesktopProgram& Program) {
    return Program.MainWindow().Model().Messages().front().Text;
}

} // namespace

// Qt Test calls init() before and cleanup() after each test slot, so every test starts with a new
// home folder holding a channel list, a script database and three data files. The tests build
// TDesktopProgram as a local variable on that folder; it is therefore destroyed before cleanup()
// lets go of the folder.
class KeyboardAndFilesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TTempDir> FHome;
    std::unique_ptr<TScopedDialogs> FDialogs;

    std::string DataFile(const char* Name) const { return FHome->Path() + "/data/" + Name; }

private slots:
    void init() {
        FHome = std::make_unique<TTempDir>();
        InstallChannelList(FHome->Path());
        // The per-user folders are turned to the temporary home before a program is constructed,
        // so that a test neither reads nor changes the files of whoever runs it.
        for (const char* folder : {"XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            qputenv(folder, QByteArray::fromStdString(FHome->Path()));
        TScriptDatabase database;
        TScriptNode* process = database.AddFolder(nullptr, "Process");
        database.AddScript(process, "Load", LoadScript);
        // The lines end with CR LF, also the last one, which matters to the test that types a
        // fourth line at the end.
        database.AddScript(process, "Three lines", "PRINTLN[a]\r\nPRINTLN[b]\r\nPRINTLN[c]\r\n");
        // Fifty short sleeps keep this script running well past the 100 ms after which the tests
        // send Esc, and give it many line ends to stop at.
        database.AddScript(process, "Steps", "FOR[I,1,50]\r\nSLEEP[0.01]\r\nNEXT\r\n");
        // The wait is a single line, so a stop after the current line would have to sit it out; an
        // immediate stop has to break into it.
        database.AddScript(process, "Long wait", "SLEEP[60]\r\nPRINTLN[waited]\r\n");
        database.SaveToFile(FHome->Path() + "/script.dat");
        std::filesystem::create_directories(*FHome / "data");
        for (const char* name : {"run_1.vqd", "run_2.vqd", "run_3.vqd"}) {
            std::ofstream out(DataFile(name), std::ios::binary);
            // The writer is declared after the stream it writes to and so is destroyed first,
            // while the stream still exists.
            TVqdWriter writer(out, name);
            writer.VersionWord(VersionCurrent).ImageSize(400);
            // Round 0 passes 0 and 200000, round 1 passes 40000 and 240000, and round 19 passes
            // 760000 and 960000. The three files get the same events, so the tests tell them apart
            // by name.
            for (int i = 0; i < 20; ++i)
                writer.Event(i * 40000, ImagingDetector1Code, 100)
                    .Event(i * 40000 + 200000, ImagingDetector2Code, 200);
            writer.EndMarker();
            writer.Flush();
        }
        FDialogs = std::make_unique<TScopedDialogs>();
    }
    void cleanup() {
        // A test's seam may hold a lambda that reaches FHome through DataFile, so it is removed
        // before FHome is reset. Doing it here also covers a test that ended early on a failed
        // check.
        SetFileDialogSeam({});
        FDialogs.reset();
        FHome.reset();
    }

    void everyKeyIsListedInTheMenus() {
        TDesktopProgram program(FHome->Path(), {"-R"}, false);
        TForm1& main = program.MainWindow();
        const struct {
            const char* Name;
            QString Text;
            QKeySequence Key;
            QString Menu;
        } keys[] = {
            {"OpenDataFile", "Open data file\u2026", QKeySequence("Ctrl+O"), "&File"},
            {"SaveScript", "Save script", QKeySequence("Ctrl+S"), "&Script"},
            {"RunScript", "Run script", QKeySequence("F5"), "&Script"},
            {"StopScript", "Stop script after current line is completed", QKeySequence("Esc"),
             "&Script"},
            {"TerminateScript", "Stop script ASAP", QKeySequence("Shift+Esc"), "&Script"},
        };
        // These checks run before Start(), so the actions and their menus must exist as soon as
        // the program is constructed.
        for (const auto& key : keys) {
            QAction* action = Action(main, key.Name);
            QCOMPARE(action->text(), key.Text);
            QCOMPARE(action->shortcut(), key.Key);
            // The application context lets a key work whichever of the program's windows is
            // active; the next test sends Ctrl+S to the main window while the text is in the
            // workspace's editor.
            QCOMPARE(action->shortcutContext(), Qt::ApplicationShortcut);
            // The whole list is compared, so an action that is missing from its menu or also
            // listed in a second one fails.
            QCOMPARE(MenusOf(action), QStringList{key.Menu});
        }
        StartAndHold(program);
        for (const char* name : {"File", "Script"}) {
            // The menu must be the first object the action is attached to; otherwise the cast
            // gives null.
            auto* menu =
                qobject_cast<QMenu*>(Action(main, "RunScript")->associatedObjects().front());
            if (QString::fromLatin1(name) == "File")
                menu =
                    qobject_cast<QMenu*>(Action(main, "OpenDataFile")->associatedObjects().front());
            // popup() returns at once, unlike exec(), so the picture can be taken while the menu
            // is open.
            menu->popup(main.mapToGlobal(QPoint(500, 30)));
            QVERIFY(SaveScreenshot(*menu, QStringLiteral("main-menu-%1.png").arg(name).toLower()));
            menu->hide();
        }
    }

    void theKeysOpenSaveRunAndStop() {
        TDesktopProgram program(FHome->Path(), {"-R"}, false);
        StartAndHold(program);
        TForm1& main = program.MainWindow();
        main.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&main));

        // Ctrl+O: the file dialog, then the load.
        SetFileDialogSeam([&](const TFileDialogRequest& Request) {
            // Any request other than opening a file gets an empty name, which counts as a
            // cancelled dialog.
            return Request.Kind == TFileDialogRequest::Open
                       ? QString::fromStdString(DataFile("run_2.vqd"))
                       : QString();
        });
        // The load runs inside this key click, so the results can be checked right after it
        // without waiting.
        QTest::keyClick(&main, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(main.InputFile(), std::string("run_2.vqd"));
        QCOMPARE(LastMessage(program), std::string("Load: Normal termination."));

        // Ctrl+S saves what the editor holds, from any window; F5 runs it.
        TForm14& workspace = program.Workspace();
        workspace.SelectNode(workspace.Model().Database().FindScriptNode("Three lines"));
        const TScriptNode* node = workspace.Model().Database().FindScriptNode("Three lines");
        QPlainTextEdit* editor = workspace.Editor();
        editor->moveCursor(QTextCursor::End);
        // Without a fresh line the typed text would join the last one as "PRINTLN[c]PRINTLN[d]".
        if (!editor->textCursor().block().text().isEmpty()) QTest::keyClick(editor, Qt::Key_Return);
        QTest::keyClicks(editor, "PRINTLN[d]");
        // Typing changes the editor alone; the stored script takes the text over at Ctrl+S.
        QVERIFY(node->Script->Text().find("PRINTLN[d]") == std::string::npos);
        QTest::keyClick(&main, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(node->Script->Text().find("PRINTLN[d]") != std::string::npos);
        QTest::keyClick(&main, Qt::Key_F5);
        QCOMPARE(LastMessage(program), std::string("Three lines: Normal termination."));
        QCOMPARE(workspace.OutputPane()->toPlainText(), QStringLiteral("a\nb\nc\nd"));

        // Esc while a script runs: it stops after its line; Shift+Esc ends even a long wait.
        const struct {
            const char* Script;
            Qt::KeyboardModifiers Modifiers;
            const char* Farewell;
        } stops[] = {
            {"Steps", Qt::NoModifier, "Steps: Stop requested."},
            {"Long wait", Qt::ShiftModifier, "Long wait: Immediate stop requested."},
        };
        for (const auto& stop : stops) {
            workspace.SelectNode(workspace.Model().Database().FindScriptNode(stop.Script));
            // F5 does not return until the script has ended, so the stopping key is queued
            // beforehand and arrives through the events handled while the script runs. That also
            // keeps the captured loop variable valid.
            QTimer::singleShot(100,
                               [&] { QTest::keyClick(&main, Qt::Key_Escape, stop.Modifiers); });
            QTest::keyClick(&main, Qt::Key_F5);
            QCOMPARE(LastMessage(program), std::string(stop.Farewell));
        }

        // The pause window keeps Esc for itself: it resumes the script, which then ends normally.
        workspace.SelectNode(workspace.Model().Database().FindScriptNode("Steps"));
        // The lambda has to name itself to try again every 5 ms until a script is running, hence
        // std::function instead of auto.
        std::function<void()> pauseThenEscape = [&] {
            TScript* running = TScript::RunningScript();
            if (!running) {
                QTimer::singleShot(5, pauseThenEscape);
                return;
            }
            running->SetPauseRequested(true);
            // The delay gives the script time to reach its pause and bring up the window before
            // Esc is sent there.
            QTimer::singleShot(100, [&] {
                QVERIFY(program.PauseWindow().isVisible());
                QTest::keyClick(&program.PauseWindow(), Qt::Key_Escape);
            });
        };
        QTimer::singleShot(5, pauseThenEscape);
        workspace.RunSelected();
        // "Stop requested." here would mean that Esc had reached the StopScript action instead of
        // the pause window.
        QCOMPARE(LastMessage(program), std::string("Steps: Normal termination."));
        QVERIFY(!program.PauseWindow().isVisible());

        // So does the settings dialog, also with the caret in one of its fields: Esc cancels it.
        TForm3& settings = program.SettingsDialog();
        main.ShowToolWindow(settings);
        settings.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&settings));
        QLineEdit* field = settings.findChild<QLineEdit*>();
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Escape);
        QVERIFY(!settings.isVisible());
    }

    void theFilesLoadedLastAreOfferedAgainAfterARestart() {
        {
            TDesktopProgram program(FHome->Path(), {"-R"}, false);
            StartAndHold(program);
            TForm1& main = program.MainWindow();
            // Loading run_1 again moves it to the front without a second entry: 1, then 2 1, then
            // 3 2 1, then 1 3 2.
            for (const char* name : {"run_1.vqd", "run_2.vqd", "run_3.vqd", "run_1.vqd"})
                main.LoadRecentFile(DataFile(name));
            QCOMPARE(LastMessage(program), std::string("Load: Normal termination."));
            // A file that has since gone keeps its place in the list but can no longer be chosen.
            std::filesystem::remove(DataFile("run_3.vqd"));
            auto* menu = main.findChild<QMenu*>(QStringLiteral("RecentFiles"));
            // The entries are brought up to date when the menu is about to show, so the signal is
            // sent by hand instead of opening the menu.
            emit menu->aboutToShow();
            QStringList entries;
            for (QAction* action : menu->actions())
                entries << action->text() + (action->isEnabled() ? "" : " (greyed)");
            QCOMPARE(
                entries,
                (QStringList{"&1  " + QString::fromStdString(DataFile("run_1.vqd")),
                             "&2  " + QString::fromStdString(DataFile("run_3.vqd")) + " (greyed)",
                             "&3  " + QString::fromStdString(DataFile("run_2.vqd"))}));
            // The same menu drops down beside the input-file field.
            QCOMPARE(main.findChild<QToolButton*>(QStringLiteral("RecentButton"))->menu(), menu);
            main.show();
            QVERIFY(SaveScreenshot(main, QStringLiteral("main-recent-files.png")));
        }
        // Kept in the settings file as soon as loaded.
        const TMemIniFile ini(*FHome / "Vesquin.ini");
        // The keys count from 1 with the newest file first, so RecentFile3 is run_2.
        QCOMPARE(ini.ReadString("WMain", "RecentFile1", ""), DataFile("run_1.vqd"));
        QCOMPARE(ini.ReadString("WMain", "RecentFile3", ""), DataFile("run_2.vqd"));

        TDesktopProgram program(FHome->Path(), {"-R"}, false);
        StartAndHold(program);
        TForm1& main = program.MainWindow();
        QCOMPARE(main.RecentFiles().Files(),
                 (std::vector<std::string>{DataFile("run_1.vqd"), DataFile("run_3.vqd"),
                                           DataFile("run_2.vqd")}));
        auto* menu = main.findChild<QMenu*>(QStringLiteral("RecentFiles"));
        emit menu->aboutToShow();
        // The action's number is its place in the list: the third entry is run_2, and loading it
        // moves it to the front.
        Action(main, "RecentFile3")->trigger();
        QCOMPARE(main.InputFile(), std::string("run_2.vqd"));
        QCOMPARE(LastMessage(program), std::string("Load: Normal termination."));
        QCOMPARE(main.RecentFiles().Files().front(), DataFile("run_2.vqd"));
    }
};

QTEST_MAIN(KeyboardAndFilesTest)
#include "KeyboardAndFilesTest.moc"

// The desktop program's windows as a new user meets them: every window opens from the main
// window, each at a place of its own beside the main window and inside the screen; a window
// comes back where the user left it; closing the main window ends the program whatever is open,
// running or asking. The screen is the offscreen platform's, sized by the test's configuration.

#include "backend/UEPICS.h"
#include "core/tests/ServiceFakes.h"
#include "core/tests/TestSupport.h"
#include "script/UScript.h"
#include "script/UScriptDatabase.h"
#include "ui/analysis/WCoincidence.h"
#include "ui/analysis/WTOF.h"
#include "ui/main/WMain.h"
#include "ui/main/WPlacement.h"
#include "ui/main/WProgram.h"
#include "ui/main/WScript.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QtTest>
#include <fstream>
#include <memory>
#include <set>

namespace {

// The windows a user can open, with the main window's button for each that has one.
const std::pair<const char*, const char*> ButtonOf[] = {
    {"energy-conversion", "Energy conversion"},
    {"coincidence", "Coincidence setup"},
    {"image-1", "1st image window"},
    {"tof", "TOF and 2D-Plot window"},
    {"image-2", "2nd image window"},
    {"loaded-parameters", "Loaded parameters"},
    {"workspace", "Scripts"},
    {"log-browser", "Milk logs"},
};

// What the menu need not open: the main window itself, its status bar, and the notices that
// their holders show (the pause while a script pauses, the busy notice while a log is read).
const std::set<QString> NotInTheMenu = {"main", "status-bar", "pause", "busy"};

bool Alive(pid_t Pid) {
    const std::string stat = ReadWholeFile("/proc/" + std::to_string(Pid) + "/stat");
    const size_t state = stat.rfind(')');
    return state != std::string::npos && state + 2 < stat.size() && stat[state + 2] != 'Z';
}

QAbstractButton* ButtonWithHint(QWidget& Main, const QString& Hint) {
    for (QAbstractButton* button : Main.findChildren<QAbstractButton*>())
        if (button->toolTip() == Hint) return button;
    return nullptr;
}

QAction* MenuEntry(TForm1& Main, const QWidget& Window) {
    for (QMenu* menu : Main.findChildren<QMenuBar*>().front()->findChildren<QMenu*>())
        for (QAction* action : menu->actions())
            if (action->text() == Window.windowTitle()) return action;
    return nullptr;
}

// Runs the event loop until the program ends it; a loop that is still running after a while
// ends with 99, so that a program that does not end fails instead of hanging.
int RunUntilTheProgramEnds() {
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(20000);
    return QCoreApplication::exec();
}

} // namespace

class WindowPlacementTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        FHome = std::make_unique<TTempDir>();
        InstallChannelList(FHome->Path());
        TScriptDatabase database;
        TScriptNode* process = database.AddFolder(nullptr, "Process");
        database.AddScript(process, "Load", "PRINTLN[loaded]\r\n");
        FPidFile = *FHome / "child.pid";
        database.AddScript(process, "Never ends",
                           "SHELLEXEC[\"sh -c 'echo $$ > " + FPidFile +
                               "; exec sleep 1000'\"]\r\n");
        database.SaveToFile(*FHome / "script.dat");
        for (const char* folder : {"XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            qputenv(folder, QByteArray::fromStdString(FHome->Path()));
        FDialogs = std::make_unique<TScopedDialogs>();
    }
    void cleanup() {
        FDialogs.reset();
        FHome.reset();
    }

    void EveryWindowOpensFromTheMainWindowAtAPlaceOfItsOwn() {
        TDesktopProgram program(FHome->Path(), {"-R"}, false);
        program.Start();
        TForm1& main = program.MainWindow();
        QTRY_VERIFY(main.findChild<QTimer*>()->isActive()); // after the first showing
        const QRect screen = main.Placer().AvailableArea();
        const QRect block = main.Placer().MainBlock();
        QVERIFY2(screen.contains(block), "the main window is on the screen");
        std::set<std::pair<int, int>> corners;
        for (const auto& [window, name] : program.Windows()) {
            if (NotInTheMenu.count(name)) continue;
            QVERIFY2(!window->isVisible(), qPrintable(name));
            QAction* entry = MenuEntry(main, *window);
            QVERIFY2(entry, qPrintable(name + " has no entry in the Windows menu"));
            if (name == QLatin1String("alarm")) {
                // Without an alarm the banner has nothing to say: its entry is greyed.
                for (QMenu* menu : main.findChildren<QMenu*>()) emit menu->aboutToShow();
                QVERIFY(!entry->isEnabled());
                continue;
            }
            entry->trigger();
            QVERIFY2(window->isVisible(), qPrintable(name));
            if (auto* dialog = qobject_cast<QDialog*>(window)) {
                dialog->reject();
                continue;
            }
            const QRect place = window->frameGeometry();
            const QString where = QStringLiteral("%1 at %2,%3 %4x%5 on %6x%7")
                                      .arg(name)
                                      .arg(place.x())
                                      .arg(place.y())
                                      .arg(place.width())
                                      .arg(place.height())
                                      .arg(screen.width())
                                      .arg(screen.height());
            QVERIFY2(screen.contains(place), qPrintable(where));
            QVERIFY2(!place.intersects(block), qPrintable(where + " covers the main window"));
            QVERIFY2(corners.insert({place.x(), place.y()}).second,
                     qPrintable(where + " shares its corner"));
        }
        // The buttons open the same windows at the same places.
        for (const auto& [window, name] : program.Windows()) window->hide();
        for (const auto& [name, hint] : ButtonOf) {
            QWidget* window = nullptr;
            for (const auto& [candidate, candidateName] : program.Windows())
                if (candidateName == QLatin1String(name)) window = candidate;
            QVERIFY(window);
            const QPoint before = window->pos();
            QAbstractButton* button = ButtonWithHint(main, QString::fromUtf8(hint));
            QVERIFY2(button, hint);
            button->click();
            QVERIFY2(window->isVisible(), hint);
            QCOMPARE(window->pos(), before);
        }
    }

    void AWindowComesBackWhereTheUserLeftItAndOnTheScreen() {
        {
            TDesktopProgram program(FHome->Path(), {"-R"}, false);
            program.Start();
            TForm1& main = program.MainWindow();
            QTRY_VERIFY(main.findChild<QTimer*>()->isActive());
            const QRect screen = main.Placer().AvailableArea();
            main.ShowToolWindow(program.TOFWindow());
            program.TOFWindow().move(screen.left() - 300, screen.top() + 40);
            program.TOFWindow().hide();
            main.ShowToolWindow(program.TOFWindow());
            // Moved by the user, it keeps its place, brought inside the screen.
            QCOMPARE(program.TOFWindow().pos(), QPoint(screen.left(), screen.top() + 40));
            // The coincidence window was on a monitor that is gone.
            main.ShowToolWindow(program.CoincidenceWindow());
            program.CoincidenceWindow().move(-30000, 100);
            main.close();
        }
        TDesktopProgram program(FHome->Path(), {"-R"}, false);
        program.Start();
        TForm1& main = program.MainWindow();
        QTRY_VERIFY(main.findChild<QTimer*>()->isActive());
        const QRect screen = main.Placer().AvailableArea();
        QVERIFY(program.TOFWindow().isVisible());
        QVERIFY(screen.contains(program.TOFWindow().frameGeometry()));
        QVERIFY(!program.CoincidenceWindow().isVisible());
        MenuEntry(main, program.CoincidenceWindow())->trigger();
        QVERIFY(program.CoincidenceWindow().isVisible());
        QVERIFY(screen.contains(program.CoincidenceWindow().frameGeometry()));
        QVERIFY(!program.CoincidenceWindow().frameGeometry().intersects(main.Placer().MainBlock()));
    }

    void ClosingTheMainWindowEndsTheProgramWhateverIsOpen() {
        const std::vector<std::set<QString>> openings = {
            {},
            {"tof"},
            {"image-1", "image-2"},
            {"tof", "image-1", "image-2", "coincidence", "workspace", "log-browser"},
            {"*"},
        };
        for (const std::set<QString>& open : openings) {
            TDesktopProgram program(FHome->Path(), {"-R"}, false);
            program.Start();
            QTimer::singleShot(100, [&] {
                for (const auto& [window, name] : program.Windows())
                    if ((open.count(name) || (open.count("*") && !NotInTheMenu.count(name))) &&
                        !qobject_cast<QDialog*>(window))
                        program.MainWindow().ShowToolWindow(*window);
                program.MainWindow().close();
            });
            QCOMPARE(RunUntilTheProgramEnds(), 0);
            QVERIFY(program.MainWindow().Closed());
            for (const auto& [window, name] : program.Windows())
                QVERIFY2(!window->isVisible(), qPrintable(name + " stays on the screen"));
        }
    }

    void ClosingEndsAScriptWaitingForAProgramThatNeverEnds() {
        TDesktopProgram program(FHome->Path(), {"-R"}, false);
        program.Start();
        TForm14& workspace = program.Workspace();
        FDialogs->Answer = mrYes; // "Want me to stop whatever I'm doing?"
        QTimer::singleShot(100, [&] {
            workspace.SelectNode(workspace.Model().Database().FindScriptNode("Never ends"));
            workspace.RunSelected();
        });
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (!TScript::RunningScript() || ReadWholeFile(FPidFile).empty()) return;
            closer.stop();
            program.MainWindow().close();
        });
        closer.start(50);
        QCOMPARE(RunUntilTheProgramEnds(), 0);
        QVERIFY(!TScript::RunningScript());
        const pid_t child = std::stoi(ReadWholeFile(FPidFile));
        QTRY_VERIFY2(!Alive(child), "the program the script waited for still runs");
    }

    void ClosingEndsTheProgramWhileADialogIsOpen() {
        TDesktopProgram program(FHome->Path(), {"-R"}, false);
        program.Start();
        bool dialogReturned = false;
        QTimer::singleShot(100, [&] {
            QMessageBox box(QMessageBox::Information, "Vesquin", "Asking", QMessageBox::Ok,
                            &program.MainWindow());
            QTimer::singleShot(200, [&] { program.MainWindow().close(); });
            box.exec();
            dialogReturned = true;
        });
        QCOMPARE(RunUntilTheProgramEnds(), 0);
        QVERIFY(dialogReturned);
    }

private:
    std::unique_ptr<TTempDir> FHome;
    std::unique_ptr<TScopedDialogs> FDialogs;
    std::string FPidFile;
};

QTEST_MAIN(WindowPlacementTest)
#include "WindowPlacementTest.moc"

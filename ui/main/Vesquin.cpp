// Vesquin: the desktop program. One instance per user; the splash while the windows are made;
// the event loop; everything freed after the loop has returned.
//
//   Vesquin [--home DIR] [--screenshots DIR] [DATAFILE | -R]
//
// --home names the program folder (else VESQUIN_HOME, else the executable's folder); a single
// data file is loaded through the default load script; --screenshots writes a picture of every
// window into DIR once the program is idle, then ends it.

#include "backend/UResultFile.h"
#include "core/UServices.h"
#include "script/UScript.h"
#include "ui/common/UQtDialogs.h"
#include "ui/common/UQtText.h"
#include "ui/main/WMain.h"
#include "ui/main/WProgram.h"
#include "ui/main/WSplash.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <chrono>
#include <iostream>
#include <memory>

namespace {

struct TOptions {
    std::string Home;
    QString Screenshots;
    std::vector<std::string> Rest;
};

TOptions ParseOptions(const QStringList& Arguments) {
    TOptions options;
    for (qsizetype i = 1; i < Arguments.size(); ++i) {
        if (Arguments[i] == QStringLiteral("--home") && i + 1 < Arguments.size())
            options.Home = FromQ(Arguments[++i]);
        else if (Arguments[i] == QStringLiteral("--screenshots") && i + 1 < Arguments.size())
            options.Screenshots = Arguments[++i];
        else
            options.Rest.push_back(FromQ(Arguments[i]));
    }
    return options;
}

// Pictures of every window, shown for the moment, once no load is pending or running.
void ScreenshotsWhenIdle(TDesktopProgram& Program, const QString& Folder) {
    auto* poll = new QTimer(&Program.MainWindow());
    QObject::connect(poll, &QTimer::timeout, [&Program, Folder, poll] {
        const TMainModel& model = Program.MainWindow().Model();
        if (model.Ticks() < 20 || model.LoadPending() || TScript::RunningScript()) return;
        poll->stop();
        QDir().mkpath(Folder);
        Guarded([&Program] { Program.ShowLogBrowserDemo(); });
        for (const auto& [window, name] : Program.Windows()) {
            const bool wasVisible = window->isVisible();
            window->show();
            QApplication::processEvents();
            // A window with nothing to show the user stays hidden (the alarm banner without
            // an alarm): no picture of what nobody sees.
            if (!window->isVisible()) {
                std::cerr << "No picture of " << name.toStdString() << ": it is not shown now."
                          << std::endl;
                continue;
            }
            window->grab().save(Folder + '/' + name + QStringLiteral(".png"));
            if (!wasVisible) window->hide();
        }
        QApplication::quit();
    });
    poll->start(200);
}

} // namespace

int main(int argc, char** argv) {
    const auto started = std::chrono::steady_clock::now();
    SetProgramCommandLine(std::vector<std::string>(argv, argv + argc));
    // The tool windows place themselves, which needs X11.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vesquin"));
    QApplication::setQuitOnLastWindowClosed(false);
    const TOptions options = ParseOptions(QApplication::arguments());

    const TInstanceLock lock;
    if (!lock.Acquired()) {
        InstallDialogPresenter(
            [](const std::string& Msg, TMsgDlgType Type, TMsgDlgButtons Buttons, int Default) {
                return ShowMessageBox(nullptr, Msg, Type, Buttons, Default);
            });
        ShowDialog("Vesquin analysis program already running.", TMsgDlgType::Error, mbOK, mrOk);
        return 0;
    }

    auto splash = std::make_unique<TForm2>();
    splash->show();
    QApplication::processEvents();
    int exitCode = 0;
    {
        TDesktopProgram program(options.Home, options.Rest);
        program.Start();
        QTimer::singleShot(250, [&splash] { splash.reset(); });
        if (qEnvironmentVariableIsSet("VESQUIN_STARTUP_TIMING"))
            QTimer::singleShot(0, [started] {
                const auto shown = std::chrono::steady_clock::now() - started;
                std::cerr << "Main window shown after "
                          << std::chrono::duration_cast<std::chrono::milliseconds>(shown).count()
                          << " ms" << std::endl;
            });
        if (!options.Screenshots.isEmpty()) ScreenshotsWhenIdle(program, options.Screenshots);
        exitCode = QApplication::exec();
    }
    return exitCode;
}

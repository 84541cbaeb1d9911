// The desktop program's result files: "Save results…" writes what the last load produced,
// "Open results…" shows a result file as a load shows its file, and the settings dialog's tick
// makes every load save its results beside the loaded file.

#include "backend/UEPICS.h"
#include "backend/UResultFile.h"
#include "backend/UResultMerge.h"
#include "backend/USettings.h"
#include "core/tests/EventFileWriter.h"
#include "core/tests/ServiceFakes.h"
#include "core/tests/TestSupport.h"
#include "script/UProgramContext.h"
#include "script/UScript.h"
#include "script/tests/FakeScriptHost.h"
#include "ui/analysis/UTOFChart.h"
#include "ui/analysis/WImage.h"
#include "ui/analysis/WLoadedParams.h"
#include "ui/analysis/WTOF.h"
#include "ui/common/UQtDialogs.h"
#include "ui/common/tests/Screenshots.h"
#include "ui/main/WDesktopHost.h"
#include "ui/main/WMain.h"
#include "ui/main/WProgram.h"
#include "ui/main/WSettings.h"

#include <QAction>
#include <QCheckBox>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>
#include <numeric>

namespace {

// Electron-ion pairs: Pairs of them 0.3 us apart, the electron on pixel 80200, the ion on 80201.
std::string PairsFile(int Pairs) {
    TEventFileWriter file;
    file.Version(20160919);
    // Times count 40000 to the microsecond: 12000 makes the 0.3 us flight, and 400000 puts pairs
    // 10 us apart. Pair 1 has its electron at 1400000 and its ion at 1412000. The index is widened
    // first so that the product is formed in 64 bits.
    for (int i = 0; i < Pairs; ++i) {
        file.Event(1000000 + int64_t{i} * 400000, 30, 80200);
        file.Event(1000000 + int64_t{i} * 400000 + 12000, 31, 80201);
    }
    // The closing event lies far behind the pairs: with 30 of them the last ion comes at 12612000.
    file.Event(400000000, 5).EndMarker();
    return file.Text();
}

// The electron starts the flight time and goes to the first image, the ion stops it and goes to
// the second. Each pair therefore adds one count to the spectrum and one to each image, which is
// what the tests add up.
const char* const LoadScript = "ELECTRON:=ADDEVENT[IM1, 0, 0, NIL, TOFSTART, IM1]\n"
                               "IONHIT:=ADDEVENT[IM2, 0, 1, NIL, TOFSTOP, IM2]\n"
                               "ADDCOINCCRIT[ELECTRON, IONHIT]\n"
                               "LOAD[CURRINFOLDER, CURRINFILE, 0, 1, 0.01]\n";

double Sum(const std::vector<TChartPoint>& Points) {
    double sum = 0;
    for (const TChartPoint& point : Points) sum += point.Y;
    return sum;
}

uint64_t Sum(const std::vector<uint64_t>& Counts) {
    // The start value's type is the type of the running sum, so a plain 0 would add up in int.
    return std::accumulate(Counts.begin(), Counts.end(), uint64_t{0});
}

} // namespace

// Every test gets a fresh home with two event files and scripted dialogs. A test that builds a
// second program does so on the same home, which is how it imitates a restart.
class ResultFilesWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TTempDir> FHome;
    std::unique_ptr<TScopedDialogs> FDialogs;
    // Read each time a file dialog is asked for, so a test sets it before triggering the menu
    // entry.
    QString FChosen; // what the file dialogs answer

    std::unique_ptr<TDesktopProgram> MakeProgram() const {
        return std::make_unique<TDesktopProgram>(FHome->Path(), std::vector<std::string>{"-R"},
                                                 false);
    }

    static QAction& MenuAction(TDesktopProgram& Program, const char* Name) {
        auto* action = Program.MainWindow().findChild<QAction*>(QString::fromLatin1(Name));
        // A reference cannot stand for a missing entry, so a wrong name aborts the whole run here.
        if (!action) qFatal("no menu entry %s", Name);
        return *action;
    }

    // Points the host at a file in the data folder and runs LoadScript on it. A failed comparison
    // in this helper records the failure but returns only from the helper, so the calling test
    // still goes on.
    void LoadFile(TDesktopProgram& Program, const std::string& Name) {
        Program.Host().SetInputFolder(FHome->Path() + "/data/");
        Program.Host().SetInputFile(Name);
        // The script lives only until this function returns, so whatever a test saves afterwards
        // must be held outside it.
        TScript script;
        QCOMPARE(QString::fromStdString(RunText(script, LoadScript)),
                 QStringLiteral("Normal termination."));
    }

private slots:
    void init() {
        FHome = std::make_unique<TTempDir>();
        InstallChannelList(FHome->Path());
        for (const char* folder : {"XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            qputenv(folder, QByteArray::fromStdString(FHome->Path()));
        FDialogs = std::make_unique<TScopedDialogs>();
        // 30 and 12 pairs give different totals, so a sum of 30, 12 or 42 tells which file, or
        // both, went into a result.
        FHome->Write("data/run.vqd", PairsFile(30));
        FHome->Write("data/other.vqd", PairsFile(12));
        SetFileDialogSeam([this](const TFileDialogRequest&) { return FChosen; });
    }
    void cleanup() {
        // The seam's function captures this object, so it is removed before the members it relies
        // on are torn down.
        SetFileDialogSeam({});
        FDialogs.reset();
        FHome.reset();
    }

    void fileMenuStandsBeforeTheWindowsMenu() {
        const auto program = MakeProgram();
        QMenuBar* bar = program->MainWindow().findChild<QMenuBar*>();
        QVERIFY(bar);
        const QList<QAction*> menus = bar->actions();
        // Guards the two indexed reads below.
        QVERIFY(menus.size() >= 2);
        QCOMPARE(menus[0]->text(), QStringLiteral("&File"));
        QCOMPARE(menus[1]->text(), QStringLiteral("&Windows"));
        QCOMPARE(MenuAction(*program, "SaveResults").text(), QString::fromUtf8("Save results…"));
        QCOMPARE(MenuAction(*program, "OpenResults").text(), QString::fromUtf8("Open results…"));
        program->MainWindow().show();
        QVERIFY(SaveScreenshot(program->MainWindow(), QStringLiteral("main-file-menu.png")));
    }

    void saveWritesWhatTheLastLoadProduced() {
        const auto program = MakeProgram();
        // Before any load there is nothing to save, and the user is told so.
        FChosen = QString::fromStdString(FHome->Path() + "/early.nxs");
        // A path is ready as the dialog's answer, so the absence of the file shows that saving was
        // refused and not merely cancelled.
        MenuAction(*program, "SaveResults").trigger();
        QVERIFY(!FileExists(FHome->Path() + "/early.nxs"));
        QVERIFY(std::any_of(FDialogs->Shown.begin(), FDialogs->Shown.end(), [](const auto& Text) {
            return Text.rfind("No results to save", 0) == 0;
        }));

        LoadFile(*program, "run.vqd");
        // The file the load script left behind is no longer in any data slot: the host kept it.
        FChosen = QString::fromStdString(FHome->Path() + "/saved.nxs");
        MenuAction(*program, "SaveResults").trigger();
        const TResultFile saved = ReadResultFile(FHome->Path() + "/saved.nxs");
        QCOMPARE(saved.Entries.size(), size_t(1));
        const TResultHistograms& h = saved.Entries[0].Definitions.at(0);
        QCOMPARE(Sum(h.TOF), uint64_t(30));
        // The bin is 0.3 / 0.01 = 30. As the total is also 30, every count lies in this one bin.
        QCOMPARE(h.TOF.at(30), uint64_t(30)); // 0.3 us in bins of 0.01 us
        // Images are indexed by the pixel number itself: the first holds the electrons on 80200,
        // the second the ions on 80201.
        QCOMPARE(h.Images[0].at(80200), uint64_t(30));
        QCOMPARE(h.Images[1].at(80201), uint64_t(30));
        QCOMPARE(saved.Entries[0].Steps.at(0).InputPath, FHome->Path() + "/data/run.vqd");
    }

    void openShowsAResultFileAsALoadShowsItsFile() {
        const auto program = MakeProgram();
        LoadFile(*program, "run.vqd");
        FChosen = QString::fromStdString(FHome->Path() + "/run.nxs");
        MenuAction(*program, "SaveResults").trigger();
        // This load replaces the first as the last one, so other.nxs holds 12 pairs and not 42.
        LoadFile(*program, "other.vqd");
        FChosen = QString::fromStdString(FHome->Path() + "/other.nxs");
        MenuAction(*program, "SaveResults").trigger();
        // The merged file holds 30 + 12 = 42 pairs, a total neither load gives by itself, so
        // seeing 42 below proves that the opened file is shown.
        WriteResultFile(
            FHome->Path() + "/sum.nxs",
            MergeResultFiles({FHome->Path() + "/run.nxs", FHome->Path() + "/other.nxs"}, {}));

        FChosen = QString::fromStdString(FHome->Path() + "/sum.nxs");
        MenuAction(*program, "OpenResults").trigger();
        QCOMPARE(Sum(program->Host().Chart().TOFSeries().Points()), 42.0);
        QCOMPARE(program->ImageWindow(1).Model().Sum(), 42.0);
        QCOMPARE(program->ImageWindow(2).Model().Sum(), 42.0);
        QVERIFY(program->TOFWindow().isVisible());
        const QString listing = program->LoadedParamsWindow().Listing()->toPlainText();
        QVERIFY2(listing.contains(QStringLiteral("Clock restarts")), qPrintable(listing));
        QVERIFY(SaveScreenshot(program->TOFWindow(), QStringLiteral("tof-opened-results.png")));

        // What was opened is what "Save results…" saves now.
        FChosen = QString::fromStdString(FHome->Path() + "/again.nxs");
        MenuAction(*program, "SaveResults").trigger();
        const TResultFile again = ReadResultFile(FHome->Path() + "/again.nxs");
        // The last load had 12 pairs, so 42 here can only come from the opened file.
        QCOMPARE(Sum(again.Entries.at(0).Definitions.at(0).TOF), uint64_t(42));

        // A file that is no result file is refused by name and changes nothing shown.
        FHome->Write("bad.nxs", "not a result");
        FChosen = QString::fromStdString(FHome->Path() + "/bad.nxs");
        MenuAction(*program, "OpenResults").trigger();
        // The earlier 42 counts must still stand, so a refused file may not clear the chart first.
        QCOMPARE(Sum(program->Host().Chart().TOFSeries().Points()), 42.0);
    }

    void theSettingsTickSavesBesideEveryLoadedFile() {
        auto program = MakeProgram();
        TForm3& dialog = program->SettingsDialog();
        dialog.show();
        auto* tick = dialog.findChild<QCheckBox*>(QStringLiteral("SaveResultsBeside"));
        QVERIFY(tick);
        QVERIFY(!tick->isChecked());
        tick->setChecked(true);
        QVERIFY(SaveScreenshot(dialog, QStringLiteral("settings-save-results.png")));
        // The tick is applied by this button; the setting is read back only after the click.
        dialog.findChild<QPushButton*>(QStringLiteral("BitBtn4"))->click();
        QVERIFY(program->Context().Settings().SaveResultsBeside());

        LoadFile(*program, "run.vqd");
        // The result takes the loaded file's folder and name with the ending changed: data/run.vqd
        // gives data/run.nxs. No menu entry was triggered for it.
        const TResultFile beside = ReadResultFile(FHome->Path() + "/data/run.nxs");
        QCOMPARE(Sum(beside.Entries.at(0).Definitions.at(0).TOF), uint64_t(30));

        // The tick survives a restart, and unticking it ends the saving.
        program.reset();
        const auto again = MakeProgram();
        again->SettingsDialog().show();
        auto* shown =
            again->SettingsDialog().findChild<QCheckBox*>(QStringLiteral("SaveResultsBeside"));
        QVERIFY(shown->isChecked());
        shown->setChecked(false);
        again->SettingsDialog().findChild<QPushButton*>(QStringLiteral("BitBtn4"))->click();
        // Loads the other file because run.nxs already exists from the first half; a missing
        // other.nxs then shows that the saving has ended.
        LoadFile(*again, "other.vqd");
        QVERIFY(!FileExists(FHome->Path() + "/data/other.nxs"));
    }
};

QTEST_MAIN(ResultFilesWindowTest)
#include "ResultFilesWindowTest.moc"

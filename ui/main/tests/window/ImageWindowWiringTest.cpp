// The image windows and the coincidence setup window inside the desktop program: what a script
// plots arrives in them, CURRENT1 and CURRENT2 read the regions they hold, the subtraction box
// and the setup answer the script's questions, and their keys survive a restart.

#include "backend/UEPICS.h"
#include "backend/UIniFile.h"
#include "backend/USettings.h"
#include "core/UROI.h"
#include "core/tests/EventFileWriter.h"
#include "core/tests/ServiceFakes.h"
#include "core/tests/TestSupport.h"
#include "script/UProgramContext.h"
#include "script/tests/FakeScriptHost.h"
#include "ui/analysis/WCoincidence.h"
#include "ui/analysis/WImage.h"
#include "ui/analysis/WTOF.h"
#include "ui/main/WDesktopHost.h"
#include "ui/main/WProgram.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

class ImageWindowWiringTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TTempDir> FHome;
    std::unique_ptr<TScopedDialogs> FDialogs;

    std::unique_ptr<TDesktopProgram> MakeProgram() const {
        return std::make_unique<TDesktopProgram>(FHome->Path(), std::vector<std::string>{"-R"},
                                                 false);
    }

private slots:
    void init() {
        FHome = std::make_unique<TTempDir>();
        InstallChannelList(FHome->Path());
        for (const char* folder : {"XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            qputenv(folder, QByteArray::fromStdString(FHome->Path()));
        FDialogs = std::make_unique<TScopedDialogs>();
    }
    void cleanup() {
        FDialogs.reset();
        FHome.reset();
    }

    void windowsListedForPictures() {
        const auto program = MakeProgram();
        QStringList names;
        for (const auto& [window, name] : program->Windows()) names << name;
        for (const char* name : {"image-1", "image-2", "coincidence", "account"})
            QVERIFY2(names.contains(QString::fromLatin1(name)), name);
        QCOMPARE(program->ImageWindow(1).WindowNumber(), 1);
        QCOMPARE(program->ImageWindow(2).objectName(), QStringLiteral("WImage2"));
    }

    void scriptsSeeTheWindows() {
        auto program = MakeProgram();
        TForm7& first = program->ImageWindow(1);
        TForm7& second = program->ImageWindow(2);
        first.Model().SelectROIKind(TROIKind::Ring);
        first.Model().TypeROIParameter(TROIParameter::CenterX, "0.05");
        second.Model().SelectROIKind(TROIKind::Cross);

        // CURRENT1 and CURRENT2 copy what the windows hold now.
        QCOMPARE(TImageROI::Recreate("CURRENT1")->Signature(),
                 std::string("RING, 0.05, 0, 0.1, 0.2, 1"));
        QCOMPARE(TImageROI::Recreate("current2")->Signature(), std::string("CROSS, 0, 0, 0.01"));
        QCOMPARE(TImageROI::Recreate("CURRENT1ASCIRCLE")->Signature(),
                 std::string("CIRCLE, 0.05, 0, 0.1, 1"));

        // PLOTIMAGE puts the electron image into window 1.
        TEventFileWriter file;
        file.Version(20160919);
        for (int i = 0; i < 200; ++i) file.Event(1000000 + i * 40000, 30, 200 * 400 + 200 + i % 7);
        file.Event(40000000, 5).EndMarker();
        FHome->Write("data/run.vqd", file.Text());
        TScript script;
        QCOMPARE(QString::fromStdString(
                     RunText(script, "ELECTRON:=ADDEVENT[IM1, 0, 0, NIL, TOFSTART, IM1]\n"
                                     "ADDCOINCCRIT[ELECTRON]\n"
                                     "LOAD[" +
                                         FHome->Path() +
                                         "/data/, run.vqd, 0, 10, 0.05]\n"
                                         "PLOTIMAGE[IM1RES[1], IM1]\n")),
                 QStringLiteral("Normal termination."));
        QVERIFY(first.Model().Sum() > 100);
        QCOMPARE(second.Model().Sum(), 0.0);
        QCOMPARE(program->Host().Image(1).get(), &first.Model().Image());

        // The subtraction box of the window asked, shown on the Ring tab only.
        TScriptHost& host = program->Host();
        first.findChild<QCheckBox*>(QStringLiteral("CheckBox2"))->setChecked(true);
        QVERIFY(host.SubtractionRequested(1));
        QVERIFY(!host.SubtractionRequested(2));
        first.findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(2);
        QVERIFY(!host.SubtractionRequested(1));

        // CURRCOINCCRIT reads the setup window.
        program->CoincidenceWindow().Model().SetEventCount(2);
        program->CoincidenceWindow().Model().SetChannel(1, 4);
        const TCoincidenceCriteria criteria = host.CurrentCoincidence();
        QCOMPARE(criteria.size(), size_t(2));
        QCOMPARE(criteria[1].Event, 4);

        // The keys of all three windows are written at the end and read at the next start.
        program.reset();
        const TMemIniFile ini(FHome->Path() + "/Vesquin.ini");
        QCOMPARE(ini.ReadString("WImage", "CenterX1", ""), std::string("0.05"));
        QCOMPARE(ini.ReadString("WImage", "Subtract1", ""), std::string("1"));
        QCOMPARE(ini.ReadInteger("WCoincidence", "EventCount", -1), 1);
        program = MakeProgram();
        QCOMPARE(program->ImageWindow(1).Model().ROIEditor().Params().CenterX, 0.05);
        QCOMPARE(program->CoincidenceWindow().Model().EventCount(), 2);
    }

    // "Invert" in an image window of the program: the spectrum and the anisotropy reach the
    // TOF window through the program's host with an error for every point.
    void invertingFillsTheTOFWindowWithErrorBars() {
        auto program = MakeProgram();
        TForm7& first = program->ImageWindow(1);
        const int n = first.Model().AxisLength();
        // Electrons on one Newton sphere of 60 pixels, directions spread evenly, projected
        // along the line of sight onto the detector.
        auto image = std::make_shared<TImageData>(static_cast<size_t>(n) * n);
        std::mt19937 random(5);
        std::uniform_real_distribution<double> uniform(-1, 1);
        for (int k = 0; k < 200000; ++k) {
            const double cosine = uniform(random), phi = 3.14159265358979 * uniform(random);
            const double sine = std::sqrt(1 - cosine * cosine);
            const int column = static_cast<int>(std::floor(n / 2.0 + 60 * sine * std::cos(phi)));
            const int row = static_cast<int>(std::floor(n / 2.0 + 60 * cosine));
            ++(*image)[static_cast<size_t>(row) * n + column];
        }
        first.AssignImage(image);
        first.findChild<QComboBox*>(QStringLiteral("ComboBox1"))->setCurrentIndex(0);
        first.findChild<QPushButton*>(QStringLiteral("InvertButton"))->click();
        const TTOFChart& chart = program->TOFWindow().Chart();
        QVERIFY(!chart.TOFMode());
        QCOMPARE(chart.SeriesCount(), 4);
        for (int i : {2, 3}) {
            const TChartSeries& series = chart.Series(i);
            QVERIFY(series.Count() > 0);
            QCOMPARE(series.Errors().size(), series.Count());
            QVERIFY(*std::max_element(series.Errors().begin(), series.Errors().end()) > 0);
        }
        QCOMPARE(chart.Series(2).Name(), std::string("Spectrum (counts/eV)"));
    }
};

QTEST_MAIN(ImageWindowWiringTest)
#include "ImageWindowWiringTest.moc"

// The coincidence setup window's "Sort current file" inside the desktop program: the main
// window's input file sorted with the definition the window shows, through the interpreter, so
// that the TOF window and the image windows show what the same load script would show and the
// run is logged and told like any other.

#include "backend/UEPICS.h"
#include "backend/ULogbook.h"
#include "core/UVqdWriter.h"
#include "core/tests/ServiceFakes.h"
#include "core/tests/TestSupport.h"
#include "script/UScript.h"
#include "script/UScriptDatabase.h"
#include "ui/analysis/UTOFChart.h"
#include "ui/analysis/WCoincidence.h"
#include "ui/analysis/WImage.h"
#include "ui/common/tests/Screenshots.h"
#include "ui/main/WDesktopHost.h"
#include "ui/main/WMain.h"
#include "ui/main/WProgram.h"
#include "ui/main/WScript.h"
#include "ui/main/tests/WindowControls.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>
#include <fstream>
#include <memory>

namespace {

// The load script of the example: electrons on detector 1 start, ions on detector 2 arriving
// 0 to 20 us later stop; each hit's pixel into its image.
const char* const LoadScript = "ELECTRON:=ADDEVENT[IM1, 0, 0, NIL, TOFSTART, IM1]\r\n"
                               "ION:=ADDEVENT[IM2, 0, 20, NIL, TOFSTOP, IM2]\r\n"
                               "ADDCOINCCRIT[ELECTRON, ION]\r\n"
                               "LOAD[CURRINFOLDER, CURRINFILE, 0, 20, 0.05]\r\n"
                               "PLOTTOF[TOFRES[1]]\r\n"
                               "PLOTIMAGE[IM1RES[1], IM1]\r\n"
                               "PLOTIMAGE[IM2RES[1], IM2]\r\n";

void Type(QLineEdit* Field, const QString& Text) {
    Field->setFocus();
    Field->selectAll();
    QTest::keyClicks(Field, Text);
}

// The texts of the logbook's script-start entries, each "name CR LF text".
std::vector<std::string> ScriptStarts(const std::string& LogFile) {
    const std::string bytes = ReadWholeFile(LogFile);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    std::vector<std::string> starts;
    for (size_t at = 0; at < bytes.size();) {
        const TLogFrame frame = ParseLogFrame(data + at, bytes.size() - at);
        if (frame.Status != TLogFrame::Complete) break;
        const size_t header = frame.FieldSize + 9;
        if (data[at + frame.FieldSize + 8] == ltScriptStart) {
            std::string text;
            for (size_t i = at + header; i + 1 < at + frame.Length + frame.FieldSize; i += 2)
                text += static_cast<char>(data[i]);
            starts.push_back(text);
        }
        at += frame.FieldSize + static_cast<size_t>(frame.Length);
    }
    return starts;
}

} // namespace

class CoincidenceSortTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TTempDir> FHome;
    std::unique_ptr<TScopedDialogs> FDialogs;

private slots:
    void init() {
        FHome = std::make_unique<TTempDir>();
        InstallChannelList(FHome->Path());
        for (const char* folder : {"XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            qputenv(folder, QByteArray::fromStdString(FHome->Path()));
        TScriptDatabase database;
        database.AddScript(database.AddFolder(nullptr, "Process"), "Load", LoadScript);
        database.SaveToFile(FHome->Path() + "/script.dat");
        // Electrons every microsecond on two pixels, ions 5 us after every third one.
        std::filesystem::create_directories(*FHome / "data");
        std::ofstream out(*FHome / "data/run.vqd", std::ios::binary);
        TVqdWriter writer(out, "run.vqd");
        writer.VersionWord(VersionCurrent).ImageSize(400);
        for (int i = 0; i < 300; ++i) {
            writer.Event(int64_t{i} * 40000, ImagingDetector1Code, 100 + i % 2);
            if (i % 3 == 0) writer.Event(int64_t{i} * 40000 + 200000, ImagingDetector2Code, 200);
        }
        writer.EndMarker();
        writer.Flush();
        FDialogs = std::make_unique<TScopedDialogs>();
    }
    void cleanup() {
        FDialogs.reset();
        FHome.reset();
    }

    void sortingShowsWhatTheSameLoadScriptShowsAndIsLoggedAsARun() {
        TDesktopProgram program(FHome->Path(), {"-R"}, false);
        program.Start();
        TForm1& main = program.MainWindow();
        // The first showing's steps done, time is stepped here; the first status update opens
        // the day's logbook.
        QTRY_VERIFY(main.findChild<QTimer*>()->isActive());
        main.findChild<QTimer*>()->stop();
        for (int tick = 0; tick < 5; ++tick) main.TimerTick();
        QVERIFY(GLogbook);
        main.SetInputFolder(*FHome / "data/");
        main.SetInputFile("run.vqd");

        // What the load script shows.
        program.Workspace().SelectNode(
            program.Workspace().Model().Database().FindScriptNode("Load"));
        program.Workspace().RunSelected();
        QCOMPARE(main.Model().Messages().front().Text, std::string("Load: Normal termination."));
        const std::vector<TChartPoint> loaded = program.Host().Chart().Series(0).Points();
        const double image1 = program.ImageWindow(1).Model().Sum();
        const double image2 = program.ImageWindow(2).Model().Sum();
        QCOMPARE(loaded.size(), size_t(400));
        QVERIFY(image1 > 0 && image2 > 0);

        // The same definition set up in the window, as a user clicks it.
        TForm9& window = program.CoincidenceWindow();
        main.ShowToolWindow(window);
        Control<QComboBox>(window, "EventCount")->setCurrentIndex(1);
        for (int event : {0, 1}) {
            Control<QRadioButton>(window, event == 0 ? "IsImage1" : "IsImage2")->click();
            Control<QComboBox>(window, event == 0 ? "Detector1" : "Detector2")
                ->setCurrentIndex(event);
            Control<QComboBox>(window, event == 0 ? "TOFType1" : "TOFType2")
                ->setCurrentIndex(event + 1);
            Control<QComboBox>(window, event == 0 ? "AsImage1" : "AsImage2")
                ->setCurrentIndex(event + 1);
        }
        Type(Control<QLineEdit>(window, "TOFMax2"), "20");
        Type(Control<QLineEdit>(window, "SortTOFMax"), "20");
        Type(Control<QLineEdit>(window, "SortBinWidth"), "0.05");
        QVERIFY(SaveScreenshot(window, QStringLiteral("coincidence-sort.png")));

        // Another file's spectrum first, so that the sort must draw its own.
        program.Host().PlotISeries(TTOF(10, 1), 0, 1);
        for (int image : {1, 2})
            program.Host().AssignImage(image, std::make_shared<TImageData>(400 * 400, 0.0));
        QCOMPARE(program.ImageWindow(1).Model().Sum(), 0.0);
        Click(window, "Sort");
        QCOMPARE(main.Model().Messages().front().Text,
                 std::string("Coincidence sort: Normal termination."));
        const std::vector<TChartPoint>& sorted = program.Host().Chart().Series(0).Points();
        QCOMPARE(sorted.size(), loaded.size());
        for (size_t i = 0; i < sorted.size(); ++i) {
            QCOMPARE(sorted[i].X, loaded[i].X);
            QCOMPARE(sorted[i].Y, loaded[i].Y);
        }
        QCOMPARE(program.ImageWindow(1).Model().Sum(), image1);
        QCOMPARE(program.ImageWindow(2).Model().Sum(), image2);

        // Logged as a run: its name and the lines it ran.
        const std::vector<std::string> starts = ScriptStarts(GLogbook->FileName());
        QCOMPARE(starts.size(), size_t(2));
        QVERIFY2(starts[1].rfind("Coincidence sort\r\n", 0) == 0, starts[1].c_str());
        QVERIFY2(starts[1].find("\r\nLOAD[CURRINFOLDER, CURRINFILE, 0, 20, 0.05]\r\n") !=
                     std::string::npos,
                 starts[1].c_str());

        // Without an input file nothing runs and the window says what is missing.
        main.SetInputFile("");
        Click(window, "Sort");
        QCOMPARE(FDialogs->Shown.back(), std::string(CoincidenceCaptions::NoInputFile));
        QCOMPARE(ScriptStarts(GLogbook->FileName()).size(), size_t(2));
    }
};

QTEST_MAIN(CoincidenceSortTest)
#include "CoincidenceSortTest.moc"

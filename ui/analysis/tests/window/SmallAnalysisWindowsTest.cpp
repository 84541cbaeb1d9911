// The loaded parameters, energy conversion, calibration and scan windows, used as a scientist
// would: a loaded file's listing, a number typed into the conversion table, the presets of a
// scan as a script reads them.

#include "backend/UEPICS.h"
#include "core/UDateTime.h"
#include "core/tests/TestSupport.h"
#include "ui/analysis/WCalibration.h"
#include "ui/analysis/WConvert.h"
#include "ui/analysis/WLoadedParams.h"
#include "ui/analysis/WScan.h"
#include "ui/common/tests/Screenshots.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QtTest>
#include <memory>

namespace {

// The search covers children at each depth and compares the whole caption exactly, returning the
// first match or null. Callers pass the result straight to mouseClick without a check, so a
// changed caption must be changed here in the tests too.
QPushButton* ButtonWithText(QWidget& Window, const QString& Text) {
    for (QPushButton* button : Window.findChildren<QPushButton*>())
        if (button->text() == Text) return button;
    return nullptr;
}

// Matches the tool tip instead of the caption. The resize test finds its four small buttons this
// way, so their hint texts are part of what is tested.
QPushButton* ButtonWithHint(QWidget& Window, const QString& Hint) {
    for (QPushButton* button : Window.findChildren<QPushButton*>())
        if (button->toolTip() == Hint) return button;
    return nullptr;
}

// Clicks, focus and screenshots need a window that is really on screen. A failing QVERIFY returns
// from this helper alone: the test is marked as failed, but the calling test function still runs
// on.
void Show(QWidget& Window) {
    Window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Window));
}

// A measurement of one second with counts on the last timing channel and imaging detector 1,
// and a beamline status of 20 channels at its start and end.
TResultsList Measurement() {
    TResultsList results;
    results.MeasStart = EncodeDateTime({2026, 3, 14, 9, 26, 53});
    // The time counts in steps of 100 ns: 10000000 steps are the 1.0 second expected in the
    // listing. With one second, counts and count rates have the same digits, 5000 counts giving
    // 5.000 kc/s.
    results.MeasTime = 10000000;
    results.Identifier = 4711;
    results.Restarts = 2;
    // The index starts at zero while the listing starts at one, so index 29 is shown as "Channel
    // 30". The next index, 30, already belongs to the detector and is shown as "Image 1".
    results.ChannelCounts[29] = 5000;
    results.ChannelCounts[30] = 1234;
    for (int k = 0; k < 20; ++k) {
        // Each entry pairs a channel id with a value. The end value is one higher than the start
        // value, so a swap of the two shows: channel 3 has 24.5 at the start and 25.5 at the end.
        results.BLStatus[0].push_back({k, 21.5 + k});
        results.BLStatus[1].push_back({k, 22.5 + k});
    }
    results.Calibration = {0.1797, 65.651, 1666.667};
    return results;
}

} // namespace

// The channel table is built once and shared by the tests, while each test makes its own window on
// the stack. Dir is declared before Channels, so the folder with the table's file is removed after
// the table is gone.
class SmallAnalysisWindowsTest : public QObject {
    Q_OBJECT

    TTempDir Dir;
    std::unique_ptr<TEPICS> Channels;

private slots:
    void initTestCase() {
        std::string list;
        // One tab-separated line per channel. Ids 0 to 199 include the 20 ids of the beamline
        // status, so each status entry finds a name. Id 0 gets a name of its own, which shows that
        // the listing takes names from the table instead of building them from the id.
        for (int id = 0; id < 200; ++id)
            list += std::to_string(id) + "\tX:CH" + std::to_string(id) + "\tM\tDBF_DOUBLE\t" +
                    (id == 0 ? std::string("Photon energy") : "Channel " + std::to_string(id)) +
                    "\tc\t1\n";
        Channels = std::make_unique<TEPICS>(0, 0, Dir.Write("channels.dat", list));
    }

    void LoadedParametersListTheMeasurement() {
        TForm17 window(nullptr, Channels.get());
        Show(window);
        window.FillParams(Measurement());
        // The lines are read with value(), which gives an empty string past the end, so a listing
        // that is too short fails a comparison instead of an index check.
        const QStringList lines = window.Listing()->toPlainText().split('\n');
        QCOMPARE(lines.value(1), QString("Measurement time:     1.0"));
        QCOMPARE(lines.value(2), QString("Unique identifier:    4711"));
        QCOMPARE(lines.value(3), QString("Clock restarts:       2"));
        // Values start at column 22 in the lines compared here: "Photon energy" is 13 characters
        // plus 9 spaces, and "Channel 3: " is 11 characters plus the 11 spaces added below.
        QCOMPARE(lines.value(4), QString("Photon energy         21.5000 vs. 22.5000"));
        QCOMPARE(lines.value(5), QString("Channel 30:           5000 (5.000 kc/s)"));
        QCOMPARE(lines.value(6), QString("Image 1:              1234 (1.234 kc/s)"));
        // The expected numbers come from the table's own formatting, so this checks name, padding
        // and order of start and end, not the number of decimals. The line is searched for, as its
        // position is not part of the test.
        QVERIFY(lines.contains(QString::fromStdString("Channel 3: " + std::string(11, ' ') +
                                                      Channels->EPICSToString(3, 24.5) + " vs. " +
                                                      Channels->EPICSToString(3, 25.5))));
        // The calibration is listed in the opposite order to the one in which Measurement() fills
        // it, with the 1666.667 first.
        QCOMPARE(lines.last(), QString("Calibration: 1666.667, 65.651, 0.1797"));
        QVERIFY(lines.value(0).startsWith("Measurement started:  "));
        QVERIFY(lines.value(0).contains("2026") || lines.value(0).contains("26"));
        SaveScreenshot(window, "loaded-parameters.png");

        // Ctrl+A in the listing selects everything, to be copied.
        window.Listing()->setFocus();
        QTest::keyClick(window.Listing(), Qt::Key_A, Qt::ControlModifier);
        // Sizes are compared because the texts differ: selectedText() has a Unicode paragraph
        // separator where toPlainText() has a newline. Both are one character long.
        QCOMPARE(window.Listing()->textCursor().selectedText().size(),
                 window.Listing()->toPlainText().size());

        // The next file replaces the listing.
        window.FillParams(TResultsList());
        // An empty result has no start, time, identifier, status or count lines. The restarts and
        // the calibration are listed even when they are zero.
        QCOMPARE(window.Listing()->toPlainText(),
                 QString("Clock restarts:       0\nCalibration: 0, 0, 0"));
    }

    // Without a table the status channels have no names, and their lines are dropped while the
    // counts and calibration stay. "vs." stands for the status lines here, because the expected
    // count and calibration lines do not contain it. The window need not be shown, as its text
    // alone is read.
    void LoadedParametersWithoutAChannelTableLeaveTheStatusOut() {
        TForm17 window(nullptr, nullptr);
        window.FillParams(Measurement());
        const QString text = window.Listing()->toPlainText();
        QVERIFY(!text.contains("vs."));
        QVERIFY(text.contains("Channel 30:"));
        QVERIFY(text.endsWith("Calibration: 1666.667, 65.651, 0.1797"));
    }

    void LoadedParametersResizeByTheirSmallButtons() {
        TForm17 window(nullptr, Channels.get());
        Show(window);
        const QSize before = window.size();
        // Each click changes one dimension by 12 pixels, and the four add up to nothing: (0, 12),
        // (-12, 12), (0, 12), (0, 0). The last comparison therefore also covers "Wider" and
        // "Shorter".
        QTest::mouseClick(ButtonWithHint(window, "Taller"), Qt::LeftButton);
        QCOMPARE(window.size(), before + QSize(0, 12));
        QTest::mouseClick(ButtonWithHint(window, "Narrower"), Qt::LeftButton);
        QCOMPARE(window.size(), before + QSize(-12, 12));
        QTest::mouseClick(ButtonWithHint(window, "Wider"), Qt::LeftButton);
        QTest::mouseClick(ButtonWithHint(window, "Shorter"), Qt::LeftButton);
        QCOMPARE(window.size(), before);
        QTest::mouseClick(ButtonWithText(window, "Close window"), Qt::LeftButton);
        QVERIFY(!window.isVisible());
    }

    void ConversionTableFollowsTheTypedNumber() {
        TForm5 window(nullptr);
        Show(window);
        QLineEdit* input = window.Box(0, 0);
        QTest::keyClicks(input, "1");
        // The row is the unit in which the typed number is taken, the column the unit it is turned
        // into. So (0, 1) and (1, 0) hold inverse factors, 0.03674932379 and 27.2113850506309, and
        // the diagonal keeps the number.
        const struct {
            int Row, Column;
            const char* Text;
        } one[] = {{0, 1, "0.03674932379"},    {0, 2, "96.4853329"},
                   {0, 4, "8065.54401"},       {0, 5, "12398.4193"},
                   {1, 0, "27.2113850506309"}, {1, 2, "2625.4995452802"},
                   {5, 0, "12398.4193"},       {3, 3, "1"}};
        for (const auto& cell : one)
            QCOMPARE(window.Box(cell.Row, cell.Column)->text(), QString(cell.Text));
        SaveScreenshot(window, "energy-conversion.png");

        input->selectAll();
        QTest::keyClicks(input, "2");
        // The last unit is inversely proportional to the first, so doubling the input halves both
        // cells: 12398.4193 / 2 = 6199.20965. A plain factor would have doubled them.
        QCOMPARE(window.Box(0, 5)->text(), QString("6199.20965"));
        QCOMPARE(window.Box(5, 0)->text(), QString("6199.20965"));

        // Not a number, or zero: the computed cells empty, the diagonal mirrors the text.
        for (const char* text : {"1,5", "0", ""}) {
            input->selectAll();
            // Delete empties the cell first, because keyClicks() with the empty text of the last
            // round sends no key and would leave the "0" in place.
            QTest::keyClick(input, Qt::Key_Delete);
            QTest::keyClicks(input, text);
            for (int i = 0; i < 6; ++i) {
                QCOMPARE(window.Box(i, i)->text(), QString(text));
                for (int j = 0; j < 6; ++j)
                    if (i != j) QCOMPARE(window.Box(i, j)->text(), QString());
            }
        }
        // Only the input cell takes typing; a result cell gives its whole text to copy.
        input->selectAll();
        QTest::keyClicks(input, "10");
        QLineEdit* result = window.Box(2, 4);
        QVERIFY(result->isReadOnly());
        QTest::keyClicks(result, "9");
        QCOMPARE(result->text(), QString("835.934723711773"));
        QTest::mouseClick(result, Qt::LeftButton, {}, QPoint(3, 3));
        // The selection is read after pending events have run, so it may be made after the click
        // itself has been handled.
        QCoreApplication::processEvents();
        QCOMPARE(result->selectedText(), result->text());

        QTest::mouseClick(ButtonWithText(window, "Cancel"), Qt::LeftButton);
        QVERIFY(!window.isVisible());
        // Cancel hides the window and empties the computed cells, but the typed number and its
        // copies on the diagonal stay. The cells can still be read because the window object lives
        // until the end of the test.
        QCOMPARE(input->text(), QString("10"));
        QCOMPARE(window.Box(1, 1)->text(), QString("10"));
        QCOMPARE(window.Box(0, 1)->text(), QString());
    }

    void CalibrationShowsTheDesignedValues() {
        TForm4 window(nullptr);
        Show(window);
        QCOMPARE(window.Values()->toPlainText(), QString("1666.667\n65.651\n0.1797"));
        SaveScreenshot(window, "calibration.png");
        // Unlike in the conversion window, Cancel does not close this one; Ok does.
        QTest::mouseClick(ButtonWithText(window, "Cancel"), Qt::LeftButton);
        QVERIFY(window.isVisible());
        QTest::mouseClick(ButtonWithText(window, "Ok"), Qt::LeftButton);
        QVERIFY(!window.isVisible());
    }

    void ScanPresetsFillTheFieldsScriptsRead() {
        TForm18 window(nullptr);
        Show(window);
        QComboBox* presets = window.Presets();
        QCOMPARE(presets->count(), 3);
        QCOMPARE(presets->itemText(0), QString("15.75-15.86 eV"));
        QCOMPARE(presets->itemText(2), QString("21.54-21.60 eV"));
        QCOMPARE(presets->currentIndex(), -1);
        QCOMPARE(window.ScanField(TScanField::Start), std::string());

        // The user picks the second preset from the drop-down.
        presets->setFocus();
        // No preset is selected at first, index -1, so the first Down goes to index 0 and the
        // second to index 1.
        QTest::keyClick(presets, Qt::Key_Down);
        QTest::keyClick(presets, Qt::Key_Down);
        QCOMPARE(presets->currentIndex(), 1);
        const struct {
            TScanField Field;
            const char* Text;
        } second[] = {{TScanField::Start, "7.87"},
                      {TScanField::Stop, "7.94"},
                      {TScanField::Step, "0.0003"},
                      {TScanField::IntTime, "1.00"},
                      {TScanField::Out, "Ar_2nd.txt"}};
        // Each field is checked twice: the text the user sees, and the string that a script is
        // given for the same field.
        for (const auto& field : second) {
            QCOMPARE(window.FieldEdit(field.Field)->text(), QString(field.Text));
            QCOMPARE(window.ScanField(field.Field), std::string(field.Text));
        }
        SaveScreenshot(window, "scan.png");

        // Edited fields are what a script reads.
        QLineEdit* step = window.FieldEdit(TScanField::Step);
        step->selectAll();
        // The new step is readable without pressing Return or leaving the field.
        QTest::keyClicks(step, "0.001");
        QCOMPARE(window.ScanField(TScanField::Step), std::string("0.001"));
        QTest::mouseClick(ButtonWithText(window, "Run scan"), Qt::LeftButton);
        // Starting the scan from the button leaves the preset's start value in its field.
        QCOMPARE(window.ScanField(TScanField::Start), std::string("7.87"));
    }
};

// Supplies main() with a QApplication, which widgets need. The moc output is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(SmallAnalysisWindowsTest)
#include "SmallAnalysisWindowsTest.moc"

// The voltages, alarm and beamline parameters windows, clicked as a user would.

#include "backend/UIniFile.h"
#include "backend/USettings.h"
#include "core/tests/ServiceFakes.h"
#include "core/tests/TestSupport.h"
#include "ui/common/tests/Screenshots.h"
#include "ui/monitor/WAlarm.h"
#include "ui/monitor/WBLParams.h"
#include "ui/monitor/WVoltage.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>
#include <cmath>
#include <map>

namespace {

// Finds the controls of real windows by caption or object name, sends them mouse clicks and keys,
// and checks the result in the controls, in callbacks or in the settings file. A control that is
// not found ends the program through qFatal, so the tests use what they get without a null check.
// Colours are judged from pixels: a control is cut out of a picture of its window, its most
// frequent colour counts as background, and the other pixels are measured against it. Sources,
// reports and the clipboard are lambdas over local variables, so a test changes a window's
// surroundings by assigning to them.
QPushButton* Button(QWidget& Window, const QString& Caption) {
    for (QPushButton* button : Window.findChildren<QPushButton*>())
        if (button->text() == Caption) return button;
    qFatal("no button %s", qPrintable(Caption));
}

// The object name is the key, so renaming a control in a window breaks the tests at run time, not
// when compiling.
template <class T> T* Child(QWidget& Window, const QString& Name) {
    T* child = Window.findChild<T*>(Name);
    if (!child) qFatal("no control %s", qPrintable(Name));
    return child;
}

// The edit fields are named by slot, so slot 16 is "U16".
QLineEdit* SetPoint(QWidget& Window, int Slot) {
    return Child<QLineEdit>(Window, QStringLiteral("U%1").arg(Slot));
}

// Selecting first makes the keys replace the old text. With an empty Text no key is sent and the
// old text stays.
void Type(QLineEdit* Edit, const QString& Text) {
    Edit->selectAll();
    QTest::keyClicks(Edit, Text);
}

// The relative luminance of a colour as the web's accessibility guidelines define it.
double Luminance(QColor Colour) {
    // Undoes the gamma curve of one channel in the range 0 to 1; the weights below apply to linear
    // light.
    const auto linear = [](double C) {
        return C <= 0.03928 ? C / 12.92 : std::pow((C + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so white gives 1 and black 0.
    return 0.2126 * linear(Colour.redF()) + 0.7152 * linear(Colour.greenF()) +
           0.0722 * linear(Colour.blueF());
}

QColor MostFrequentColour(const QImage& Picture) {
    // In this format the pixels come back fully opaque, so equal colours are equal keys.
    const QImage image = Picture.convertToFormat(QImage::Format_RGB32);
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
    // No opaque pixel has the value 0, so the lookup below starts from a count of 0 and the first
    // colour takes over. On a tie the lower colour value stays.
    QRgb most = 0;
    for (const auto& [colour, count] : counts)
        if (count > counts[most]) most = colour;
    return QColor(most);
}

// The contrast between a control's background (its most frequent colour) and the pixel of its
// text that stands out most, as drawn in its window: 1 when nothing is drawn, 21 for black on
// white.
double DrawnContrast(QWidget& Control) {
    // The window is pictured, not the control, because a control without a background of its own
    // shows what its parent paints. mapTo() gives the control's corner in the window's
    // coordinates.
    const QImage image =
        Control.window()
            ->grab(QRect(Control.mapTo(Control.window(), QPoint()), Control.size()))
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    const double back = Luminance(MostFrequentColour(image));
    double contrast = 1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const double text = Luminance(QColor(image.pixel(x, y)));
            // The lighter of the two goes on top, so the ratio is at least 1 for light text on
            // dark as well as dark on light. White on pure red (0.2126) gives 1.05 / 0.2626, about
            // 4.0.
            contrast =
                std::max(contrast, (std::max(back, text) + 0.05) / (std::min(back, text) + 0.05));
        }
    return contrast;
}

} // namespace

// Qt Test runs each private slot as a test of its own. A failed QCOMPARE or QVERIFY returns from
// the slot it stands in.
class MonitorWindowsTest : public QObject {
    Q_OBJECT
private slots:
    void VoltageSetsAreStoredByNameScaledAndSelected() {
        // Catches the dialogs, so the missing name can be checked as text and no box waits for a
        // click.
        TScopedDialogs dialogs;
        TScopedMessageList messages;
        TTempDir folder;
        TSettings store(folder / "Vesquin.ini");
        TForm10 window(nullptr, store);
        window.show();
        QTest::mouseClick(Button(window, "Update / save"), Qt::LeftButton);
        QCOMPARE(dialogs.Shown, std::vector<std::string>{"Missing voltage set name."});
        QCOMPARE(store.VoltageSetCount(), 0);

        Type(Child<QLineEdit>(window, "Edit41"), "Ions");
        Type(SetPoint(window, 0), "1000");
        Type(SetPoint(window, 1), "1001");
        QTest::mouseClick(Button(window, "Update / save"), Qt::LeftButton);
        // Changing just the name and saving again adds a second set; the first one stays.
        Type(Child<QLineEdit>(window, "Edit41"), "Electrons");
        QTest::mouseClick(Button(window, "Update / save"), Qt::LeftButton);
        QCOMPARE(Child<QListWidget>(window, "ListBox1")->count(), 2);

        // The factor for the button "x": 1000 * 1.5 is 1500, and 1001 * 1.5 = 1501.5 becomes the
        // whole number 1502. Empty slots stay empty and do not turn into 0.
        Type(Child<QLineEdit>(window, "Edit1"), "1.5");
        QTest::mouseClick(Button(window, "x"), Qt::LeftButton);
        QCOMPARE(SetPoint(window, 0)->text(), QString("1500"));
        QCOMPARE(SetPoint(window, 1)->text(), QString("1502"));
        QCOMPARE(SetPoint(window, 2)->text(), QString());
        Type(SetPoint(window, 16), "3");
        Type(Child<QLineEdit>(window, "Edit41"), "IONS"); // the same set in other case
        QTest::mouseClick(Button(window, "Update / save"), Qt::LeftButton);
        // The set is overwritten in its old place and takes the new spelling; no third set
        // appears.
        QCOMPARE(store.GetVoltageSetNames(), (std::vector<std::string>{"IONS", "Electrons"}));
        QCOMPARE(store.GetVoltageSet(0).Voltages[0], 1500);

        QTest::mouseClick(Button(window, "Clear all"), Qt::LeftButton);
        QCOMPARE(SetPoint(window, 0)->text(), QString());
        QListWidget* list = Child<QListWidget>(window, "ListBox1");
        QListWidgetItem* first = list->item(0);
        list->setCurrentItem(first);
        // Making an item current in code does not emit itemClicked, which a user's click would, so
        // the signal is sent by hand.
        emit list->itemClicked(first);
        QVERIFY(window.ValidActive());
        QCOMPARE(SetPoint(window, 0)->text(), QString("1500"));
        QCOMPARE(SetPoint(window, 16)->text(), QString()); // 3 V counts as off
        QCOMPARE(Child<QLineEdit>(window, "Edit41")->text(), QString("IONS"));
        SaveScreenshot(window, "voltages.png");

        QTest::mouseClick(Button(window, "Fill with act."), Qt::LeftButton);
        // The button overwrites the set just loaded: slot 0 held 1500 before.
        QCOMPARE(SetPoint(window, 0)->text(), QString());
        // The current item is still the one set above, IONS, so Electrons remains.
        QTest::mouseClick(Button(window, "Delete selected. (Cannot be undone!)"), Qt::LeftButton);
        QCOMPARE(list->count(), 1);
        // A second store reads the same file, so the deletion is seen to have reached the disk and
        // not just the list.
        QCOMPARE(TSettings(folder / "Vesquin.ini").GetVoltageSetNames(),
                 std::vector<std::string>{"Electrons"});
    }

    void PastingTakesOnlyTheWindowsLayout() {
        TTempDir folder;
        TSettings store(folder / "Vesquin.ini");
        TForm10 window(nullptr, store);
        window.show();
        // The full layout has 15 lines: two of voltages, a heading, then blocks of four and of
        // eight.
        std::string block = "A\t1\t2\t3\t4\t7\t8\nB\t11\t12\t13\t14\t17\t18\nhead\n";
        for (int k = 0; k < 4; ++k) block += "60\t61\t62\t63\tx\n";
        for (int k = 0; k < 8; ++k) block += "70\t71\tnote\n";
        // Cuts off the last line, which leaves 14 lines that are each well formed; the number of
        // lines alone makes the paste fail.
        std::string shortBlock = block.substr(0, block.rfind("70\t71"));
        window.SetClipboardSource([&] { return shortBlock; });
        QTest::mouseClick(Button(window, "Paste"), Qt::LeftButton);
        QCOMPARE(SetPoint(window, 0)->text(), QString()); // 14 lines: nothing
        window.SetClipboardSource([&] { return block; });
        QTest::mouseClick(Button(window, "Paste"), Qt::LeftButton);
        // One value from each block: the column after the label in line A, the first column of the
        // four lines, and the second column of the eight.
        QCOMPARE(SetPoint(window, 0)->text(), QString("1"));
        QCOMPARE(SetPoint(window, 20)->text(), QString("60"));
        QCOMPARE(SetPoint(window, 13)->text(), QString("71"));
    }

    void TheAlarmStateIsReportedWhenTheDelayIsSwitchedOff() {
        TTempDir folder;
        TSettings store(folder / "Vesquin.ini");
        TForm10 window(nullptr, store);
        std::vector<std::pair<int, int>> reports;
        window.SetAlarmReport([&](int Source, int State) { reports.emplace_back(Source, State); });
        window.show();
        for (QCheckBox* box : window.findChildren<QCheckBox*>())
            if (box->text() == "Delayed") QTest::mouseClick(box, Qt::LeftButton);
        // Exactly one report, source 1 with state 0, so showing the window has not reported
        // anything by itself.
        QCOMPARE(reports, (std::vector<std::pair<int, int>>{{1, 0}}));
        QCOMPARE(window.Alarm().PrevCAlarm(), 0);
    }

    void TheAlarmWindowListsTheSourcesInAlarmWithoutTakingTheFocus() {
        TForm12 alarm(nullptr);
        std::string voltages = "Voltages ";
        // An empty string means no alarm. A source in alarm returns its name with a blank behind
        // it, which keeps several names apart; the last blank is not shown.
        alarm.RegisterAlarmStateQuery([] { return std::string(); });
        alarm.RegisterAlarmStateQuery([&] { return voltages; });
        QVERIFY(alarm.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(alarm.windowFlags() & Qt::WindowDoesNotAcceptFocus);
        QVERIFY(alarm.testAttribute(Qt::WA_ShowWithoutActivating));
        alarm.show();
        QCOMPARE(alarm.SourcesText(), QString("(Voltages)"));
        SaveScreenshot(alarm, "alarm.png");
    }

    // Placement restored as saved visible, an explicit show, and the sources' states as they
    // come and go: the banner is up exactly while some source is in alarm.
    void TheAlarmWindowShowsOnlyWhileThereIsAnAlarm() {
        TForm12 alarm(nullptr);
        std::string voltages, beamline;
        // The queries read the local strings by reference, so assigning to a string below puts its
        // source in alarm or takes it out.
        alarm.RegisterAlarmStateQuery([&] { return beamline; });
        alarm.RegisterAlarmStateQuery([&] { return voltages; });
        alarm.setVisible(true); // as a placement saved visible restores it
        QVERIFY(!alarm.isVisible());
        alarm.show();
        QVERIFY(!alarm.isVisible());

        voltages = "Voltages ";
        alarm.Refresh();
        QVERIFY(alarm.isVisible());
        QCOMPARE(alarm.SourcesText(), QString("(Voltages)"));
        beamline = "Beamline_params ";
        alarm.Refresh();
        // The order is that of registration: the beamline comes first although its alarm came
        // later.
        QCOMPARE(alarm.SourcesText(), QString("(Beamline_params Voltages)"));
        voltages.clear();
        beamline.clear();
        alarm.Refresh();
        QVERIFY(!alarm.isVisible());
        // The window's own timer follows the sources without being asked.
        voltages = "Voltages ";
        // The macro runs the event loop while it waits, which lets the window's timer fire. It
        // goes on as soon as the condition holds; 10 s is the most it waits.
        QTRY_VERIFY_WITH_TIMEOUT(alarm.isVisible(), 10000);
        voltages.clear();
        QTRY_VERIFY_WITH_TIMEOUT(!alarm.isVisible(), 10000);
    }

    void TheAlarmBannerClosesByItsButtonUntilTheAlarmChanges() {
        TForm12 alarm(nullptr);
        std::string voltages = "Voltages ", beamline;
        alarm.RegisterAlarmStateQuery([&] { return beamline; });
        alarm.RegisterAlarmStateQuery([&] { return voltages; });
        alarm.Refresh();
        QVERIFY(alarm.isVisible());
        QToolButton* close = alarm.findChild<QToolButton*>(QStringLiteral("Close"));
        QVERIFY(close);
        QVERIFY(close->isVisible());
        QVERIFY(!close->toolTip().isEmpty());
        QTest::mouseClick(close, Qt::LeftButton);
        QVERIFY(!alarm.isVisible());
        alarm.Refresh(); // the same alarm: the user has seen it
        QVERIFY(!alarm.isVisible());
        // A further source makes it a different alarm from the one that was closed, so the banner
        // returns with both names.
        beamline = "Beamline_params ";
        alarm.Refresh();
        QVERIFY(alarm.isVisible());
        QCOMPARE(alarm.SourcesText(), QString("(Beamline_params Voltages)"));
        // Closed again, the window still opens when asked while the alarm lasts.
        QTest::mouseClick(close, Qt::LeftButton);
        alarm.show();
        QVERIFY(alarm.isVisible());
    }

    void TheAlarmTextsAreReadableOnRed() {
        TForm12 alarm(nullptr);
        alarm.RegisterAlarmStateQuery([] { return std::string("Voltages "); });
        // Pictured before it is ever shown (as the program's pictures of every window are), it
        // is red already, not white on silver.
        const QColor unshown = MostFrequentColour(alarm.grab().toImage());
        QVERIFY2(unshown.red() > 150 && unshown.green() < 80, qPrintable(unshown.name()));
        alarm.show();
        // Lets the pending layout and paint events run, so that the labels have their final places
        // before they are pictured.
        QCoreApplication::processEvents();
        const QList<QLabel*> labels = alarm.findChildren<QLabel*>();
        // The fixed number keeps the loop below from passing because it found no labels.
        QCOMPARE(labels.size(), 2);
        for (QLabel* label : labels) {
            QVERIFY(!label->text().isEmpty());
            const double contrast = DrawnContrast(*label);
            // 4.5 is the least contrast the web's accessibility guidelines ask for in normal text.
            // White on pure red, at about 4.0, would fail.
            QVERIFY2(contrast >= 4.5,
                     qPrintable(label->text() + QString(" has contrast %1").arg(contrast)));
        }
        QToolButton* close = alarm.findChild<QToolButton*>(QStringLiteral("Close"));
        QVERIFY(close);
        QVERIFY2(DrawnContrast(*close) >= 4.5, "the close button is hard to see");
    }

    void TheLargeDisplayAndTheSectionOfTheParametersWindow() {
        TTempDir folder;
        const std::string ini = folder / "Vesquin.ini";
        std::string mainLabel;
        {
            // The inner block ends the window's life before the file is read, so whatever it saves
            // up to its end is there to be checked.
            TForm6 params(nullptr, ini);
            params.SetBigTextShown([&](const std::string& Text) { mainLabel = Text; });
            params.show();
            params.SetBigText("3.142");
            QCOMPARE(params.BigText(), std::string("3.142"));
            QCOMPARE(mainLabel, std::string("3.142"));
            QCOMPARE(Child<QLabel>(params, "BigText")->text(), QString("3.142"));
            QLabel* value = Child<QLabel>(params, "Value5");
            QCOMPARE(value->text(), QString("n/a"));
            // A click on a value puts its text on the large display and its number, here the 5 of
            // Value5, into the tag.
            QTest::mouseClick(value, Qt::LeftButton);
            QCOMPARE(params.BigText(), std::string("n/a"));
            QCOMPARE(params.Model().BigText().Tag, 5);
            SaveScreenshot(params, "beamline-parameters.png");
            // Clicking the large display itself empties it again.
            QTest::mouseClick(Child<QLabel>(params, "BigText"), Qt::LeftButton);
            QCOMPARE(params.BigText(), std::string());
            // Row 2 is given channel 3, which comes back below as EPICSOptions_2.
            params.PickChannel(2, 3);
            QCOMPARE(params.Model().RowChannel(2), 3);
            QTest::mouseClick(Button(params, "Close window"), Qt::LeftButton);
            QVERIFY(!params.isVisible());
        }
        TMemIniFile file(ini);
        // Rows 0 and 1 were not touched and are saved with the channels they started with. The
        // default of 0 differs from each expected number, so a missing key would show.
        QCOMPARE(file.ReadInteger("BLParAlarm", "EPICSOptions_0", 0), 115);
        QCOMPARE(file.ReadInteger("BLParAlarm", "EPICSOptions_1", 0), 116);
        QCOMPARE(file.ReadInteger("BLParAlarm", "EPICSOptions_2", 0), 3);
        QVERIFY(file.ValueExists("BLParAlarm", "Edit_2001"));
        QVERIFY(file.ValueExists("BLParAlarm", "Check_4013"));
        QVERIFY(file.ValueExists("BLParAlarm", "Edit_3003"));
        // The default is false, so true can come from the file alone.
        QVERIFY(file.ReadBool("BLParAlarm", "AlarmsDisp", false));
    }
};

// Supplies main() with a QApplication. The class is declared in a source file and not in a header,
// so its moc output has to be included below.
QTEST_MAIN(MonitorWindowsTest)
#include "MonitorWindowsTest.moc"

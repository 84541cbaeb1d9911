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
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

namespace {

// Takes the first button at any depth whose caption matches exactly. qFatal ends the program, so
// callers can use the result without a null check.
QPushButton* Button(QWidget& Window, const QString& Caption) {
    for (QPushButton* button : Window.findChildren<QPushButton*>())
        if (button->text() == Caption) return button;
    qFatal("no button %s", qPrintable(Caption));
}

// Finds a control by its object name and its type T; a control of that name but another type
// counts as missing and ends the program.
template <class T> T* Child(QWidget& Window, const QString& Name) {
    T* child = Window.findChild<T*>(Name);
    if (!child) qFatal("no control %s", qPrintable(Name));
    return child;
}

// The set point edits are named after their slot, so slot 16 is "U16".
QLineEdit* SetPoint(QWidget& Window, int Slot) {
    return Child<QLineEdit>(Window, QStringLiteral("U%1").arg(Slot));
}

// Selecting first makes the keys replace the old text instead of adding to it. An empty Text sends
// no key and so leaves the edit as it was.
void Type(QLineEdit* Edit, const QString& Text) {
    Edit->selectAll();
    QTest::keyClicks(Edit, Text);
}

} // namespace

// Qt Test runs each private slot as a test of its own. A failed QCOMPARE or QVERIFY returns from
// that slot at once, so the steps after it are skipped. The slots share no members: each builds
// its own folder, store and window.
class MonitorWindowsTest : public QObject {
    Q_OBJECT
private slots:
    void VoltageSetsAreStoredByNameScaledAndSelected() {
        TScopedDialogs dialogs;
        TScopedMessageList messages;
        TTempDir folder;
        TSettings store(folder / "Vesquin.ini");
        TForm10 window(nullptr, store);
        window.show();
        // Saving without a name must show the message and leave the store empty.
        QTest::mouseClick(Button(window, "Update / save"), Qt::LeftButton);
        QCOMPARE(dialogs.Shown, std::vector<std::string>{"Missing voltage set name."});
        QCOMPARE(store.VoltageSetCount(), 0);

        Type(Child<QLineEdit>(window, "Edit41"), "Ions");
        Type(SetPoint(window, 0), "1000");
        Type(SetPoint(window, 1), "1001");
        QTest::mouseClick(Button(window, "Update / save"), Qt::LeftButton);
        // The edits still hold the values of the first set, so this stores a second set that
        // differs in its name.
        Type(Child<QLineEdit>(window, "Edit41"), "Electrons");
        QTest::mouseClick(Button(window, "Update / save"), Qt::LeftButton);
        QCOMPARE(Child<QListWidget>(window, "ListBox1")->count(), 2);

        // The factor is typed into Edit1 and applied by the "x" button: 1001 * 1.5 = 1501.5 goes
        // to the even 1502, and an empty edit stays empty.
        Type(Child<QLineEdit>(window, "Edit1"), "1.5");
        QTest::mouseClick(Button(window, "x"), Qt::LeftButton);
        QCOMPARE(SetPoint(window, 0)->text(), QString("1500"));
        QCOMPARE(SetPoint(window, 1)->text(), QString("1502"));
        QCOMPARE(SetPoint(window, 2)->text(), QString());
        Type(SetPoint(window, 16), "3");
        Type(Child<QLineEdit>(window, "Edit41"), "IONS"); // the same set in other case
        QTest::mouseClick(Button(window, "Update / save"), Qt::LeftButton);
        // The set is replaced where it stood, at position 0, and takes the new spelling.
        QCOMPARE(store.GetVoltageSetNames(), (std::vector<std::string>{"IONS", "Electrons"}));
        QCOMPARE(store.GetVoltageSet(0).Voltages[0], 1500);

        // Emptying the edits first makes sure that the 1500 checked below comes from the store and
        // not from what was typed.
        QTest::mouseClick(Button(window, "Clear all"), Qt::LeftButton);
        QCOMPARE(SetPoint(window, 0)->text(), QString());
        QListWidget* list = Child<QListWidget>(window, "ListBox1");
        QListWidgetItem* first = list->item(0);
        list->setCurrentItem(first);
        // setCurrentItem moves the selection without sending itemClicked, so the signal is emitted
        // by hand to make the window load the set.
        emit list->itemClicked(first);
        QVERIFY(window.ValidActive());
        QCOMPARE(SetPoint(window, 0)->text(), QString("1500"));
        QCOMPARE(SetPoint(window, 16)->text(), QString()); // 3 V counts as off
        QCOMPARE(Child<QLineEdit>(window, "Edit41")->text(), QString("IONS"));
        SaveScreenshot(window, "voltages.png");

        // No actual values have reached this window, so filling with them empties the 1500 in slot
        // 0.
        QTest::mouseClick(Button(window, "Fill with act."), Qt::LeftButton);
        QCOMPARE(SetPoint(window, 0)->text(), QString());
        // The first set is still the selected one, so "IONS" goes and "Electrons" remains, in the
        // list as well as in the file read afresh below.
        QTest::mouseClick(Button(window, "Delete selected. (Cannot be undone!)"), Qt::LeftButton);
        QCOMPARE(list->count(), 1);
        QCOMPARE(TSettings(folder / "Vesquin.ini").GetVoltageSetNames(),
                 std::vector<std::string>{"Electrons"});
    }

    void PastingTakesOnlyTheWindowsLayout() {
        TTempDir folder;
        TSettings store(folder / "Vesquin.ini");
        TForm10 window(nullptr, store);
        window.show();
        // These lines end in a bare newline and the heading has a single field; the window has to
        // accept both.
        std::string block = "A\t1\t2\t3\t4\t7\t8\nB\t11\t12\t13\t14\t17\t18\nhead\n";
        for (int k = 0; k < 4; ++k) block += "60\t61\t62\t63\tx\n";
        for (int k = 0; k < 8; ++k) block += "70\t71\tnote\n";
        // Cuts at the start of the last "70" line, which leaves 3 + 4 + 7 = 14 lines.
        std::string shortBlock = block.substr(0, block.rfind("70\t71"));
        window.SetClipboardSource([&] { return shortBlock; });
        QTest::mouseClick(Button(window, "Paste"), Qt::LeftButton);
        QCOMPARE(SetPoint(window, 0)->text(), QString()); // 14 lines: nothing
        window.SetClipboardSource([&] { return block; });
        QTest::mouseClick(Button(window, "Paste"), Qt::LeftButton);
        QCOMPARE(SetPoint(window, 0)->text(), QString("1"));
        QCOMPARE(SetPoint(window, 20)->text(), QString("60"));
        // Slot 13 is filled from the second value of the fifteenth line, so this check shows that
        // the paste ran to the end.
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
        // No alarm state was set before, yet unticking "Delayed" reports at once: source 1 with
        // state 0.
        QCOMPARE(reports, (std::vector<std::pair<int, int>>{{1, 0}}));
        QCOMPARE(window.Alarm().PrevCAlarm(), 0);
    }

    void TheAlarmWindowListsTheSourcesInAlarmWithoutTakingTheFocus() {
        TForm12 alarm(nullptr);
        std::string voltages;
        // A query that returns an empty string means its source is not in alarm. The second one
        // reads the variable by reference, so the test can raise that alarm later.
        alarm.RegisterAlarmStateQuery([] { return std::string(); });
        alarm.RegisterAlarmStateQuery([&] { return voltages; });
        // The window has to stay in front without taking keys from the one being worked in, which
        // needs the two flags as well as the attribute.
        QVERIFY(alarm.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(alarm.windowFlags() & Qt::WindowDoesNotAcceptFocus);
        QVERIFY(alarm.testAttribute(Qt::WA_ShowWithoutActivating));
        alarm.show();
        QCOMPARE(alarm.SourcesText(), QString());
        // Hiding and showing again makes the window ask its queries anew. The trailing space of
        // the answer is gone inside the brackets.
        alarm.hide();
        voltages = "Voltages ";
        alarm.show();
        QCOMPARE(alarm.SourcesText(), QString("(Voltages)"));
        SaveScreenshot(alarm, "alarm.png");
    }

    void TheLargeDisplayAndTheSectionOfTheParametersWindow() {
        TTempDir folder;
        const std::string ini = folder / "Vesquin.ini";
        std::string mainLabel;
        {
            TForm6 params(nullptr, ini);
            params.SetBigTextShown([&](const std::string& Text) { mainLabel = Text; });
            params.show();
            params.SetBigText("3.142");
            QCOMPARE(params.BigText(), std::string("3.142"));
            QCOMPARE(mainLabel, std::string("3.142"));
            QCOMPARE(Child<QLabel>(params, "BigText")->text(), QString("3.142"));
            QLabel* value = Child<QLabel>(params, "Value5");
            QCOMPARE(value->text(), QString("n/a"));
            // Clicking a value puts its text in the large display and its number, 5, in the Tag;
            // clicking the large display empties it again.
            QTest::mouseClick(value, Qt::LeftButton);
            QCOMPARE(params.BigText(), std::string("n/a"));
            QCOMPARE(params.Model().BigText().Tag, 5);
            SaveScreenshot(params, "beamline-parameters.png");
            QTest::mouseClick(Child<QLabel>(params, "BigText"), Qt::LeftButton);
            QCOMPARE(params.BigText(), std::string());
            params.PickChannel(2, 3);
            QCOMPARE(params.Model().RowChannel(2), 3);
        }
        // Read after the window is gone, so the checks see what it left on disk. The defaults of 0
        // and false differ from the expected values, so a missing key fails the test.
        TMemIniFile file(ini);
        // Rows 0 and 1 were not touched and are stored with 115 and 116; row 2 holds the 3 picked
        // above.
        QCOMPARE(file.ReadInteger("BLParAlarm", "EPICSOptions_0", 0), 115);
        QCOMPARE(file.ReadInteger("BLParAlarm", "EPICSOptions_1", 0), 116);
        QCOMPARE(file.ReadInteger("BLParAlarm", "EPICSOptions_2", 0), 3);
        QVERIFY(file.ValueExists("BLParAlarm", "Edit_2001"));
        QVERIFY(file.ValueExists("BLParAlarm", "Check_4013"));
        QVERIFY(file.ValueExists("BLParAlarm", "Edit_3003"));
        QVERIFY(file.ReadBool("BLParAlarm", "AlarmsDisp", false));
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(MonitorWindowsTest)
#include "MonitorWindowsTest.moc"

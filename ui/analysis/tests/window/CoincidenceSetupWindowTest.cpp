// The coincidence setup window, clicked as a user would: the captions as users know them, the
// controls making the definition, the image ROI list, the named definitions in the settings
// store (replaced without regard to letter case, refused when the window cannot show them), and
// the window's keys across a restart.

#include "backend/UIniFile.h"
#include "backend/USettings.h"
#include "core/UROI.h"
#include "core/tests/ServiceFakes.h"
#include "core/tests/TestSupport.h"
#include "ui/analysis/WCoincidence.h"
#include "ui/common/tests/Screenshots.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>
#include <memory>

namespace {

// Keeps row order, so comparing with a QStringList checks the order of the entries as well as
// their texts.
QStringList Items(const QListWidget* List) {
    QStringList items;
    for (int i = 0; i < List->count(); ++i) items << List->item(i)->text();
    return items;
}

QStringList Items(const QComboBox* List) {
    QStringList items;
    for (int i = 0; i < List->count(); ++i) items << List->itemText(i);
    return items;
}

// Item rectangles are in viewport coordinates, so the click goes to the viewport and not to the
// list itself. Row must exist: item() gives null for a row out of range.
void ClickRow(QListWidget* List, int Row) {
    QTest::mouseClick(List->viewport(), Qt::LeftButton, {},
                      List->visualItemRect(List->item(Row)).center());
}

// With the old text selected, the first key replaces it. Keys arrive one at a time, so the window
// sees "0" and "0." before "0.5". An empty Text sends no key and leaves the field as it was.
void Type(QLineEdit* Field, const QString& Text) {
    Field->setFocus();
    Field->selectAll();
    QTest::keyClicks(Field, Text);
}

} // namespace

// Qt Test calls init() before and cleanup() after each test slot, so a test starts with its own
// folder, settings store and window and may leave them in whatever state it likes.
class CoincidenceSetupWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TTempDir> FDir;
    // The tests read the messages the window gave from its Shown list, in the order they came.
    std::unique_ptr<TScopedDialogs> FDialogs;
    // Indexed by window number. Holds plain pointers, so a region entered here has to outlive the
    // entry.
    std::unique_ptr<TScopedWindowROIs> FWindowROIs;
    std::unique_ptr<TSettings> FSettings;
    std::unique_ptr<TForm9> FWindow;
    // Owned here while FWindowROIs points to it. It outlives cleanup(); the next init() replaces
    // it after the old pointer table has gone.
    std::unique_ptr<TImageROI> FCircle;

    // One file serves both the settings store and the window's own keys.
    std::string IniFile() const { return *FDir / "Vesquin.ini"; }
    // The window has to be shown, since isVisible() is false for the children of a hidden window.
    // When a window exists already, the new one is constructed before the assignment destroys the
    // old one; a test of a restart therefore resets FWindow first.
    void MakeWindow() {
        FWindow = std::make_unique<TForm9>(nullptr, *FSettings, IniFile());
        FWindow->show();
        QApplication::processEvents();
    }
    // A missing control ends the whole test program through qFatal, so callers use the result
    // without a null check.
    template <typename T> T* Child(const QString& Name) const {
        T* child = FWindow->findChild<T*>(Name);
        if (!child) qFatal("no control %s", qPrintable(Name));
        return child;
    }
    // Controls that exist once per event carry its number, counted from 1, at the end of their
    // name: ("ROI", 2) finds "ROI2".
    template <typename T> T* Child(const char* Name, int Event) const {
        return Child<T>(QString::fromLatin1(Name) + QString::number(Event));
    }
    QListWidget* SavedSets() const { return Child<QListWidget>(QStringLiteral("ListBox2")); }
    QListWidget* ROIList() const { return Child<QListWidget>(QStringLiteral("ListBox1")); }
    // click() acts as a click without a mouse position, and does nothing on a disabled button.
    void Click(const char* Button) const {
        Child<QPushButton>(QString::fromLatin1(Button))->click();
    }

    // Event 1: an electron on detector 1 inside window 1's region, starting the TOF, into image
    // 1; event 2: channel 3 from 0.5 to 2 us, stopping the TOF.
    void SetUpTwoEvents() {
        // The index counts from 0, so 1 means two events.
        Child<QComboBox>(QStringLiteral("EventCount"))->setCurrentIndex(1);
        Child<QRadioButton>("IsImage", 1)->click();
        // Entry 1 is "2. (1) Current ROI", which the definition stores as CURRENT1.
        Child<QComboBox>("ROI", 1)->setCurrentIndex(1);
        // Index 1 marks the start and index 2 the stop; they come out as IsTOF[0] and IsTOF[1].
        Child<QComboBox>("TOFType", 1)->setCurrentIndex(1);
        Child<QComboBox>("AsImage", 1)->setCurrentIndex(1);
        Child<QRadioButton>("IsChannel", 2)->click();
        // The list shows channels from 1, the definition counts events from 0: index 2 reads "3"
        // and gives Event 2.
        Child<QComboBox>("Channel", 2)->setCurrentIndex(2);
        Type(Child<QLineEdit>("TOFMin", 2), QStringLiteral("0.5"));
        Type(Child<QLineEdit>("TOFMax", 2), QStringLiteral("2"));
        Child<QComboBox>("TOFType", 2)->setCurrentIndex(2);
    }

private slots:
    // The folder comes first because the settings path lies in it, and the region is entered
    // before the window is made. Window 1 then has a region and window 2 has none.
    void init() {
        FDir = std::make_unique<TTempDir>();
        FDialogs = std::make_unique<TScopedDialogs>();
        FWindowROIs = std::make_unique<TScopedWindowROIs>();
        FCircle = std::make_unique<TImageROICircle>(0.1, 0, 0.2, 1);
        FWindowROIs->ROIs[1] = FCircle.get();
        FSettings = std::make_unique<TSettings>(IniFile());
        MakeWindow();
    }
    // Takes things down in the reverse order of use: the window before the settings and regions it
    // was given, and the folder last, since the window's keys go into a file there.
    void cleanup() {
        FWindow.reset();
        FSettings.reset();
        FWindowROIs.reset();
        FDialogs.reset();
        FDir.reset();
    }

    void captionsAsUsersKnowThem() {
        QCOMPARE(FWindow->windowTitle(), QStringLiteral("Coincidence"));
        QStringList groups;
        // findChildren also returns hidden boxes, so the groups of events 2 and 3 are found
        // although one event is shown.
        for (const QGroupBox* box : FWindow->findChildren<QGroupBox*>()) groups << box->title();
        // Captions are compared letter for letter, leading blanks included. The caption doubles as
        // the failure message and tells which one is missing.
        for (const char* title : {"Conicidences", "Conicidence setup", " Image ROI setup",
                                  " Event 1", " Event 2", " Event 3", " TOF window / us"})
            QVERIFY2(groups.contains(QString::fromLatin1(title)), title);
        QStringList buttons;
        for (const QPushButton* button : FWindow->findChildren<QPushButton*>())
            buttons << button->text();
        for (const char* caption :
             {"Save coincidence setup", "Delete selected. (Cannot be undone!)",
              "Add current image ROI", "Delete image ROI.", "Cancel"})
            QVERIFY2(buttons.contains(QString::fromLatin1(caption)), caption);
        // The parentheses keep the preprocessor from splitting the braced list at its commas. The
        // two "Current ROI" entries are there although window 2 holds no region.
        QCOMPARE(Items(ROIList()),
                 (QStringList{"1. No image ROI", "2. (1) Current ROI", "3. (2) Current ROI"}));
        // Nine channels, events 0 to 8; a definition with a higher channel cannot be shown.
        QCOMPARE(Items(Child<QComboBox>("Channel", 1)).size(), 9);
        // One event shown; its time window unusable, with the hint saying why.
        QVERIFY(Child<QGroupBox>("Event", 1)->isVisible());
        QVERIFY(!Child<QGroupBox>("Event", 2)->isVisible());
        QVERIFY(!Child<QLineEdit>("TOFMin", 1)->isEnabled());
        // The hint sits on the parent of the field, not on the field.
        QCOMPARE(Child<QLineEdit>("TOFMin", 1)->parentWidget()->toolTip(),
                 QStringLiteral("1st event has no time window"));
        // Enabled although its group is hidden: the state depends on the event's place, not on
        // whether it is shown.
        QVERIFY(Child<QLineEdit>("TOFMin", 2)->isEnabled());
        // Comes last because it changes the controls the checks above rely on.
        if (!ScreenshotFolder().isEmpty()) {
            SetUpTwoEvents();
            SaveScreenshot(*FWindow, QStringLiteral("coincidence-setup.png"));
        }
    }

    void controlsMakeTheDefinition() {
        SetUpTwoEvents();
        QVERIFY(Child<QGroupBox>("Event", 2)->isVisible());
        QVERIFY(!Child<QGroupBox>("Event", 3)->isVisible());
        // A region and a target image belong to image events, so both lists are closed for the
        // channel event.
        QVERIFY(Child<QComboBox>("ROI", 1)->isEnabled());
        QVERIFY(!Child<QComboBox>("ROI", 2)->isEnabled());
        QVERIFY(!Child<QComboBox>("AsImage", 2)->isEnabled());
        const TCoincidenceCriteria criteria = FWindow->GetCurrent();
        QCOMPARE(criteria.size(), size_t(2));
        // 30 is the event number an image event gets.
        QCOMPARE(criteria[0].Event, 30);
        QCOMPARE(criteria[0].sROI, std::string("CURRENT1"));
        QVERIFY(criteria[0].IsTOF[0] && !criteria[0].IsTOF[1]);
        QVERIFY(criteria[0].IsImage[0] && !criteria[0].IsImage[1]);
        // The first event has no time window, and its limit is stored as 0.
        QCOMPARE(criteria[0].TOFMax, int64_t(0));
        QCOMPARE(criteria[1].Event, 2); // channel 3
        // The fields are in microseconds and the definition in steps of 1/40000 of one: 0.5 gives
        // 20000 and 2 gives 80000.
        QCOMPARE(criteria[1].TOFMin, int64_t(20000));
        QCOMPARE(criteria[1].TOFMax, int64_t(80000));
        QVERIFY(criteria[1].IsTOF[1]);
        // Both return the event number of the event so marked, not its place in the list.
        QCOMPARE(FWindow->TOFStart(), 30);
        QCOMPARE(FWindow->TOFStop(), 2);

        // Back to a single channel: its region goes back to the first entry.
        Child<QRadioButton>("IsChannel", 1)->click();
        QCOMPARE(Child<QComboBox>("ROI", 1)->currentIndex(), 0);
        QVERIFY(!Child<QComboBox>("ROI", 1)->isEnabled());
        // The first entry, "1. No image ROI", is stored as NOROI.
        QCOMPARE(FWindow->GetCurrent()[0].sROI, std::string("NOROI"));
        // A window that is not a number fails the definition with the conversion error.
        Type(Child<QLineEdit>("TOFMax", 2), QStringLiteral("2x"));
        QVERIFY_THROWS_EXCEPTION(std::exception, FWindow->GetCurrent());
    }

    void imageROIsAddedAndDeleted() {
        Type(Child<QLineEdit>(QStringLiteral("Description")), QStringLiteral("peak"));
        Click("AddROI");
        // The text is made of the running number in the list, the window the region came from and
        // the description typed.
        QCOMPARE(ROIList()->item(3)->text(), QStringLiteral("4. (1) peak"));
        // The region lists of the events follow the main list, even for event 2, which is hidden
        // here.
        QCOMPARE(Items(Child<QComboBox>("ROI", 2)), Items(ROIList()));
        // Window 2 holds no region: nothing is added.
        Child<QComboBox>(QStringLiteral("ROIWindow"))->setCurrentIndex(1);
        Click("AddROI");
        QCOMPARE(ROIList()->count(), 4);

        Child<QComboBox>(QStringLiteral("EventCount"))->setCurrentIndex(2);
        // Image events throughout, so that the region lists are open.
        for (int e : {1, 2, 3}) Child<QRadioButton>("IsImage", e)->click();
        // Event 1 takes a fixed entry and event 2 the added one, to tell after the deletion a
        // choice that must stay from one that must go.
        Child<QComboBox>("ROI", 1)->setCurrentIndex(2);
        Child<QComboBox>("ROI", 2)->setCurrentIndex(3);
        // An added entry holds the geometry of the region, here that of FCircle, and not a
        // reference such as CURRENT1.
        QCOMPARE(FWindow->GetCurrent()[1].sROI, std::string("CIRCLE, 0.1, 0, 0.2, 1"));
        // The fixed entries stay.
        ClickRow(ROIList(), 1);
        Click("DeleteROI");
        QCOMPARE(ROIList()->count(), 4);
        ClickRow(ROIList(), 3);
        Click("DeleteROI");
        QCOMPARE(ROIList()->count(), 3);
        // A choice before the deleted row keeps its index; the choice of the deleted row falls
        // back to entry 0.
        QCOMPARE(Child<QComboBox>("ROI", 1)->currentIndex(), 2);
        QCOMPARE(Child<QComboBox>("ROI", 2)->currentIndex(), 0);
        QCOMPARE(Child<QComboBox>("ROI", 2)->currentText(), QStringLiteral("1. No image ROI"));
    }

    void definitionsSavedReplacedLoadedAndDeleted() {
        // The name field is still empty here, so saving is refused with one message and nothing is
        // stored.
        Click("SaveSetup");
        QCOMPARE(FDialogs->Shown, std::vector<std::string>{"Missing coincidence definition name."});
        QCOMPARE(SavedSets()->count(), 0);

        SetUpTwoEvents();
        Type(Child<QLineEdit>(QStringLiteral("Name")), QStringLiteral("argon"));
        Type(Child<QLineEdit>(QStringLiteral("Comment")), QStringLiteral("first try"));
        Click("SaveSetup");
        // A second definition, then the first replaced under its name in capitals.
        Child<QComboBox>(QStringLiteral("EventCount"))->setCurrentIndex(0);
        Type(Child<QLineEdit>(QStringLiteral("Name")), QStringLiteral("single"));
        Click("SaveSetup");
        SetUpTwoEvents();
        Type(Child<QLineEdit>("TOFMax", 2), QStringLiteral("3.5"));
        Type(Child<QLineEdit>(QStringLiteral("Name")), QStringLiteral("ARGON"));
        Click("SaveSetup");
        // The replaced definition keeps its place and takes the new spelling; a plain append would
        // give three entries.
        QCOMPARE(Items(SavedSets()), (QStringList{"ARGON", "single"}));
        // 3.5 us times 40000 is 140000, so the stored set is the second version and not the first
        // with 80000.
        QCOMPARE(FSettings->GetCoincidenceSet(0).CoincidenceCriteria[1].TOFMax, int64_t(140000));

        // Clicking a row loads it. The single event comes first, so that event 2 is hidden and row
        // 0 has to bring it back.
        ClickRow(SavedSets(), 1);
        QVERIFY(!Child<QGroupBox>("Event", 2)->isVisible());
        QCOMPARE(Child<QLineEdit>(QStringLiteral("Name"))->text(), QStringLiteral("single"));
        ClickRow(SavedSets(), 0);
        QVERIFY(Child<QGroupBox>("Event", 2)->isVisible());
        QCOMPARE(Child<QLineEdit>(QStringLiteral("Comment"))->text(), QStringLiteral("first try"));
        QVERIFY(Child<QRadioButton>("IsImage", 1)->isChecked());
        QCOMPARE(Child<QComboBox>("ROI", 1)->currentIndex(), 1);
        QCOMPARE(Child<QComboBox>("AsImage", 1)->currentIndex(), 1);
        QCOMPARE(Child<QComboBox>("Channel", 2)->currentText(), QStringLiteral("3"));
        // The stored 20000 and 140000 come back as the short texts typed, without trailing zeros.
        QCOMPARE(Child<QLineEdit>("TOFMin", 2)->text(), QStringLiteral("0.5"));
        QCOMPARE(Child<QLineEdit>("TOFMax", 2)->text(), QStringLiteral("3.5"));
        QCOMPARE(Child<QComboBox>("TOFType", 2)->currentText(), QStringLiteral("stop"));

        ClickRow(SavedSets(), 1);
        Click("DeleteSetup");
        // The deletion has to reach both the list on screen and the settings store.
        QCOMPARE(Items(SavedSets()), QStringList{"ARGON"});
        QCOMPARE(FSettings->GetCoincidenceSetNames(), std::vector<std::string>{"ARGON"});
    }

    // Definitions written by scripts may hold what the window cannot show: refused with a
    // message, the controls as they were.
    void definitionsTheWindowCannotShowAreRefused() {
        TCoincidenceCriterium electron;
        electron.Event = 30;
        // A ring that no entry of the window's list holds.
        electron.sROI = "RING, 0, 0, 0.1, 0.2, 1";
        TCoincidenceCriterium channel12;
        // Event 11 is channel 12, beyond the nine the channel lists offer.
        channel12.Event = 11;
        // The fields are name, comment and events. The order of these calls gives the rows clicked
        // below.
        FSettings->AddCoincidenceSet({"four", "", {electron, electron, electron, electron}});
        FSettings->AddCoincidenceSet({"channel 12", "", {electron, channel12}});
        FSettings->AddCoincidenceSet({"ring", "", {electron}});
        // The sets went into the store without the window, so a new window is made to list them.
        MakeWindow();
        QCOMPARE(Items(SavedSets()), (QStringList{"four", "channel 12", "ring"}));
        ClickRow(SavedSets(), 0);
        ClickRow(SavedSets(), 1);
        QCOMPARE(FDialogs->Shown.size(), size_t(2));
        QCOMPARE(FDialogs->Shown[0],
                 std::string("More than 3-fold coincidences are not supported in GUI."));
        QVERIFY(FDialogs->Shown[1].find("not supported in GUI") != std::string::npos);
        // Name and event kind are still those of a fresh window: a refused set is turned down
        // before any of it reaches these controls.
        QCOMPARE(Child<QLineEdit>(QStringLiteral("Name"))->text(), QString());
        QVERIFY(!Child<QRadioButton>("IsImage", 1)->isChecked());
        // A region not in the list comes in as a new entry.
        ClickRow(SavedSets(), 2);
        // No window number in brackets, as the region came from a definition and not from an image
        // window.
        QCOMPARE(ROIList()->item(3)->text(), QStringLiteral("4. RING, 0, 0, 0.1, 0.2, 1"));
        QCOMPARE(Child<QComboBox>("ROI", 1)->currentIndex(), 3);
    }

    void keysSavedAndRestored() {
        SetUpTwoEvents();
        Type(Child<QLineEdit>(QStringLiteral("Description")), QStringLiteral("peak"));
        Click("AddROI");
        // Index 3 is valid only once the added entry is in the list, so a restart has to restore
        // the entries before the choice.
        Child<QComboBox>("ROI", 1)->setCurrentIndex(3);
        // The window has to be gone before the file is read; its keys are in the file by then.
        FWindow.reset();
        const TMemIniFile ini(IniFile());
        // The default -1 is no valid index, so a missing key cannot pass for a value.
        QCOMPARE(ini.ReadInteger("WCoincidence", "EventCount", -1), 1);
        QCOMPARE(ini.ReadString("WCoincidence", "Ev2_TOFMax", ""), std::string("2"));
        // Added regions are numbered from 0 without the three fixed entries, N for the text and S
        // for the geometry. The choice saved as Ev1_ROI counts the whole list, so the same region
        // is 0 here and 3 there.
        QCOMPARE(ini.ReadString("WCoincidence", "ROI_N0", ""), std::string("4. (1) peak"));
        QCOMPARE(ini.ReadString("WCoincidence", "ROI_S0", ""),
                 std::string("CIRCLE, 0.1, 0, 0.2, 1"));
        QCOMPARE(ini.ReadInteger("WCoincidence", "Ev1_ROI", -1), 3);

        MakeWindow();
        QVERIFY(Child<QGroupBox>("Event", 2)->isVisible());
        QCOMPARE(Child<QComboBox>("ROI", 1)->currentText(), QStringLiteral("4. (1) peak"));
        QCOMPARE(Child<QComboBox>("Channel", 2)->currentIndex(), 2);
        QCOMPARE(Child<QLineEdit>("TOFMin", 2)->text(), QStringLiteral("0.5"));
        QCOMPARE(Child<QComboBox>("TOFType", 1)->currentIndex(), 1);
        // The geometry has to come back along with the text, since the definition is made from it.
        QCOMPARE(FWindow->GetCurrent()[0].sROI, std::string("CIRCLE, 0.1, 0, 0.2, 1"));
    }
};

// Makes a main() with a QApplication, which widgets need, and runs the private slots. The moc file
// is included below because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(CoincidenceSetupWindowTest)
#include "CoincidenceSetupWindowTest.moc"

// The log browser clicked as a user would: loading with masks and a time window, browsing with
// its texts at both ends, searching, saving an attached file, channel histories, and today's
// logbook while the program writes it.

#include "backend/UEPICS.h"
#include "backend/ULogbook.h"
#include "backend/ULogbookBrowser.h"
#include "core/UDateTime.h"
#include "core/tests/ServiceFakes.h"
#include "core/tests/TestSupport.h"
#include "ui/common/UQtDialogs.h"
#include "ui/common/tests/Screenshots.h"
#include "ui/main/WBusy.h"
#include "ui/main/WLogBrowser.h"
#include "ui/main/WMain.h"
#include "ui/main/WProgram.h"
#include "ui/main/WSettings.h"
#include "ui/main/tests/ChannelRecords.h"
#include "ui/main/tests/WindowControls.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeAxis>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSizeGrip>
#include <QSpinBox>
#include <QValueAxis>
#include <QtCharts/QChartView>
#include <QtCharts/QScatterSeries>
#include <QtTest>
#include <atomic>
#include <clocale>
#include <memory>
#include <thread>

namespace {

// EncodeDateTime takes year, month, day, hour, minute, second and millisecond. The result counts
// in days, so a time of day is added as a fraction: Day + 12 * Hour is noon, and one Second more
// is 12:00:01.
const TDateTime Day = EncodeDateTime({2024, 3, 15, 0, 0, 0, 0});
constexpr double Hour = 1.0 / 24, Second = 1.0 / 86400;
// The channel whose values the tests log. The history tests never pick a channel, so they rely on
// this one being the window's first choice, shown there as "Photon energy (eV)".
constexpr int PhotonEnergy = 0;

// Writes one value entry for a single channel, stamped with the current time of the test clock.
void LogValue(TLogbook& Log, int ID, double Value) {
    LogChannelValues(Log, {{ID, Value}});
}

// The type constant doubles as the row number, so both check lists must keep their rows in the
// order of the lt... constants. Rows that are not named keep their state.
void Tick(QListWidget* List, std::initializer_list<int> Types, bool Checked) {
    for (int type : Types) List->item(type)->setCheckState(Checked ? Qt::Checked : Qt::Unchecked);
}

// An empty memo gives one empty string, not an empty list. Callers read lines with value(), which
// yields an empty string past the end, so a short memo fails the comparison instead of crashing.
QStringList MemoLines(QWidget& Window) {
    return Control<QPlainTextEdit>(Window, "Memo1")->toPlainText().split(QLatin1Char('\n'));
}

// Shown first: the browser's picture needs its window on the screen.
void Shoot(QWidget& Window, const char* Name) {
    // Without a screenshot folder the window is never shown, and the tests run on the hidden
    // widgets. A QVERIFY that fails in here marks the test as failed but returns from this helper
    // only.
    if (ScreenshotFolder().isEmpty()) return;
    Window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Window));
    QVERIFY(SaveScreenshot(Window, QLatin1String(Name)));
}

QString BrowseTitle(QWidget& Window) {
    return Control<QGroupBox>(Window, "GroupBox2")->title();
}

QGroupBox* GroupTitled(QWidget& Window, const QString& Title) {
    for (QGroupBox* group : Window.findChildren<QGroupBox*>())
        if (group->title() == Title) return group;
    qFatal("no group %s", qPrintable(Title));
}

QRect RectIn(QWidget& Window, const QWidget& Child) {
    return QRect(Child.mapTo(&Window, QPoint(0, 0)), Child.size());
}

// The scroll area that carries the whole content of a window is no piece of its own: what it
// carries is judged as if it lay on the window.
bool IsWindowBody(const QWidget* W) {
    return W->objectName() == QLatin1String("ScrollingBody");
}

// What a user sees and uses as one piece; the parts inside such a control are its own affair.
bool IsControl(const QWidget* W) {
    if (IsWindowBody(W)) return false;
    return qobject_cast<const QAbstractButton*>(W) || qobject_cast<const QLineEdit*>(W) ||
           qobject_cast<const QComboBox*>(W) || qobject_cast<const QAbstractSpinBox*>(W) ||
           qobject_cast<const QAbstractScrollArea*>(W) || qobject_cast<const QLabel*>(W) ||
           qobject_cast<const QSizeGrip*>(W);
}

// Every visible control and group of Window that lies outside the window or its group, is
// squeezed below the size it needs, or overlaps another: one line each, empty when sound.
QStringList LayoutFaults(QWidget& Window) {
    QList<QWidget*> pieces;
    for (QWidget* w : Window.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&Window)) continue;
        bool inControl = false;
        for (QWidget* p = w->parentWidget(); p && p != &Window; p = p->parentWidget())
            inControl = inControl || IsControl(p);
        if (!inControl && (IsControl(w) || qobject_cast<QGroupBox*>(w))) pieces.append(w);
    }
    const auto name = [](const QWidget* W) {
        const auto* group = qobject_cast<const QGroupBox*>(W);
        const auto* label = qobject_cast<const QLabel*>(W);
        const auto* button = qobject_cast<const QAbstractButton*>(W);
        return QString::fromUtf8(W->metaObject()->className()) + QLatin1Char(' ') +
               W->objectName() + QLatin1Char(' ') +
               (group    ? group->title()
                : label  ? label->text()
                : button ? button->text()
                         : "");
    };
    QStringList faults;
    for (QWidget* w : pieces) {
        const QRect r = RectIn(Window, *w);
        for (QWidget* p = w->parentWidget(); p; p = p == &Window ? nullptr : p->parentWidget())
            if (!RectIn(Window, *p).contains(r))
                faults << name(w) + QStringLiteral(" outside ") + name(p);
        const QSize need = w->minimumSizeHint();
        if ((need.width() > 0 && w->width() < need.width()) ||
            (need.height() > 0 && w->height() < need.height()))
            faults << name(w) + QStringLiteral(" squeezed");
    }
    for (int a = 0; a < pieces.size(); ++a)
        for (int b = a + 1; b < pieces.size(); ++b) {
            if (pieces[a]->isAncestorOf(pieces[b]) || pieces[b]->isAncestorOf(pieces[a])) continue;
            if (RectIn(Window, *pieces[a]).intersects(RectIn(Window, *pieces[b])))
                faults << name(pieces[a]) + QStringLiteral(" overlaps ") + name(pieces[b]);
        }
    return faults;
}

// An attached file holding every byte value, CR LF and NUL among them.
std::string BinaryContent() {
    // Three rounds of 256 give 768 bytes. The same call makes the file that is attached and the
    // expected content of the saved copy, so the two can't drift apart.
    std::string bytes;
    for (int round = 0; round < 3; ++round)
        for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    return bytes;
}

} // namespace

class LogBrowserTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TTempDir> FDir;
    // Handed to the browser window as a plain pointer, as is FBusy, so both must outlive FWindow.
    std::unique_ptr<TEPICS> FChannels;
    // Collects the error messages in order in Errors. Tests compare the whole list, or its back()
    // when earlier failures are already in it.
    std::unique_ptr<TScopedErrorHandler> FErrors;
    // Stands in for message boxes: a test sets Answer beforehand and reads the questions asked
    // from Shown.
    std::unique_ptr<TScopedDialogs> FDialogs;
    std::unique_ptr<TForm11> FBusy;
    std::unique_ptr<TForm20> FWindow;
    // Full path of the log that WriteDay writes. It lies in FDir and is gone after cleanup.
    std::string FLog;

    // The day: 09:00 program start, 09:30 lab book, 10:00 attached file (entries 3 and 4),
    // 10:15, 10:30 and 11:00 script starts, values every 10 s from 10:00, 23:00 a message; the
    // next morning a lab book entry.
    void WriteDay() {
        // The day defaults to the 15th; the last entry passes 16 to fall on the next morning.
        const auto at = [](int H, int M, int S, int D = 15) {
            return EncodeDateTime({2024, 3, D, H, M, S, 0});
        };
        // The logbook stamps entries with this clock, so each SetNow has to come before the entry
        // it is meant for. Entries are written in rising time, and the index checks in the tests
        // count on that order.
        TScopedClock clock(at(9, 0, 0));
        // Local on purpose: the logbook is closed when WriteDay returns, so the tests load a
        // finished file and not a live one.
        TLogbook log(FLog);
        log.Log(nullptr, ltProgramStart, 0);
        clock.SetNow(at(9, 30, 0));
        log.LogText("Sample: argon, first filling", ltLabbookEntry);
        clock.SetNow(at(10, 0, 0));
        // One call writes two entries, the file's name at index 2 and its content at index 3. The
        // window counts from 1, hence entries 3 and 4.
        log.LogFile(FDir->Write("attached/run notes.bin", BinaryContent()));
        // Values 20 to 25 at 10:00:00, 10:00:10 and so on to 10:00:50, at indices 4 to 9. The
        // first shares its time with the attachment.
        for (int i = 0; i < 6; ++i) {
            clock.SetNow(at(10, 0, i * 10));
            LogValue(log, PhotonEnergy, 20 + i);
        }
        const int minutes[] = {15, 30, 60};
        for (int i = 0; i < 3; ++i) {
            // 1440 minutes make a day: 15 / 1440 added to 10:00 is 10:15, and 60 / 1440 is 11:00.
            // The script starts take indices 10 to 12.
            clock.SetNow(at(10, 0, 0) + minutes[i] / 1440.0);
            log.LogText("Scan " + std::to_string(i + 1) + "\r\nLOAD[a]\r\n", ltScriptStart);
        }
        clock.SetNow(at(23, 0, 0));
        log.LogText("Ion detector voltage low", ltMessageToOperator);
        // Index 14, the last of 15 entries. Being on another day, it shows whether a time window
        // really stops at the end of its day.
        clock.SetNow(at(8, 0, 0, 16));
        log.LogText("Argon refilled", ltLabbookEntry);
    }

    // Shown with a log, an entry and a history: the states whose controls take the most room.
    void ShowLoaded(TForm20& W) {
        W.LoadLog(FLog);
        Control<QCheckBox>(W, "CheckBox2")->click();
        Click(W, "BitBtn7");
        Click(W, "BitBtn9");
        W.show();
        QVERIFY(QTest::qWaitForWindowExposed(&W));
    }

private slots:
    void init() {
        FDir = std::make_unique<TTempDir>();
        // The channel list goes into the folder first, because the TEPICS made next is given
        // channels.dat from there.
        InstallChannelList(FDir->Path());
        FChannels = std::make_unique<TEPICS>(21, 24, *FDir / "channels.dat");
        FErrors = std::make_unique<TScopedErrorHandler>();
        FDialogs = std::make_unique<TScopedDialogs>();
        FBusy = std::make_unique<TForm11>(nullptr);
        FWindow = std::make_unique<TForm20>(nullptr, FChannels.get(), FBusy.get());
        FLog = *FDir / "Vesquin.2024-03-15.log";
        // Needs FLog and FDir to be set already.
        WriteDay();
    }
    void cleanup() {
        // The window goes first since it holds pointers to the busy notice and the channels. The
        // folder goes last, after everything that may still have a file in it.
        FWindow.reset();
        FBusy.reset();
        FDialogs.reset();
        FErrors.reset();
        FChannels.reset();
        FDir.reset();
    }

    void LoadsWithTheTypeMaskAndTheTimeWindow() {
        TForm20& w = *FWindow;
        Control<QLineEdit>(w, "LabeledEdit1")->setText(QString::fromStdString(FLog));
        // While the log is read the busy notice is up and pending events are let run.
        TScopedMessagePump pump;
        // The flag is overwritten at each pump, so it ends up with what the last pump during the
        // load saw. It stays false if the load never pumps at all.
        bool busyWhileReading = false;
        pump.OnPump = [&] { busyWhileReading = FBusy->isVisible(); };
        // A marker text: finding it unchanged after the load shows that loading does not touch the
        // memo.
        Control<QPlainTextEdit>(w, "Memo1")->setPlainText("before");
        Click(w, "BitBtn2");
        QVERIFY(busyWhileReading);
        QVERIFY(!FBusy->isVisible());
        QVERIFY(Control<QGroupBox>(w, "GroupBox2")->isEnabled());
        QCOMPARE(FErrors->Errors, std::vector<std::string>{});
        QVERIFY(w.LogbookBrowser());
        QCOMPARE(w.LogbookBrowser()->Count(), 15);
        QCOMPARE(w.LogbookBrowser()->BrowseIndex(), 0);
        // The memo waits for the first navigation; the history window covers the whole log.
        QCOMPARE(Control<QPlainTextEdit>(w, "Memo1")->toPlainText(), QStringLiteral("before"));
        // Taken from the first and last entries, 09:00 on the 15th and 08:00 on the 16th.
        QCOMPARE(Control<QDateEdit>(w, "DateTimePicker3")->date(), QDate(2024, 3, 15));
        QCOMPARE(Control<QLineEdit>(w, "Edit3")->text(), QStringLiteral("09:00:00.000"));
        QCOMPARE(Control<QDateEdit>(w, "DateTimePicker4")->date(), QDate(2024, 3, 16));
        QCOMPARE(Control<QLineEdit>(w, "Edit4")->text(), QStringLiteral("08:00:00.000"));

        // No script starts, no values.
        Tick(Control<QListWidget>(w, "CheckListBox1"), {ltScriptStart, ltEPICSChannelLog}, false);
        Click(w, "BitBtn2");
        // 15 entries less 3 script starts and 6 values. Unticked types are left out of the loaded
        // log altogether, so the indices of the others move up.
        QCOMPARE(w.LogbookBrowser()->Count(), 6);
        QCOMPARE(w.LogbookBrowser()->GetEntryCounts(ltScriptStart), 0);

        // From 10:00 with an empty end time: the rest of that day only.
        Tick(Control<QListWidget>(w, "CheckListBox1"), {ltScriptStart, ltEPICSChannelLog}, true);
        Control<QCheckBox>(w, "CheckBox1")->setChecked(true);
        for (const char* picker : {"DateTimePicker1", "DateTimePicker2"})
            Control<QDateEdit>(w, picker)->setDate(QDate(2024, 3, 15));
        Control<QLineEdit>(w, "Edit1")->setText("10:00");
        Control<QLineEdit>(w, "Edit2")->setText("");
        Click(w, "BitBtn2");
        // Refers to the browser made by this load. The next click on the load button replaces or
        // drops it, so the reference is used just for the checks that follow here.
        const TLogbookBrowser& windowed = *w.LogbookBrowser();
        QCOMPARE(windowed.Count(), 12); // 2 attachment entries, 6 values, 3 scripts, 1 message
        // The start time is inclusive: the attachment and the first value, stamped exactly
        // 10:00:00, are kept.
        QCOMPARE(windowed.MinTime(), EncodeDateTime({2024, 3, 15, 10, 0, 0, 0}));
        QCOMPARE(windowed.GetEntryType(windowed.Count() - 1), int(ltMessageToOperator));
        // The position among entries of the same type counts from 1, while entry indices count
        // from 0.
        QCOMPARE(windowed.GetEntryTypeIndex(0), 1);

        // A time that does not read, and a file that cannot be opened: the error handler says
        // so, the window has no log and stays usable.
        Control<QLineEdit>(w, "Edit2")->setText("10,5");
        Click(w, "BitBtn2");
        QCOMPARE(FErrors->Errors.back(), std::string("'10,5' is not a valid time"));
        QVERIFY(!w.LogbookBrowser());
        QVERIFY(!FBusy->isVisible());
        QVERIFY(Control<QGroupBox>(w, "GroupBox2")->isEnabled());
        // The time window is switched off again, otherwise the unreadable end time would be
        // reported and the missing file never reached.
        Control<QCheckBox>(w, "CheckBox1")->setChecked(false);
        Control<QLineEdit>(w, "LabeledEdit1")->setText(QString::fromStdString(*FDir / "none.log"));
        Click(w, "BitBtn2");
        QVERIFY(QString::fromStdString(FErrors->Errors.back()).contains("none.log"));
        QVERIFY(!w.LogbookBrowser());

        // An empty name asks for a file first; cancelling loads nothing.
        Control<QLineEdit>(w, "LabeledEdit1")->clear();
        std::vector<TFileDialogRequest> asked;
        QString answer;
        // The lambda returns answer by reference to the local, so changing the variable changes
        // what the dialog gives back. It is empty at first, which stands for a cancelled dialog.
        const TFileDialogSeam previous = SetFileDialogSeam([&](const TFileDialogRequest& R) {
            asked.push_back(R);
            return answer;
        });
        Click(w, "BitBtn2");
        QCOMPARE(asked.size(), size_t(1));
        QCOMPARE(asked[0].Kind, TFileDialogRequest::Open);
        QCOMPARE(asked[0].DefaultSuffix, QStringLiteral("log"));
        QVERIFY(asked[0].Filter.contains("*.log"));
        QVERIFY(!w.LogbookBrowser());
        answer = QString::fromStdString(FLog);
        Click(w, "BitBtn2");
        // The full log again, as all types are ticked and the time window is off.
        QCOMPARE(w.LogbookBrowser()->Count(), 15);
        QCOMPARE(Control<QLineEdit>(w, "LabeledEdit1")->cursorPosition(), answer.size());
        // The seam refers to asked and answer, which end with this test, so the former one is put
        // back first.
        SetFileDialogSeam(previous);
    }

    void NavigationTextsAtBothEnds() {
        TForm20& w = *FWindow;
        for (const char* button : {"BitBtn6", "BitBtn4", "BitBtn8", "BitBtn5", "BitBtn9"}) {
            Control<QLineEdit>(w, "LabeledEdit2")->setText("3");
            FErrors->Errors.clear();
            Click(w, button);
            // Getting the current index without a log does nothing at all.
            const bool silent = std::string(button) == "BitBtn8";
            QCOMPARE(FErrors->Errors, silent ? std::vector<std::string>{}
                                             : std::vector<std::string>{"Load log first."});
        }
        w.LoadLog(FLog);
        auto* group = Control<QGroupBox>(w, "GroupBox2");
        QCOMPARE(group->title(), QStringLiteral("Browse Items"));
        Tick(Control<QListWidget>(w, "CheckListBox2"), {ltScriptStart}, true);

        Click(w, "BitBtn7"); // last
        QCOMPARE(MemoLines(w).value(0), QStringLiteral("Amongst the same type : 3 of 3"));
        QVERIFY(MemoLines(w).value(1).endsWith(QStringLiteral("Script start")));
        QCOMPARE(MemoLines(w).value(2), QStringLiteral("Scan 3"));
        QCOMPARE(group->title(), QStringLiteral("Browse items (13/15)"));
        Control<QSpinBox>(w, "SpinEdit1")->setValue(0);
        Click(w, "BitBtn4"); // step 0 forward: the same entry again
        QCOMPARE(group->title(), QStringLiteral("Browse items (13/15)"));
        QCOMPARE(MemoLines(w).value(2), QStringLiteral("Scan 3"));
        Control<QSpinBox>(w, "SpinEdit1")->setValue(1);
        Click(w, "BitBtn4"); // nothing after the last script start
        QCOMPARE(Control<QPlainTextEdit>(w, "Memo1")->toPlainText(),
                 QStringLiteral("Entry not found."));
        QCOMPARE(group->title(), QStringLiteral("Browse items"));
        QCOMPARE(w.LogbookBrowser()->BrowseIndex(), 12);
        Click(w, "BitBtn6"); // first
        QCOMPARE(MemoLines(w).value(0), QStringLiteral("Amongst the same type : 1 of 3"));
        QCOMPARE(group->title(), QStringLiteral("Browse items (11/15)"));
        Click(w, "BitBtn3"); // nothing before the first script start
        QCOMPARE(Control<QPlainTextEdit>(w, "Memo1")->toPlainText(),
                 QStringLiteral("Entry not found."));

        // "All" ticks every type; stepping by 2 backwards from entry 11 lands on entry 9.
        Control<QCheckBox>(w, "CheckBox2")->click();
        Control<QSpinBox>(w, "SpinEdit1")->setValue(2);
        Click(w, "BitBtn3");
        QCOMPARE(group->title(), QStringLiteral("Browse items (9/15)"));
        QCOMPARE(MemoLines(w).value(0), QStringLiteral("Amongst the same type : 5 of 6"));
        QVERIFY(MemoLines(w).value(2).startsWith(QStringLiteral("Photon energy")));
        Click(w, "BitBtn8");
        QCOMPARE(Control<QLineEdit>(w, "LabeledEdit2")->text(), QStringLiteral("9"));
        // Step 0 with the current entry's type unticked.
        Control<QCheckBox>(w, "CheckBox2")->click();
        Control<QSpinBox>(w, "SpinEdit1")->setValue(0);
        Click(w, "BitBtn4");
        QCOMPARE(Control<QPlainTextEdit>(w, "Memo1")->toPlainText(),
                 QStringLiteral("Entry not found."));
        Shoot(w, "log-browser-not-found.png");
    }

    // The ends are reached from wherever the browser stands, also from the entry it stands on
    // right after loading.
    void FirstAndLastReachTheEndsRightAfterLoading() {
        const struct {
            std::initializer_list<int> Ticked; // none: "All"
            std::initializer_list<std::pair<const char*, const char*>> Steps;
        } cases[] = {
            {{},
             {{"BitBtn6", "Browse items (1/15)"},
              {"BitBtn7", "Browse items (15/15)"},
              {"BitBtn7", "Browse items (15/15)"},
              {"BitBtn6", "Browse items (1/15)"}}},
            {{ltProgramStart, ltLabbookEntry},
             {{"BitBtn6", "Browse items (1/15)"}, {"BitBtn7", "Browse items (15/15)"}}},
            {{ltScriptStart}, {{"BitBtn6", "Browse items (11/15)"}}},
            {{ltMessageToOperator}, {{"BitBtn7", "Browse items (14/15)"}}},
        };
        for (const auto& c : cases) {
            TForm20 w(nullptr, FChannels.get(), FBusy.get());
            if (c.Ticked.size() == 0)
                Control<QCheckBox>(w, "CheckBox2")->click();
            else
                Tick(Control<QListWidget>(w, "CheckListBox2"), c.Ticked, true);
            w.LoadLog(FLog);
            for (const auto& [button, title] : c.Steps) {
                Click(w, button);
                QCOMPARE(BrowseTitle(w), QString::fromUtf8(title));
                QVERIFY(MemoLines(w).value(0).startsWith(QStringLiteral("Amongst the same type")));
            }
        }
    }

    // The step field starts at one entry, so that the step buttons step at once.
    void StepButtonsStepFromTheStart() {
        TForm20& w = *FWindow;
        QCOMPARE(Control<QSpinBox>(w, "SpinEdit1")->value(), 1);
        Control<QCheckBox>(w, "CheckBox2")->click();
        w.LoadLog(FLog);
        Click(w, "BitBtn4");
        QCOMPARE(BrowseTitle(w), QStringLiteral("Browse items (2/15)"));
        Click(w, "BitBtn4");
        QCOMPARE(BrowseTitle(w), QStringLiteral("Browse items (3/15)"));
        Click(w, "BitBtn3");
        QCOMPARE(BrowseTitle(w), QStringLiteral("Browse items (2/15)"));
    }

    // A loaded log starts with a caption and a chart of its own, none of the log before.
    void EveryLoadStartsWithAFreshCaptionAndChart() {
        TForm20& w = *FWindow;
        w.LoadLog(FLog);
        Control<QCheckBox>(w, "CheckBox2")->click();
        Control<QSpinBox>(w, "SpinEdit1")->setValue(6);
        Click(w, "BitBtn4");
        QCOMPARE(BrowseTitle(w), QStringLiteral("Browse items (7/15)"));
        Click(w, "BitBtn9");
        QChart* chart = Control<QChartView>(w, "HistoryChart")->chart();
        QCOMPARE(chart->series().size(), 2); // the steps and the samples
        const QString untouched =
            QStringLiteral("Channel history: \"Get as text\" or \"Save\" draws it here");

        Tick(Control<QListWidget>(w, "CheckListBox1"), {ltEPICSChannelLog}, false);
        Click(w, "BitBtn2");
        QCOMPARE(w.LogbookBrowser()->Count(), 9);
        QCOMPARE(BrowseTitle(w), QStringLiteral("Browse Items"));
        QVERIFY(chart->series().isEmpty());
        QVERIFY(chart->axes().isEmpty());
        QCOMPARE(chart->title(), untouched);
        // A load that fails leaves no caption of the log before either.
        Click(w, "BitBtn7");
        QCOMPARE(BrowseTitle(w), QStringLiteral("Browse items (9/9)"));
        Control<QLineEdit>(w, "LabeledEdit1")->setText(QString::fromStdString(*FDir / "none.log"));
        Click(w, "BitBtn2");
        QVERIFY(!w.LogbookBrowser());
        QCOMPARE(BrowseTitle(w), QStringLiteral("Browse Items"));
    }

    // A history without samples says so in words and draws no axes with made-up labels.
    void AnEmptyHistorySaysSoAndDrawsNoAxes() {
        TForm20& w = *FWindow;
        w.LoadLog(FLog);
        auto* channel = Control<QComboBox>(w, "ComboBox1");
        QVERIFY(channel->count() > 1);
        QChart* chart = Control<QChartView>(w, "HistoryChart")->chart();
        const struct {
            int Channel;
            const char* Start; // on the 15th
            const char* End;
            int Points;
        } cases[] = {
            {0, "", "", 6},
            {1, "", "", 0},
            {0, "10:00:00", "10:00:30", 4},
            {0, "11:00", "12:00", 0},
            {0, "10:00:20", "10:00:20", 1},
        };
        for (const auto& c : cases) {
            channel->setCurrentIndex(c.Channel);
            for (const char* picker : {"DateTimePicker3", "DateTimePicker4"})
                Control<QDateEdit>(w, picker)->setDate(QDate(2024, 3, 15));
            Control<QLineEdit>(w, "Edit3")->setText(QString::fromUtf8(c.Start));
            Control<QLineEdit>(w, "Edit4")->setText(QString::fromUtf8(c.End));
            Click(w, "BitBtn9");
            const QString memo = Control<QPlainTextEdit>(w, "Memo1")->toPlainText();
            auto* noSamples = Control<QLabel>(w, "NoSamples");
            QCOMPARE(chart->title(), channel->currentText());
            if (c.Points == 0) {
                const QString said = QStringLiteral("No samples of ") + channel->currentText();
                QVERIFY2(memo.startsWith(said), qPrintable(memo));
                QVERIFY(noSamples->isVisibleTo(&w));
                QCOMPARE(noSamples->text(), QStringLiteral("no samples in this window"));
                QVERIFY(chart->axes().isEmpty());
                QVERIFY(chart->series().isEmpty());
                Shoot(w, "log-browser-history-no-samples.png");
                continue;
            }
            QVERIFY(!noSamples->isVisibleTo(&w));
            QCOMPARE(MemoLines(w).size(), c.Points);
            // The steps through the samples (the values differ: a corner before each one after
            // the first), and each sample marked.
            QCOMPARE(chart->series().size(), 2);
            QCOMPARE(static_cast<QLineSeries*>(chart->series()[0])->count(), 2 * c.Points - 1);
            QCOMPARE(static_cast<QScatterSeries*>(chart->series()[1])->count(), c.Points);
            // A single sample still spans a time axis, with the sample inside the value axis.
            const auto times = chart->axes(Qt::Horizontal), values = chart->axes(Qt::Vertical);
            QCOMPARE(times.size(), 1);
            QCOMPARE(values.size(), 1);
            auto* time = static_cast<QDateTimeAxis*>(times[0]);
            QVERIFY(time->min() < time->max());
            auto* value = static_cast<QValueAxis*>(values[0]);
            QVERIFY(value->min() < 22 && value->max() > 22);
            QCOMPARE(time->titleText(), QStringLiteral("Time on 2024-03-15"));
            QCOMPARE(value->titleText(),
                     c.Channel == 0 ? QStringLiteral("eV") : QStringLiteral("Value"));
        }
    }

    // The caption is one line at any width: a long name neither wraps nor pushes the rest down.
    void TheCaptionKeepsToOneLine() {
        TForm20& w = *FWindow;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* caption = Control<QLabel>(w, "Caption");
        QGroupBox* load = GroupTitled(w, QStringLiteral("Load log file"));
        const int top = RectIn(w, *load).top();
        const std::string name =
            *FDir /
            "Vesquin.2024-03-15 copied from the beamline computer after the night shift.log";
        TLogbook writer(name); // live, which adds its own words
        writer.LogText("started", ltLabbookEntry);
        for (const QSize size : {QSize(1120, 760), QSize(900, 600)}) {
            w.resize(size);
            w.LoadLog(name);
            QCoreApplication::processEvents();
            QVERIFY(caption->text().contains(QStringLiteral("after the night shift.log (live")));
            QVERIFY2(caption->height() < 2 * caption->fontMetrics().lineSpacing(),
                     qPrintable(QString::number(caption->height())));
            QCOMPARE(RectIn(w, *load).top(), top);
            QCOMPARE(caption->toolTip(), caption->text());
        }
        Shoot(w, "log-browser-long-name.png");
    }

    // The content follows the window's size, and down to 900 x 600 no control covers another or
    // is cut.
    void TheLayoutStaysSoundFromSmallToLarge() {
        TForm20& w = *FWindow;
        ShowLoaded(w);
        QSize memo, chart;
        for (const QSize size : {QSize(900, 600), QSize(1120, 760), QSize(1500, 950)}) {
            w.resize(size);
            QCoreApplication::processEvents();
            QCOMPARE(w.size(), size);
            const QStringList faults = LayoutFaults(w);
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
            const QSize memoNow = Control<QPlainTextEdit>(w, "Memo1")->size();
            const QSize chartNow = Control<QChartView>(w, "HistoryChart")->size();
            QVERIFY(memoNow.width() > memo.width() && memoNow.height() > memo.height());
            QVERIFY(chartNow.width() > chart.width() && chartNow.height() > chart.height());
            memo = memoNow;
            chart = chartNow;
            if (size.width() == 900) Shoot(w, "log-browser-small.png");
            if (size.width() == 1500) Shoot(w, "log-browser-large.png");
        }
    }

    // Without a window manager's frame the grip in the lower right corner resizes the window, as
    // far as its content allows. The pointer is the offscreen platform's; under a window server
    // the window manager does the resizing.
    void TheGripResizesTheWindow() {
        if (QGuiApplication::platformName() != QStringLiteral("offscreen"))
            QSKIP("the grip is dragged with the offscreen platform's pointer");
        TForm20& w = *FWindow;
        ShowLoaded(w);
        QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
        auto* grip = w.findChild<QSizeGrip*>();
        QVERIFY(grip);
        QVERIFY2(
            w.screen()->availableGeometry().contains(QRect(w.pos(), QSize(1500, 950))),
            "the screen is smaller than the window may grow; ctest gives the test a larger one");
        const auto dragGripTo = [&](QSize Size) {
            QVERIFY(grip->isVisible());
            const QRect corner = RectIn(w, *grip);
            QVERIFY2(w.width() - corner.right() <= 10 && w.height() - corner.bottom() <= 10,
                     qPrintable(QStringLiteral("grip at %1,%2").arg(corner.x()).arg(corner.y())));
            const QPoint from = grip->rect().center();
            const QSize change = Size - w.size();
            const QPoint to = from + QPoint(change.width(), change.height());
            QTest::mousePress(grip, Qt::LeftButton, {}, from);
            QTest::mouseMove(grip, to);
            QTest::mouseRelease(grip, Qt::LeftButton, {}, to);
            QCoreApplication::processEvents();
        };
        for (const QSize size : {QSize(900, 600), QSize(1500, 950)}) {
            dragGripTo(size);
            QCOMPARE(w.size(), size);
        }
        // Smaller than the content, down to the window's smallest size, the content keeps the
        // room it needs and scrolls inside the window.
        dragGripTo(QSize(300, 200));
        QCOMPARE(w.size(), w.minimumSize());
        QVERIFY(w.width() <= 900 && w.height() <= 600);
        QWidget* content = w.findChild<QScrollArea*>(QStringLiteral("ScrollingBody"))->widget();
        QVERIFY(content->width() > w.width());
        const QStringList faults = LayoutFaults(*content);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    void SearchFindsTheNextEntryWithTheWordAmongTheTickedTypes() {
        TForm20& w = *FWindow;
        w.LoadLog(FLog);
        auto* list = Control<QListWidget>(w, "CheckListBox2");
        Tick(list, {ltLabbookEntry}, true);
        Control<QLineEdit>(w, "SearchWord")->setText("ARGON");
        Click(w, "SearchButton");
        QCOMPARE(w.LogbookBrowser()->BrowseIndex(), 1);
        QCOMPARE(MemoLines(w).value(2), QStringLiteral("Sample: argon, first filling"));
        // The word is marked where it stands, in the letter case written there.
        auto* memo = Control<QPlainTextEdit>(w, "Memo1");
        QStringList marked;
        for (const QTextEdit::ExtraSelection& mark : memo->extraSelections())
            marked << mark.cursor.selectedText();
        QCOMPARE(marked, QStringList{"argon"});
        Shoot(w, "log-browser-found-word.png");
        Click(w, "SearchButton");
        QCOMPARE(w.LogbookBrowser()->BrowseIndex(), 14);
        QCOMPARE(Control<QGroupBox>(w, "GroupBox2")->title(),
                 QStringLiteral("Browse items (15/15)"));
        Click(w, "SearchButton"); // round again
        QCOMPARE(w.LogbookBrowser()->BrowseIndex(), 1);
        // A word only in an unticked type is not found.
        Control<QLineEdit>(w, "SearchWord")->setText("voltage low");
        QTest::keyClick(Control<QLineEdit>(w, "SearchWord"), Qt::Key_Return);
        QCOMPARE(Control<QPlainTextEdit>(w, "Memo1")->toPlainText(),
                 QStringLiteral("Entry not found."));
        QVERIFY(memo->extraSelections().isEmpty());
        Tick(list, {ltMessageToOperator}, true);
        Click(w, "SearchButton");
        QCOMPARE(w.LogbookBrowser()->BrowseIndex(), 13);
    }

    void AttachedFileIsSavedByteIdentical() {
        TForm20& w = *FWindow;
        w.LoadLog(FLog);
        std::vector<TFileDialogRequest> asked;
        QString answer = QString::fromStdString(*FDir / "out/copy.bin");
        // The target folder is made here so that the save can open its file in it.
        std::filesystem::create_directories(*FDir / "out");
        const TFileDialogSeam previous = SetFileDialogSeam([&](const TFileDialogRequest& R) {
            asked.push_back(R);
            return answer;
        });
        auto* index = Control<QLineEdit>(w, "LabeledEdit2");
        index->setText("3"); // the third entry names the file
        Click(w, "BitBtn5");
        QCOMPARE(FErrors->Errors, std::vector<std::string>{});
        QCOMPARE(asked.size(), size_t(1));
        QCOMPARE(asked[0].Title, QStringLiteral("Save file"));
        QCOMPARE(asked[0].DefaultSuffix, QStringLiteral("txt"));
        // The dialog is offered the bare file name, without the "attached" folder the file was
        // logged from.
        QCOMPARE(asked[0].Start, QStringLiteral("run notes.bin"));
        QVERIFY(ReadWholeFile(*FDir / "out/copy.bin") == BinaryContent());

        const struct {
            const char* Index;
            const char* Error;
        } failures[] = {
            {"4", "File name not found."}, // the attachment itself
            {"99", "File name not found."},
            {"x", "'x' is not a valid integer value"},
        };
        // The number is checked before the dialog is opened: none of these adds to asked, as the
        // count of 2 at the end confirms.
        for (const auto& f : failures) {
            index->setText(f.Index);
            Click(w, "BitBtn5");
            QCOMPARE(FErrors->Errors.back(), std::string(f.Error));
        }
        // Without the attachments loaded the name is there but not the file.
        Tick(Control<QListWidget>(w, "CheckListBox1"), {ltFileAttachment}, false);
        // LoadLog has left the file name in the window, so the button reloads the same log with
        // the new mask.
        Click(w, "BitBtn2");
        index->setText("3");
        Click(w, "BitBtn5");
        QCOMPARE(FErrors->Errors.back(), std::string("File not found in log."));
        // One request from the successful save and one from the last click. The name was found
        // there, so the dialog came up before the missing content was noticed.
        QCOMPARE(asked.size(), size_t(2));
        SetFileDialogSeam(previous);
    }

    // A logbook from elsewhere may name its attachments in any way: the proposal is the
    // attachment's own name, fit to be a file name, never the entry's display text.
    void AnAttachmentIsProposedUnderItsOwnName() {
        const struct {
            std::string Attached;
            QString Proposed;
        } cases[] = {
            {"noslash", "noslash"},
            {"/data/run\x1b[31m\r\n2.txt", "run_[31m__2.txt"},
            {"..", "__"},
        };
        const std::string other = *FDir / "Vesquin.2027-01-02.log";
        {
            TScopedClock clock(EncodeDateTime({2027, 1, 2, 12, 3, 0, 0}));
            TLogbook log(other);
            for (const auto& c : cases) {
                log.LogText(c.Attached, ltFileName);
                log.Log(c.Attached.data(), ltFileAttachment,
                        static_cast<int32_t>(c.Attached.size()));
            }
        }
        TForm20& w = *FWindow;
        w.LoadLog(other);
        const std::filesystem::path out = *FDir / "saved";
        std::filesystem::create_directories(out);
        std::vector<QString> asked;
        // The user takes the proposal in a folder of their choice.
        const TFileDialogSeam previous = SetFileDialogSeam([&](const TFileDialogRequest& R) {
            asked.push_back(R.Start);
            return QString::fromStdString((out / R.Start.toStdString()).string());
        });
        for (size_t i = 0; i < std::size(cases); ++i) {
            Control<QLineEdit>(w, "LabeledEdit2")->setText(QString::number(2 * i + 1));
            Click(w, "BitBtn5");
            QCOMPARE(FErrors->Errors, std::vector<std::string>{});
            QCOMPARE(asked.size(), i + 1);
            QCOMPARE(asked[i], cases[i].Proposed);
            QCOMPARE(ReadWholeFile(out / cases[i].Proposed.toStdString()), cases[i].Attached);
        }
        // Nothing was written beside the chosen files, nor outside their folder.
        QCOMPARE(size_t(std::distance(std::filesystem::directory_iterator(out),
                                      std::filesystem::directory_iterator())),
                 std::size(cases));
        SetFileDialogSeam(previous);
    }

    void ChannelHistoryOnScreenAndAsChart() {
        TForm20& w = *FWindow;
        w.LoadLog(FLog);
        auto* channel = Control<QComboBox>(w, "ComboBox1");
        QCOMPARE(channel->currentText(), QStringLiteral("Photon energy (eV)"));
        QCOMPARE(Control<QComboBox>(w, "ComboBox2")->currentText(), QStringLiteral("HH:mm:ss:zzz"));
        QCOMPARE(Control<QComboBox>(w, "ComboBox3")->currentText(), QStringLiteral("All"));
        const struct {
            int Resolution;
            int Format;
            QStringList Lines;
        } cases[] = {
            {0,
             2,
             {"10:00:00:000 20.0000", "10:00:10:000 21.0000", "10:00:20:000 22.0000",
              "10:00:30:000 23.0000", "10:00:40:000 24.0000", "10:00:50:000 25.0000"}},
            {1,
             1,
             {"2024-03-15 10:00:00:000 20.0000", "2024-03-15 10:00:10:000 21.0000",
              "2024-03-15 10:00:20:000 22.0000", "2024-03-15 10:00:30:000 23.0000",
              "2024-03-15 10:00:40:000 24.0000", "2024-03-15 10:00:50:000 25.0000"}},
            {2, 0, {"45366.417245 25.0000"}},
        };
        for (const auto& c : cases) {
            Control<QComboBox>(w, "ComboBox3")->setCurrentIndex(c.Resolution);
            Control<QComboBox>(w, "ComboBox2")->setCurrentIndex(c.Format);
            Click(w, "BitBtn9");
            QCOMPARE(MemoLines(w), c.Lines);
            const auto series = Control<QChartView>(w, "HistoryChart")->chart()->series();
            QCOMPARE(series.size(), 2);
            QCOMPARE(static_cast<QScatterSeries*>(series[1])->count(), c.Lines.size());
        }
        // A narrower window.
        Control<QComboBox>(w, "ComboBox3")->setCurrentIndex(0);
        Control<QComboBox>(w, "ComboBox2")->setCurrentIndex(2);
        Control<QDateEdit>(w, "DateTimePicker3")->setDate(QDate(2024, 3, 15));
        Control<QLineEdit>(w, "Edit3")->setText("10:00:15");
        Control<QDateEdit>(w, "DateTimePicker4")->setDate(QDate(2024, 3, 15));
        Control<QLineEdit>(w, "Edit4")->setText("10:00:30");
        Click(w, "BitBtn9");
        QCOMPARE(MemoLines(w), QStringList({"10:00:20:000 22.0000", "10:00:30:000 23.0000"}));
        auto* memo = Control<QPlainTextEdit>(w, "Memo1");
        QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(memo->textCursor().selectedText().size(), memo->toPlainText().size());
        QCOMPARE(FErrors->Errors, std::vector<std::string>{});
        Shoot(w, "log-browser-history.png");
    }

    // Under a German locale the history keeps the program's decimal point.
    void ChannelHistoryIgnoresTheUsersLocale() {
        const char* before = std::setlocale(LC_ALL, nullptr);
        // Copied at once, since a later setlocale call may overwrite the string the pointer refers
        // to.
        const std::string saved = before ? before : "C";
        QVERIFY2(std::setlocale(LC_ALL, "de_DE.UTF-8"),
                 "the locale de_DE.UTF-8 is missing (scripts/install-deps.sh generates it)");
        const QLocale previous;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // A window of its own, because FWindow was built in init under the former locale and its
        // widgets would not have picked up the German one.
        TForm20 window(nullptr, FChannels.get(), FBusy.get());
        window.LoadLog(FLog);
        Control<QComboBox>(window, "ComboBox2")->setCurrentIndex(0); // fractional day
        Click(window, "BitBtn9");
        const QStringList lines = MemoLines(window);
        // Both locales are restored before the comparisons, as a failing one returns at once and
        // would leave the following tests in German.
        QLocale::setDefault(previous);
        std::setlocale(LC_ALL, saved.c_str());
        QCOMPARE(lines.value(0), QStringLiteral("45366.416667 20.0000"));
        QVERIFY(
            !Control<QPlainTextEdit>(window, "Memo1")->toPlainText().contains(QLatin1Char(',')));
    }

    void TooManyLinesAskToSaveToAFile() {
        {
            // The block closes the log before it is loaded below. Entries lie one second apart, so
            // the last, number 10000, is 2 h 46 min 40 s after noon, at 14:46:40.
            TScopedClock clock(Day + 12 * Hour);
            TLogbook log(*FDir / "many.log");
            for (int i = 0; i < 10001; ++i) {
                clock.SetNow(Day + 12 * Hour + i * Second);
                LogValue(log, PhotonEnergy, i);
            }
        }
        TForm20& w = *FWindow;
        w.LoadLog(*FDir / "many.log");
        int dialogs = 0;
        const TFileDialogSeam previous = SetFileDialogSeam([&](const TFileDialogRequest& R) {
            ++dialogs;
            return R.Kind == TFileDialogRequest::Save ? QString::fromStdString(*FDir / "h.txt")
                                                      : QString();
        });
        // Answering No sends all lines to the memo after all, with no file dialog.
        FDialogs->Answer = mrNo;
        Click(w, "BitBtn9");
        QCOMPARE(FDialogs->Shown,
                 std::vector<std::string>{"Too many lines; do you want to save to file?"});
        QCOMPARE(MemoLines(w).size(), 10001);
        QCOMPARE(MemoLines(w).back(), QStringLiteral("14:46:40:000 10000.0000"));
        QCOMPARE(dialogs, 0);

        FDialogs->Answer = mrYes;
        // Another marker: after Yes the history goes to the file and the memo must keep this text.
        Control<QPlainTextEdit>(w, "Memo1")->setPlainText("kept");
        Click(w, "BitBtn9");
        QCOMPARE(dialogs, 1);
        QCOMPARE(Control<QPlainTextEdit>(w, "Memo1")->toPlainText(), QStringLiteral("kept"));
        const std::string saved = ReadWholeFile(*FDir / "h.txt");
        // Every line ends in a line feed, the last one included, so line feeds equal values. The L
        // suffix matches the type std::count returns here, because QCOMPARE wants equal types.
        QCOMPARE(std::count(saved.begin(), saved.end(), '\n'), 10001L);
        QVERIFY(saved.rfind("12:00:00:000 0.0000\n", 0) == 0);

        // "Save channel data" asks no question; a cancelled dialog writes nothing.
        FDialogs->Shown.clear();
        // The file from the previous step is removed, so finding one later would prove that the
        // cancelled save had written something.
        std::filesystem::remove(*FDir / "h.txt");
        // The returned seam is ignored on purpose: previous already holds the one from before the
        // test, and that is what gets restored at the end.
        SetFileDialogSeam([&](const TFileDialogRequest&) {
            ++dialogs;
            return QString();
        });
        Click(w, "BitBtn10");
        QCOMPARE(dialogs, 2);
        QVERIFY(FDialogs->Shown.empty());
        QVERIFY(!std::filesystem::exists(*FDir / "h.txt"));
        SetFileDialogSeam(previous);
    }

    void TodaysLogIsReadWhileTheProgramWritesIt() {
        const std::string today = *FDir / "Vesquin.today.log";
        // Held by pointer so that the test can close the log partway through and see the live mark
        // disappear.
        auto writer = std::make_unique<TLogbook>(today);
        writer->Log(nullptr, ltProgramStart, 0);
        writer->LogText("started", ltLabbookEntry);
        TForm20& w = *FWindow;
        w.LoadLog(today);
        QCOMPARE(FErrors->Errors, std::vector<std::string>{});
        QCOMPARE(w.LogbookBrowser()->Count(), 2);
        QVERIFY(Control<QLabel>(w, "Caption")->text().contains(QStringLiteral("live")));

        // The program keeps logging while the browser reads, over and over.
        constexpr int Written = 400;
        // Tells the reading loop when to stop. The plain string writerError needs no lock, since
        // it is read after the join.
        std::atomic<bool> done = false;
        std::string writerError;
        std::thread writing([&] {
            try {
                // Each line with i % 40 equal to 3, so 3, 43 and on to 363, carries 16000 extra
                // characters. Reads thus meet both short and very long entries in the making.
                for (int i = 0; i < Written; ++i)
                    writer->LogText("line " + std::to_string(i) +
                                        std::string(i % 40 == 3 ? 16000 : 0, '*'),
                                    ltMessageToOperator);
            } catch (const std::exception& e) {
                writerError = e.what();
            }
            // Set after the catch, so the reading loop also ends when the writer has failed.
            done = true;
        });
        int last = 2;
        bool growing = true;
        // Results are gathered in growing rather than checked here: a failing check would return
        // with the thread still joinable, and destroying such a thread ends the whole process.
        while (!done) {
            Click(w, "BitBtn2");
            // A reload that leaves no log counts as a failure as well. The count may stay equal
            // between two reads but must not drop.
            growing = growing && w.LogbookBrowser() && w.LogbookBrowser()->Count() >= last;
            if (w.LogbookBrowser()) last = w.LogbookBrowser()->Count();
        }
        writing.join();
        QVERIFY(growing);
        QCOMPARE(writerError, std::string());
        QCOMPARE(FErrors->Errors, std::vector<std::string>{});

        // Later entries appear after a reload; once the program closes the log it is not live.
        writer->LogText("later", ltLabbookEntry);
        Click(w, "BitBtn2");
        // Two entries from before the thread, 400 from it and the later one make 403, so the new
        // entry has index 402.
        QCOMPARE(w.LogbookBrowser()->Count(), 2 + Written + 1);
        QVERIFY(w.LogbookBrowser()->GetString(2 + Written).ends_with("later"));
        writer.reset();
        Click(w, "BitBtn2");
        QVERIFY(!Control<QLabel>(w, "Caption")->text().contains(QStringLiteral("live")));
        QCOMPARE(w.LogbookBrowser()->DamageText(), std::string());
        QCOMPARE(w.LogbookBrowser()->Count(), 2 + Written + 1);
    }

    // In the program: "Milk logs" opens the browser, which reads the day's log while the program
    // holds it and keeps writing, and the settings dialog exists with its saved placement.
    void TheProgramsOwnLogIsBrowsedWhileTheProgramLogs() {
        for (const char* folder : {"XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            qputenv(folder, QByteArray::fromStdString(FDir->Path()));
        {
            TDesktopProgram program(FDir->Path(), {}, false);
            program.Start();
            QTRY_VERIFY(GLogbook != nullptr);
            QPushButton* milkLogs = nullptr;
            for (QPushButton* button : program.MainWindow().findChildren<QPushButton*>())
                if (button->text() == QStringLiteral("Milk logs")) milkLogs = button;
            QVERIFY(milkLogs);
            milkLogs->click();
            TForm20& browser = program.LogBrowser();
            QVERIFY(browser.isVisible());

            program.ShowLogBrowserDemo();
            QVERIFY(browser.LogbookBrowser());
            const TLogbookBrowser& log = *browser.LogbookBrowser();
            QVERIFY(log.Live());
            QVERIFY(Control<QLabel>(browser, "Caption")->text().contains(QStringLiteral("live")));
            for (int type : {ltProgramStart, ltLabbookEntry, ltFileName, ltFileAttachment})
                QVERIFY2(log.GetEntryCounts(type) >= 1, qPrintable(QString::number(type)));
            QCOMPARE(log.GetEntryCounts(ltEPICSChannelLog), 121);
            const auto series = Control<QChartView>(browser, "HistoryChart")->chart()->series();
            // Steps through 121 samples whose value changed 20 times; too many to mark each.
            QCOMPARE(series.size(), 1);
            QCOMPARE(static_cast<QLineSeries*>(series.value(0))->count(), 141);
            const int loaded = log.Count();

            GLogbook->LogText("one more note", ltLabbookEntry);
            Click(browser, "BitBtn2");
            QCOMPARE(browser.LogbookBrowser()->Count(), loaded + 1);
            // The settings dialog has no button; the main window's menu brings it up.
            QVERIFY(!program.SettingsDialog().isVisible());
            for (QAction* entry : program.MainWindow().findChildren<QAction*>())
                if (entry->objectName() == QLatin1String("WSettings")) entry->trigger();
            QVERIFY(program.SettingsDialog().isVisible());
            program.SettingsDialog().move(120, 80);
            program.MainWindow().close();
        }
        // The settings dialog comes back where it was, as the placement saved at the close says.
        TDesktopProgram program(FDir->Path(), {}, false);
        program.Start();
        QTRY_VERIFY(program.SettingsDialog().isVisible());
        QCOMPARE(program.SettingsDialog().pos(), QPoint(120, 80));
        program.MainWindow().close();
    }
};

// Makes a main function with an application object for the widgets. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(LogBrowserTest)
#include "LogBrowserTest.moc"

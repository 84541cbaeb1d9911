/*
 * Lets the user edit, store and recall sets of supply voltages and send them channel by channel
 * through SetVoltage. The edits are the working copy: loading, scaling, pasting and filling change
 * only their text, and SetAll or the off button passes values on. Rows of the list are indexes
 * into the voltage sets of the settings store, so both have to stay in the same order. Alarm logic
 * lives in FAlarm, which owns no timer: SyncTimer makes the window's timer follow it after each
 * call that may start or stop the delay.
 */
#include "ui/monitor/WVoltage.h"

#include "backend/USettings.h"
#include "core/UError.h"
#include "core/ULoggedDialog.h"
#include "core/UNumberText.h"
#include "ui/common/UQtGuard.h"
#include "ui/common/UQtText.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int AlarmDelay = 5000; // ms

// The slots of each group as the window lays them out, top to bottom.
struct TSlotGroup {
    const char* Caption;
    std::vector<int> Slots;
};

// Each slot from 0 to 43 stands in exactly one group. BuildControls makes edits and labels only
// for slots listed here, while Edits, SetEdits and SetAll run through all channels, so a channel
// left out would have no control to work on.
std::vector<TSlotGroup> SlotGroups() {
    std::vector<int> minus4, plus4;
    for (int s = 24; s <= 35; ++s) minus4.push_back(s);
    for (int s = 36; s <= 43; ++s) plus4.push_back(s);
    // Added after 36 to 43, so these four slots stand at the bottom of their group.
    for (int s : {4, 5, 12, 13}) plus4.push_back(s);
    return {{"+/- Supplies", {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 14, 15}},
            {"+6kV", {16, 17, 18, 19}},
            {"-6kV", {20, 21, 22, 23}},
            {"-4kV", minus4},
            {"+4kV", plus4}};
}

} // namespace

TForm10::TForm10(QWidget* MainWindow, TSettings& Store)
    : TToolWindow(MainWindow, QStringLiteral("WVoltage"), QStringLiteral("Voltages")),
      FStore(Store), FAlarm([this](int Source, int State) {
          // Looked up at each report, so FAlarmReport may be set after the window is made, or not
          // at all.
          if (FAlarmReport) FAlarmReport(Source, State);
      }) {
    BuildControls();
    FitContent();
    // Needs the list that BuildControls makes.
    RefillList();
}

void TForm10::BuildControls() {
    auto* outer = new QVBoxLayout(ScrollingBody());
    outer->setContentsMargins(6, 6, 6, 6);
    auto* frame = new QGroupBox(QStringLiteral("   Voltage sets"), this);
    outer->addWidget(frame);
    auto* columns = new QHBoxLayout(frame);

    // The two short groups share a column, so that the window fits beside the main window on
    // a screen of 1920 pixels.
    auto* slotsLayout = new QHBoxLayout;
    QVBoxLayout* shortColumn = nullptr;
    for (const TSlotGroup& group : SlotGroups()) {
        auto* box = new QGroupBox(QString::fromLatin1(group.Caption), frame);
        auto* grid = new QGridLayout(box);
        grid->setVerticalSpacing(1);
        grid->setHorizontalSpacing(4);
        int row = 0;
        for (int slot : group.Slots) {
            auto* name = new QLabel(ToQ(VoltageSlotName(slot)), box);
            // Stored under the slot number, not the position on screen. That keeps the edits in
            // channel order however the groups are arranged.
            FSetUs[slot] = new QLineEdit(box);
            FSetUs[slot]->setObjectName(QStringLiteral("U%1").arg(slot));
            FSetUs[slot]->setFixedWidth(48);
            grid->addWidget(name, row, 0);
            grid->addWidget(FSetUs[slot], row, 1);
            for (int kind = 0; kind < 2; ++kind) {
                auto* label = new QLabel(QStringLiteral("0"), box);
                // The hundreds tell the kind and the rest the slot: slot 7 has the labels L107 and
                // L207.
                label->setObjectName(QStringLiteral("L%1").arg((kind + 1) * 100 + slot));
                label->setFixedWidth(38);
                label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
                FVoltageLabels[kind][slot] = label;
                grid->addWidget(label, row, 2 + kind);
            }
            ++row;
        }
        grid->setRowStretch(row, 1);
        // Groups of more than four slots get a column each. The +6kV and -6kV groups have four and
        // go into the shared column, which takes its place in the row when the first of them comes
        // up.
        if (group.Slots.size() > 4) {
            slotsLayout->addWidget(box);
            continue;
        }
        if (!shortColumn) {
            shortColumn = new QVBoxLayout;
            slotsLayout->addLayout(shortColumn);
        }
        shortColumn->addWidget(box);
    }
    columns->addLayout(slotsLayout);

    auto* side = new QVBoxLayout;
    FList = new QListWidget(frame);
    FList->setObjectName(QStringLiteral("ListBox1"));
    FList->setMinimumWidth(160);
    side->addWidget(FList);
    FName = new QLineEdit(frame);
    FName->setObjectName(QStringLiteral("Edit41"));
    FName->setPlaceholderText(QStringLiteral("Set name"));
    side->addWidget(FName);
    FComment = new QPlainTextEdit(frame);
    FComment->setObjectName(QStringLiteral("Memo1"));
    FComment->setMaximumHeight(60);
    side->addWidget(FComment);

    auto* tolerance = new QGroupBox(QStringLiteral("Tolerance"), frame);
    auto* toleranceLayout = new QHBoxLayout(tolerance);
    FTolerance = new QLineEdit(QStringLiteral("3"), tolerance);
    FTolerance->setObjectName(QStringLiteral("Edit40"));
    FTolerance->setFixedWidth(40);
    FToleranceUnit = new QButtonGroup(tolerance);
    auto* percent = new QRadioButton(QStringLiteral("%"), tolerance);
    auto* absolute = new QRadioButton(QStringLiteral("±"), tolerance);
    // The button numbers are the values of ToleranceUnit in a stored set: StoreSet saves
    // checkedId, and LoadSelectedSet looks the button up by it.
    FToleranceUnit->addButton(percent, 0);
    FToleranceUnit->addButton(absolute, 1);
    absolute->setChecked(true);
    toleranceLayout->addWidget(FTolerance);
    toleranceLayout->addWidget(percent);
    toleranceLayout->addWidget(absolute);
    side->addWidget(tolerance);

    auto button = [this, frame](const QString& Caption, auto Action) {
        auto* b = new QPushButton(Caption, frame);
        connect(b, &QPushButton::clicked, this, Guard(Action));
        return b;
    };
    auto* scale = new QHBoxLayout;
    FFactor = new QLineEdit(frame);
    FFactor->setObjectName(QStringLiteral("Edit1"));
    FFactor->setFixedWidth(50);
    QPushButton* times = button(QStringLiteral("x"), [this] { ScaleSet(); });
    times->setToolTip(QStringLiteral(
        "Sets checked channels with 100 V/cm ramp. Channels 8A and B and not set above 1000V!"));
    scale->addWidget(FFactor);
    scale->addWidget(times);
    scale->addWidget(button(QStringLiteral("Paste"), [this] { PasteSet(); }));
    side->addLayout(scale);
    auto* edits = new QHBoxLayout;
    // An empty TVoltageEdits clears the texts only; no voltage is sent.
    edits->addWidget(button(QStringLiteral("Clear all"), [this] { SetEdits({}); }));
    edits->addWidget(button(QStringLiteral("Fill with act."), [this] {
        TVoltageEdits shown;
        for (size_t s = 0; s < VoltageChannelCount; ++s)
            shown[s] = ShownVoltage(FActualData.Voltages[s]);
        SetEdits(shown);
    }));
    side->addLayout(edits);
    auto* supply = new QHBoxLayout;
    supply->addWidget(button(QStringLiteral("&Set"), [this] { SetAll(); }));
    // Goes through all channels, unlike SetAll, which passes over those with an empty edit.
    supply->addWidget(button(QStringLiteral("   &Off"), [this] {
        for (int s = 0; s < VoltageChannelCount; ++s) SetVoltage(s, 0);
    }));
    supply->addWidget(button(QStringLiteral("Reinitialize"), [] {}));
    side->addLayout(supply);
    side->addWidget(button(QStringLiteral("Update / save"), [this] { StoreSet(); }));
    side->addWidget(
        button(QStringLiteral("Delete selected. (Cannot be undone!)"), [this] { DeleteSet(); }));
    auto* alarm = new QHBoxLayout;
    FAlarmBox = new QCheckBox(QStringLiteral("Alarm"), frame);
    // setChecked sends no clicked signal, so FAlarm is not told of this tick or the next one. Its
    // own starting state has to agree with them.
    FAlarmBox->setChecked(true);
    FDelayedBox = new QCheckBox(QStringLiteral("Delayed"), frame);
    FDelayedBox->setChecked(true);
    alarm->addWidget(FAlarmBox);
    alarm->addWidget(FDelayedBox);
    side->addLayout(alarm);
    side->addWidget(button(QStringLiteral("Close window"), [this] { close(); }));
    columns->addLayout(side);

    FTimer = new QTimer(this);
    FTimer->setSingleShot(true);
    FTimer->setInterval(AlarmDelay);
    // A single-shot timer is no longer active when it fires, so SyncTimer can start another delay
    // if FAlarm still wants one.
    connect(FTimer, &QTimer::timeout, this, Guard([this] {
                FAlarm.TimerFired();
                SyncTimer();
            }));
    connect(FAlarmBox, &QCheckBox::clicked, this, Guard([this](bool On) {
                FAlarm.AlarmClicked(On);
                SyncTimer();
            }));
    connect(FDelayedBox, &QCheckBox::clicked, this, Guard([this](bool On) {
                FAlarm.DelayedClicked(On);
                SyncTimer();
            }));
    // itemClicked comes from the mouse only. The row that StoreSet selects therefore does not load
    // the set again over the edits.
    connect(FList, &QListWidget::itemClicked, this, Guard([this] { LoadSelectedSet(); }));
}

TVoltageEdits TForm10::Edits() const {
    TVoltageEdits edits;
    for (size_t s = 0; s < VoltageChannelCount; ++s) edits[s] = FromQ(FSetUs[s]->text());
    return edits;
}

void TForm10::SetEdits(const TVoltageEdits& Edits) {
    for (size_t s = 0; s < VoltageChannelCount; ++s) FSetUs[s]->setText(ToQ(Edits[s]));
}

// Keeps the order of the store, as row numbers serve as its indexes. Clearing also drops the
// selection, which StoreSet sets again afterwards.
void TForm10::RefillList() {
    FList->clear();
    for (const std::string& name : FStore.GetVoltageSetNames()) FList->addItem(ToQ(name));
}

// Copies the chosen set into the controls without sending a voltage. With no row selected nothing
// changes.
void TForm10::LoadSelectedSet() {
    const int row = FList->currentRow();
    if (row < 0) return;
    FActiveSet = FStore.GetVoltageSet(row);
    // A stored unit other than 0 selects the absolute tolerance, so an unexpected number cannot
    // ask for a button that does not exist.
    FToleranceUnit->button(FActiveSet.ToleranceUnit == 0 ? 0 : 1)->setChecked(true);
    FTolerance->setText(ToQ(IntToStr(FActiveSet.Tolerance)));
    FComment->setPlainText(ToQ(FActiveSet.Comment));
    const TShownVoltageSet shown = ShowVoltageSet(FActiveSet);
    for (size_t s = 0; s < VoltageChannelCount; ++s) {
        FVoltageLabels[0][s]->setToolTip(ToQ(IntToStr(FActiveSet.Voltages[s])));
        FVoltageLabels[1][s]->setToolTip(ToQ(IntToStr(FActiveSet.Currents[s])));
        for (int kind = 0; kind < 2; ++kind)
            FVoltageLabels[kind][s]->setToolTipDuration(shown.HintsEnabled[s] ? -1 : 1);
        FSetUs[s]->setText(ToQ(shown.Edits[s]));
    }
    FName->setText(ToQ(FActiveSet.Name));
    FValidActive = true;
}

// Saves the typed edits together with the actual data under the typed name. Without a name nothing
// is stored.
void TForm10::StoreSet() {
    if (FName->text().isEmpty()) {
        LoggedMessageDlg(MissingVoltageSetName, TMsgDlgType::Error, mbOK, false, mrOk);
        return;
    }
    const TVoltageSet set =
        ComposeVoltageSet(FActualData, FromQ(FName->text()), FToleranceUnit->checkedId(),
                          FromQ(FTolerance->text()), FromQ(FComment->toPlainText()), Edits());
    const int index = StoreVoltageSet(FStore, set);
    FActiveSet = set;
    RefillList();
    // The index is that of the stored set, and it fits the list only after RefillList has read the
    // new order.
    FList->setCurrentRow(index);
}

void TForm10::DeleteSet() {
    const int row = FList->currentRow();
    if (row < 0) return;
    FStore.DeleteVoltageSet(row);
    // takeItem hands the item over to the caller, so it must be deleted here. Removing the same
    // row from store and list keeps the later rows in step without a refill.
    delete FList->takeItem(row);
}

// Works on a copy that is written back only on success, so a factor that cannot be used leaves the
// edits untouched. PasteSet does the same with its text.
void TForm10::ScaleSet() {
    TVoltageEdits edits = Edits();
    if (ScaleVoltageEdits(edits, FromQ(FFactor->text()))) SetEdits(edits);
}

void TForm10::PasteSet() {
    const std::string text =
        FClipboard ? FClipboard() : FromQ(QGuiApplication::clipboard()->text());
    TVoltageEdits edits = Edits();
    if (PasteVoltageEdits(edits, text)) SetEdits(edits);
}

// An empty edit leaves its channel alone, "250" sets 250, and a text that is no number, such as
// "abc", sets 0 and is cleared, so the edit does not go on showing a value that was not set.
void TForm10::SetAll() {
    for (int s = 0; s < VoltageChannelCount; ++s) {
        const std::string text = FromQ(FSetUs[s]->text());
        if (text.empty()) continue;
        double value = 0;
        if (TryStrToFloat(text, value)) {
            SetVoltage(s, value);
        } else {
            SetVoltage(s, 0);
            FSetUs[s]->clear();
        }
    }
}

// Call this after each call to FAlarm that may change TimerRunning. A timer already running is not
// started again, as that would begin the delay anew: a click after 3 seconds would move the alarm
// from 5 seconds to 8.
void TForm10::SyncTimer() {
    if (FAlarm.TimerRunning() && !FTimer->isActive()) FTimer->start();
    if (!FAlarm.TimerRunning()) FTimer->stop();
}

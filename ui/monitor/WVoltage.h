#pragma once
// The voltages window (TForm10): named sets of set-point voltages for the 44 supply slots, kept
// by the settings store. This program drives no supply: "&Set", "   &Off" and "Reinitialize"
// reach the empty SetVoltage hook, and the read-backs stay at zero.

#include "ui/common/WToolWindow.h"
#include "ui/monitor/UVoltages.h"

#include <array>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QTimer;
class TSettings;

class TForm10 : public TToolWindow {
    Q_OBJECT
public:
    TForm10(QWidget* MainWindow, TSettings& Store);

    // Where the alarm state goes (the notification centre's AlarmState).
    void SetAlarmReport(TVoltageAlarm::TReport Report) { FAlarmReport = std::move(Report); }
    // Tests put their own clipboard text here; empty restores the system clipboard.
    void SetClipboardSource(std::function<std::string()> Source) { FClipboard = std::move(Source); }

    // Requests a new set point for one slot; there is no supply to ask.
    void SetVoltage(int VoltageIndex, double NewValue) {}
    std::string ShortStatusString() const { return FAlarm.ShortStatusString(); }
    std::string LongStatusString() const { return {}; }
    std::string AlarmQuery() const { return FAlarm.AlarmQuery(); }

    TVoltageEdits Edits() const;
    const TVoltageSet& ActiveSet() const { return FActiveSet; }
    bool ValidActive() const { return FValidActive; }
    const TVoltageAlarm& Alarm() const { return FAlarm; }

private:
    void BuildControls();
    void SetEdits(const TVoltageEdits& Edits);
    void RefillList();
    void LoadSelectedSet();
    void StoreSet();
    void DeleteSet();
    void ScaleSet();
    void PasteSet();
    void SetAll();
    void SyncTimer();

    TSettings& FStore;
    std::array<QLineEdit*, VoltageChannelCount> FSetUs{};
    std::array<std::array<QLabel*, VoltageChannelCount>, 2> FVoltageLabels{};
    QListWidget* FList = nullptr;
    QLineEdit* FName = nullptr;
    QPlainTextEdit* FComment = nullptr;
    QLineEdit* FTolerance = nullptr;
    QButtonGroup* FToleranceUnit = nullptr;
    QLineEdit* FFactor = nullptr;
    QCheckBox* FAlarmBox = nullptr;
    QCheckBox* FDelayedBox = nullptr;
    QTimer* FTimer = nullptr;
    TVoltageSet FActualData;
    TVoltageSet FActiveSet;
    bool FValidActive = false;
    TVoltageAlarm::TReport FAlarmReport;
    TVoltageAlarm FAlarm;
    std::function<std::string()> FClipboard;
};

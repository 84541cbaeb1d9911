#pragma once
// The beamline parameters window (TForm6): channel values with their alarm limits, count-rate
// tiles and a large text display that scripts write to. No live values reach this program:
// every value reads "n/a". The window's state goes to the section "BLParAlarm" when it goes.

#include "ui/common/WToolWindow.h"
#include "ui/monitor/UBeamlineParams.h"

#include <array>
#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTimer;
class QToolButton;

class TForm6 : public TToolWindow {
    Q_OBJECT
public:
    // The settings file receives "BLParAlarm" at destruction.
    TForm6(QWidget* MainWindow, std::string IniFileName);
    ~TForm6() override;

    std::string BigText() const;
    // Also the main window's large label, through BigTextShown.
    void SetBigText(const std::string& Text);
    void SetBigTextShown(std::function<void(const std::string&)> Shown) {
        FBigTextShown = std::move(Shown);
    }
    void SwitchCountLabels(int Index1, int Index2) { FModel.SwitchCountLabels(Index1, Index2); }
    std::string ShortStatusString() const { return FModel.ShortStatusString(); }
    std::string LongStatusString() const { return {}; }
    std::string AlarmQuery() const { return FModel.AlarmQuery(); }
    const TBeamlineParams& Model() const { return FModel; }

    // Picks channel ID for selectable row Row, as a pick in the row's drop-down list does.
    void PickChannel(int Row, int ID);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    struct TRow {
        QLabel* Name = nullptr;
        QLabel* Value = nullptr;
        QCheckBox* LowerBox = nullptr;
        QLineEdit* LowerEdit = nullptr;
        QCheckBox* UpperBox = nullptr;
        QLineEdit* UpperEdit = nullptr;
    };
    QLabel* ValueLabel(QWidget* Parent, int ID);
    TRow LimitRow(QWidget* Parent, int ID);
    void ShowBigText();
    void SaveSection();

    std::string FIniFileName;
    TBeamlineParams FModel;
    std::array<TRow, SelectableRowCount> FOptions;
    QListWidget* FChannelList = nullptr;
    int FListRow = -1;
    QLabel* FBigText = nullptr;
    QGroupBox* FAlarms = nullptr;
    QTimer* FTimer = nullptr;
    std::function<void(const std::string&)> FBigTextShown;
};

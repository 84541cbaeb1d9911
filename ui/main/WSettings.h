#pragma once
// The settings dialog: every field of the instrument settings record, loaded from the settings
// store each time it is shown; Ok stores them (asking for a restart when a detector channel
// changed), Cancel asks before it drops changes.

#include "core/UTypes.h"
#include "ui/common/WToolWindow.h"

#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class TSettings;
struct TSettingsForm;

class TForm3 : public TToolWindow {
    Q_OBJECT
public:
    // RequestProgramEnd asks the main window to close (the program ends once the click that
    // asked is handled).
    TForm3(QWidget* MainWindow, TSettings& Settings, std::function<void()> RequestProgramEnd);

protected:
    void showEvent(QShowEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;

private:
    void FormShow();
    TRSettings ReadForm() const;
    void Ok();                       // BitBtn4Click
    void Cancel();                   // BitBtn1Click
    void BrowseRoot();               // BitBtn2Click
    void Image2Ticked(bool Checked); // CheckBox2Click

    TSettings& FSettings;
    std::function<void()> FRequestProgramEnd;
    TRSettings FShown; // what the fields were loaded from

    QLineEdit* FHexD = nullptr;                    // Edit16
    QLineEdit* FRoentdekSize = nullptr;            // Edit2
    QLineEdit* FImageSize = nullptr;               // Edit3
    QLineEdit* FMonoDelay = nullptr;               // Edit5
    QLineEdit* FEPICSTimeout = nullptr;            // Edit6
    QLineEdit* FMinFreqSum = nullptr;              // Edit7
    QLineEdit* FTOFMax = nullptr;                  // Edit13
    QLineEdit* FTOFBin = nullptr;                  // Edit14
    QLineEdit* FRootFolder = nullptr;              // Edit4
    QCheckBox* FHVProtection = nullptr;            // CheckBox11
    QLineEdit* FDetProt = nullptr;                 // Edit12
    std::array<QLineEdit*, 3> FDetVoltage{};       // Edit9, Edit8, Edit11
    std::array<QLineEdit*, 3> FDetChannel{};       // Edit10, Edit15, Edit1
    std::array<QComboBox*, 8> FImageCombos{};      // ComboBox1-8
    std::array<QCheckBox*, 18> FEventCheckboxes{}; // detector 1, 2, timing channels 1-16
    QCheckBox* FSaveResultsBeside = nullptr;       // a result file beside each loaded file
};

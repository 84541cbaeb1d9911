#pragma once
// The coincidence setup window: a definition of one to three events put together from choices,
// the list of named image regions its events may use, and the named definitions kept in the
// settings store. A view over TCoincidenceSetupModel, which holds every rule and message.

#include "ui/analysis/UCoincidenceSetup.h"
#include "ui/common/WToolWindow.h"

#include <array>
#include <string>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QRadioButton;
class TSettings;

class TForm9 : public TToolWindow {
    Q_OBJECT
public:
    // SettingsFile holds section "WCoincidence", read here and written when the window is
    // destroyed; Settings keeps the named definitions.
    TForm9(QWidget* MainWindow, TSettings& Settings, const std::string& SettingsFile);
    ~TForm9() override;

    TCoincidenceSetupModel& Model() { return FModel; }
    const TCoincidenceSetupModel& Model() const { return FModel; }

    // The definition shown (what CURRCOINCCRIT captures); fails with the number-conversion error
    // when a time window field is not a number.
    TCoincidenceCriteria GetCurrent() const { return FModel.GetCurrent(); }
    int TOFStart() const { return FModel.TOFStart(); }
    int TOFStop() const { return FModel.TOFStop(); }

    // The user's actions, as the controls trigger them (tests call them too).
    void SaveSetup();
    void DeleteSelectedSetup();
    void LoadSetup(int Row);
    void AddImageROI();
    void DeleteImageROI();
    // "Sort current file": the main window's input file sorted with the definition shown.
    void SortCurrentFile();
    // Writes section "WCoincidence" (also done when the window is destroyed).
    void SaveSettings() const;

private:
    struct TEventGroup {
        QGroupBox* Box = nullptr;
        QRadioButton* Image = nullptr;
        QRadioButton* Channel = nullptr;
        QComboBox* Detector = nullptr;
        QComboBox* ChannelList = nullptr;
        QLineEdit* TOFMin = nullptr;
        QLineEdit* TOFMax = nullptr;
        QComboBox* TOFType = nullptr;
        QComboBox* ROI = nullptr;
        QComboBox* ImageIndex = nullptr;
    };

    void BuildControls();
    QGroupBox* BuildEventGroup(int Event);
    QGroupBox* BuildSetsGroup();
    QGroupBox* BuildROIGroup();
    QGroupBox* BuildSortGroup();
    // Writes the model's state into every control; the changes this makes are not edits.
    void Show();
    void ShowSavedNames();
    // Runs Action on a user's change only, then shows the model.
    template <typename TAction> void Edit(TAction Action);

    TCoincidenceSetupModel FModel;
    std::string FSettingsFile;
    bool FShowing = false;

    std::array<TEventGroup, TCoincidenceSetupModel::MaxEvents> FEvents;
    QComboBox* FEventCount = nullptr;
    QLineEdit* FName = nullptr;
    QLineEdit* FComment = nullptr;
    QListWidget* FSavedSets = nullptr;
    QLineEdit* FDescription = nullptr;
    QListWidget* FROIList = nullptr;
    QComboBox* FROIWindow = nullptr;
    QLineEdit* FSortTOFMin = nullptr;
    QLineEdit* FSortTOFMax = nullptr;
    QLineEdit* FSortBinWidth = nullptr;
};

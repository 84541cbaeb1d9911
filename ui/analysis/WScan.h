#pragma once
// The scan window: the parameters of a photon-energy scan, which scripts read, with three
// built-in presets. Its "Run scan" button does nothing.

#include "ui/analysis/UScanParameters.h"
#include "ui/common/WToolWindow.h"

#include <array>
#include <memory>

class QComboBox;
class QLineEdit;

class TForm18 : public TToolWindow {
    Q_OBJECT
public:
    // Model is the fields the window shows (it outlives the window); without one the window
    // keeps its own.
    explicit TForm18(QWidget* MainWindow, TScanParameters* Model = nullptr);

    // The field as a script reads it.
    std::string ScanField(TScanField Field) const { return FModel.Field(Field); }
    // Choosing a preset in the drop-down.
    void ChoosePreset(int Index);

    QComboBox* Presets() const { return FPresets; }
    QLineEdit* FieldEdit(TScanField Field) const;

private:
    void ShowFields();

    std::unique_ptr<TScanParameters> FOwnModel;
    TScanParameters& FModel;
    TModelChanges::TListening FListening;
    QComboBox* FPresets = nullptr;
    // From, To, Step, Int time, Save to.
    std::array<QLineEdit*, 5> FEdits{};
};

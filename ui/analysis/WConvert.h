#pragma once
// The energy conversion window: one number, typed into the eV/eV cell, shown in six
// energy-related units at once.

#include "ui/analysis/UConversionTable.h"
#include "ui/common/WToolWindow.h"

#include <array>

class QLineEdit;

class TForm5 : public TToolWindow {
    Q_OBJECT
public:
    explicit TForm5(QWidget* MainWindow);

    // The eV/eV cell's text, as the user types it.
    void SetInput(const QString& Text);
    // "Cancel": the computed cells are emptied, the input stays; the window hides.
    void Cancel();

    const TEnergyConversion& Model() const { return FModel; }
    // Cell (Row, Column): the number read in unit Row, shown in unit Column.
    QLineEdit* Box(int Row, int Column) const { return Boxes[Row][Column]; }

private:
    void ShowCells();

    TEnergyConversion FModel;
    std::array<QLineEdit*, EnergyUnitCount> Diagonal{};
    std::array<std::array<QLineEdit*, EnergyUnitCount>, EnergyUnitCount> Boxes{};
};

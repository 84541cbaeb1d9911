#pragma once
// The energy conversion table: one number converted between six energy-related units.
// Cell (i, j) reads the number in unit i and shows it in unit j; the diagonal mirrors the
// input, which is typed into cell (0, 0).

#include <array>
#include <string>

constexpr int EnergyUnitCount = 6;

// Row and column order: "eV", "H", "kJ/mol", "kcal/mol", "cm-1", "A" (wavelength).
extern const std::array<const char*, EnergyUnitCount> EnergyUnitNames;
// One electronvolt in each of the first five units, and h*c in eV*A for the wavelength. The
// values the table was built with, not today's recommended constants.
extern const std::array<double, EnergyUnitCount> EnergyConversionConstants;

class TEnergyConversion {
public:
    // The text of the eV/eV cell changed: the diagonal mirrors it; a number other than 0 fills
    // the table, anything else empties it.
    void SetInput(const std::string& Text);
    const std::string& Input() const { return FInput; }
    const std::string& Cell(int Row, int Column) const { return FCells.at(Row).at(Column); }

    // Every cell off the diagonal for the number X, in the general form (15 digits).
    void FillTable(double X);
    // Empties every cell off the diagonal.
    void ClearTable();

private:
    std::string FInput;
    std::array<std::array<std::string, EnergyUnitCount>, EnergyUnitCount> FCells;
};

/*
 * Turns one typed text into a 6 x 6 table of texts: the diagonal takes the text as it stands, then
 * the text is parsed and the result decides whether the other cells are filled or emptied.
 */
#include "ui/analysis/UConversionTable.h"

#include "core/UNumberText.h"

const std::array<const char*, EnergyUnitCount> EnergyUnitNames = {
    "eV", "H", "kJ/mol", "kcal/mol", "cm\u207B\u00B9", "\u00C5"};

const std::array<double, EnergyUnitCount> EnergyConversionConstants = {
    1, 0.03674932379, 96.4853329, 23.060548939, 8065.54401, 12398.4193};

namespace {
constexpr int Wavelength = 5;
}

void TEnergyConversion::SetInput(const std::string& Text) {
    FInput = Text;
    for (int i = 0; i < EnergyUnitCount; ++i) FCells[i][i] = Text;
    double x;
    // Zero is refused because the wavelength cells divide by X.
    if (!TryStrToFloat(Text, x) || x == 0)
        ClearTable();
    else
        FillTable(x);
}

void TEnergyConversion::FillTable(double X) {
    const std::array<double, EnergyUnitCount>& p = EnergyConversionConstants;
    for (int i = 0; i < Wavelength; ++i) {
        // Dividing by p[i] gives electronvolts, multiplying by p[j] the target unit: 2 eV become 2
        // * 8065.54401 / 1 = 16131.08802 cm-1.
        for (int j = 0; j < Wavelength; ++j)
            if (i != j) FCells[i][j] = FloatToStrGeneral(X * p[j] / p[i]);
        // The wavelength of the energy X given in unit i, and the energy in unit i of the
        // wavelength X.
        FCells[i][Wavelength] = FloatToStrGeneral(p[Wavelength] * p[i] / X);
        FCells[Wavelength][i] = FloatToStrGeneral(p[i] * p[Wavelength] / X);
    }
}

void TEnergyConversion::ClearTable() {
    for (int i = 0; i < EnergyUnitCount; ++i)
        for (int j = 0; j < EnergyUnitCount; ++j)
            if (i != j) FCells[i][j].clear();
}

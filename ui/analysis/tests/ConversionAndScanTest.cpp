// The energy conversion table and the scan window's fields.

#include "ui/analysis/UConversionTable.h"
#include "ui/analysis/UScanParameters.h"

#include <gtest/gtest.h>

namespace {

// The enumerators serve as Cell indices, the typed number's unit first and the result's unit
// second, so their order has to match the table's rows and columns.
enum { eV, H, kJ, kcal, cm, A };

TEST(EnergyConversionTest, OneElectronvoltInEveryUnit) {
    TEnergyConversion table;
    table.SetInput("1");
    EXPECT_EQ(table.Cell(eV, H), "0.03674932379");
    EXPECT_EQ(table.Cell(eV, kJ), "96.4853329");
    EXPECT_EQ(table.Cell(eV, kcal), "23.060548939");
    EXPECT_EQ(table.Cell(eV, cm), "8065.54401");
    EXPECT_EQ(table.Cell(eV, A), "12398.4193");
    // The hartree row follows from the eV row by division: 1 / 0.03674932379 = 27.2113850506309
    // and 96.4853329 / 0.03674932379 = 2625.4995452802.
    EXPECT_EQ(table.Cell(H, eV), "27.2113850506309");
    EXPECT_EQ(table.Cell(H, kJ), "2625.4995452802");
    for (int i = 0; i < EnergyUnitCount; ++i) EXPECT_EQ(table.Cell(i, i), "1");
}

TEST(EnergyConversionTest, WavelengthsBothWays) {
    TEnergyConversion table;
    table.SetInput("2");
    EXPECT_EQ(table.Cell(eV, A), "6199.20965");
    // Wavelength and energy are inversely proportional, so both directions give 12398.4193 / 2; a
    // plain factor would give two different numbers here.
    EXPECT_EQ(table.Cell(A, eV), "6199.20965");
    // 2 hartree is a wavelength of 12398.4193 * 0.03674932379 / 2 A.
    EXPECT_EQ(table.Cell(H, A), "227.816762669943");
}

TEST(EnergyConversionTest, NoNumberOrZeroEmptiesTheTableButTheDiagonalMirrorsTheText) {
    for (const char* text : {"0", "", "1,5", "1.5x"}) {
        TEnergyConversion table;
        // Filling the table with 3 first makes the empty cells prove that the second text cleared
        // old results, not that nothing was ever calculated.
        table.SetInput("3");
        table.SetInput(text);
        for (int i = 0; i < EnergyUnitCount; ++i)
            for (int j = 0; j < EnergyUnitCount; ++j)
                EXPECT_EQ(table.Cell(i, j), i == j ? text : "") << text << " " << i << j;
    }
    TEnergyConversion table;
    table.SetInput("3");
    // Only the computed cells are emptied; the typed text and the diagonal that mirrors it stay.
    table.ClearTable(); // "Cancel"
    EXPECT_EQ(table.Cell(eV, H), "");
    EXPECT_EQ(table.Cell(A, A), "3");
    EXPECT_EQ(table.Input(), "3");
}

TEST(ScanParametersTest, PresetsFillTheFieldsScriptsRead) {
    EXPECT_EQ(TScanParameters::PresetLabels(),
              (std::array<std::string, 3>{"15.75-15.86 eV", "7.87-7.94 eV", "21.54-21.60 eV"}));
    TScanParameters scan;
    for (TScanField field : {TScanField::Start, TScanField::Stop, TScanField::Step,
                             TScanField::IntTime, TScanField::Out})
        EXPECT_EQ(scan.Field(field), "");
    scan.ChoosePreset(1);
    EXPECT_EQ(scan.Field(TScanField::Start), "7.87");
    EXPECT_EQ(scan.Field(TScanField::Stop), "7.94");
    EXPECT_EQ(scan.Field(TScanField::Step), "0.0003");
    EXPECT_EQ(scan.Field(TScanField::IntTime), "1.00");
    EXPECT_EQ(scan.Field(TScanField::Out), "Ar_2nd.txt");
    scan.SetField(TScanField::Step, "0.001");
    // Preset indices run from 0 to 2. An index outside them leaves the fields alone, including the
    // step typed after the preset.
    scan.ChoosePreset(7);
    EXPECT_EQ(scan.Field(TScanField::Step), "0.001");
}

} // namespace

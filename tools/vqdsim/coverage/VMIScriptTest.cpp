// The inversion's script commands on whole simulated measurements: event files with
// velocity-map bands written by the simulator, sorted by LOAD into the electron image of the
// electron-ion coincidences, inverted by INVERT about a centre found, given as a point or by a
// region, and read back through INVCENTER, INVINT, INVRADIUS, INVBETA and their errors, the
// spectrum and anisotropy series and the spectrum's table; each number against the
// simulator's truth within four of its standard errors (the coverage of the errors themselves
// is the coverage test's: VMICoverageTest.cpp).

#include "backend/UHdf5.h"
#include "core/UNumberText.h"
#include "core/tests/ServiceFakes.h"
#include "core/tests/TestSupport.h"
#include "script/tests/FakeScriptHost.h"
#include "tools/vqdsim/UVqdSimulator.h"

#include <cmath>
#include <gtest/gtest.h>
#include <sstream>

namespace {

constexpr int Measurements = 24;
constexpr double Pixels = 399; // per image unit of a 400-pixel image
constexpr int Bins = 40;

struct TBand {
    double Radius, Width, Beta; // pixels, pixels, beta_2
};

TVqdSimConfig MeasurementConfig(int Case, std::vector<TBand>& Bands) {
    TVqdSimConfig config;
    config.Seed = 4100 + static_cast<uint64_t>(Case);
    config.DurationSeconds = 1;
    config.ElectronRateHz = 300e3;
    config.IonRateHz = 60e3;
    config.TrueFraction = 0.3;
    config.ElectronBackground = 0;
    config.MeasStartPeriodSeconds = 0;
    // Ions within 2 us of their electron, and few others that close: the image of the pairs
    // counts an electron once per ion in the window, and its counts are Poisson counts only
    // while a second ion is rare (here 12 % of the electrons have a random one).
    config.ReferenceTOF_us = 1.5;
    config.VMIBlur = (Case % 2 ? 0.8 : 0) / Pixels;
    config.VMICentre = {((Case * 7) % 11 - 5) * 0.07 / Pixels,
                        ((Case * 5) % 13 - 6) * 0.05 / Pixels};
    const double betas[] = {-1, 0, 1, 2};
    Bands = {{45.0 + Case % 5, 2, betas[Case % 4]},
             {100.0 + Case % 7, 3, betas[(Case + 1) % 4]},
             {160.0 + Case % 3, 2.5, betas[(Case + 2) % 4]}};
    for (const TBand& b : Bands) {
        TSimVMIBand band;
        band.Radius = b.Radius / Pixels;
        band.Width = b.Width / Pixels;
        band.Beta = {0, b.Beta, 0, 0};
        config.VMIBands.push_back(band);
    }
    return config;
}

std::vector<std::string> Cells(const std::string& Line) {
    std::vector<std::string> cells;
    std::istringstream in(Line);
    std::string cell;
    while (std::getline(in, cell, '\t')) cells.push_back(cell);
    return cells;
}

TDoublePoint Point(const std::string& Text) {
    const size_t semicolon = Text.find(';');
    return {StrToFloat(Text.substr(1, semicolon - 1)),
            StrToFloat(Text.substr(semicolon + 1, Text.size() - semicolon - 2))};
}

// The counts of the table's lines, summed.
double TableCounts(const std::string& Text, int& Lines) {
    std::istringstream in(Text);
    std::string line;
    double sum = 0;
    Lines = 0;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::vector<std::string> cells = Cells(line);
        sum += StrToFloat(cells.at(5));
        ++Lines;
    }
    return sum;
}

// The NeXus file of a spectrum: its signal, axes and units, and per bin the numbers of the
// text table of the same spectrum (which rounds them).
void ExpectTheTablesNumbers(const std::string& NeXus, const std::string& Table) {
    const THdf5ReadFile file(NeXus);
    const THdf5Group& root = file.Root();
    EXPECT_EQ(root.ReadStringAttribute("", "default", 100), "inversion");
    const THdf5Group entry = root.OpenGroup("inversion");
    EXPECT_EQ(entry.ReadStringAttribute("", "NX_class", 100), "NXentry");
    const THdf5Group data = entry.OpenGroup("spectrum");
    EXPECT_EQ(data.ReadStringAttribute("", "NX_class", 100), "NXdata");
    EXPECT_EQ(data.ReadStringAttribute("", "signal", 100), "counts_per_eV");
    EXPECT_EQ(data.ReadStringAttribute("", "axes", 100), "energy");
    EXPECT_EQ(data.ReadStringAttribute("energy", "units", 100), "eV");
    const uint64_t n = Bins;
    const std::vector<double> energy = data.ReadDoubleArray("energy", {n + 1}),
                              density = data.ReadDoubleArray("counts_per_eV", {n}),
                              densityErrors = data.ReadDoubleArray("counts_per_eV_errors", {n}),
                              counts = data.ReadDoubleArray("counts", {n}),
                              beta = data.ReadDoubleArray("beta_2", {n}),
                              betaErrors = data.ReadDoubleArray("beta_2_errors", {n});
    std::istringstream in(Table);
    std::string line;
    std::getline(in, line); // header
    for (uint64_t k = 0; k < n; ++k) {
        ASSERT_TRUE(std::getline(in, line));
        const std::vector<std::string> cells = Cells(line);
        ASSERT_EQ(cells.size(), 11u);
        // The table keeps eight significant digits of large numbers.
        const auto near = [&](double Value, size_t Cell, double Decimals) {
            EXPECT_NEAR(Value, StrToFloat(cells[Cell]), Decimals + 1e-7 * std::abs(Value))
                << "bin " << k << ", column " << Cell;
        };
        near(energy[k], 1, 5e-6);
        near(energy[k + 1], 2, 5e-6);
        near(counts[k], 5, 0.05);
        near(density[k], 7, 0.005);
        near(densityErrors[k], 8, 0.005);
        near(beta[k], 9, 5e-5);
        near(betaErrors[k], 10, 5e-5);
    }
    const THdf5Group parameters = entry.OpenGroup("parameters");
    EXPECT_EQ(parameters.ReadInt64List("orders", 10), (std::vector<int64_t>{0, 2}));
    EXPECT_DOUBLE_EQ(parameters.ReadDouble("energy_range"), 1.27);
}

} // namespace

TEST(VMIScript, InversionCommandsAgreeWithTheSimulatorsTruth) {
    TTempDir dir;
    TFakeImageSizeStore size{400};
    for (int c = 0; c < Measurements; ++c) {
        SCOPED_TRACE("measurement " + std::to_string(c));
        std::vector<TBand> bands;
        const TVqdSimConfig config = MeasurementConfig(c, bands);
        const std::string file = "vmi" + std::to_string(c) + ".vqd";
        TVqdSimulator(config).WriteFile(dir / file);
        const TDoublePoint centre = config.VMICentre;
        const std::string centreText =
            "(" + FloatToStrGeneral(centre.X) + ";" + FloatToStrGeneral(centre.Y) + ")";
        const std::string centreParam = c % 3 == 0   ? "AUTO"
                                        : c % 3 == 1 ? centreText
                                                     : "ROICIRCLE[" + centreText + ", 0.3, 1]";
        const double knot = c % 2 ? 1.5 * std::sqrt(0.64 + 1.0 / 12) : 1;
        std::string script = "ELECTRON:=ADDEVENT[IM1, 0, 0, NIL, TOFSTART, IM1]\n"
                             "ION:=ADDEVENT[IM2, 0, 2, NIL, TOFSTOP, IM2]\n"
                             "ADDCOINCCRIT[ELECTRON, ION]\n"
                             "LOAD[" +
                             dir.Path() + "/, " + file +
                             ", 0, 2, 0.01]\n"
                             "V:=INVERT[IM1RES[1], " +
                             centreParam + ", 2, " + FloatToStrGeneral(config.VMIBlur) +
                             "]\n"
                             "PRINTLN[INVCENTER[V], INVCENTERSIGMA[V]]\n";
        for (const TBand& b : bands) {
            const double half = 4 * b.Width + 2 * knot;
            const std::string band = "V, " + FloatToStrGeneral((b.Radius - half) / Pixels) + ", " +
                                     FloatToStrGeneral((b.Radius + half) / Pixels);
            script += "PRINTLN[INVINT[" + band + "], INVINTSIGMA[" + band + "], INVRADIUS[" + band +
                      "], INVRADIUSSIGMA[" + band + "], INVBETA[" + band + "], INVBETASIGMA[" +
                      band + ", 2]]\n";
        }
        script += "PRINTLN[INVSPECTRUM[V, 1.27, " + std::to_string(Bins) +
                  "], INVBETASERIES[V, 120V/cm, " + std::to_string(Bins) +
                  "]]\n"
                  "SAVEINVERSION[V, " +
                  dir.Path() + "/spectrum.txt, 1.27, " + std::to_string(Bins) +
                  "]\n"
                  "SAVEINVERSION[V, " +
                  dir.Path() +
                  "/whole.txt, 1.27, 1]\n"
                  "SAVEINVERSION[V, " +
                  dir.Path() + "/spectrum.nxs, 120V/cm, " + std::to_string(Bins) + "]\n";
        TFakeScriptHost host;
        TScript run;
        ASSERT_EQ(RunText(run, script), "Normal termination.");
        ASSERT_EQ(host.OutputLines.size(), 5u);

        const std::vector<std::string> first = Cells(host.OutputLines[0]);
        const TDoublePoint found = Point(first.at(0)), sigma = Point(first.at(1));
        if (c % 3 == 0) {
            EXPECT_GT(sigma.X, 0);
            EXPECT_NEAR(found.X, centre.X, 4 * sigma.X + 1e-5);
            EXPECT_NEAR(found.Y, centre.Y, 4 * sigma.Y + 1e-5);
        } else {
            EXPECT_NEAR(found.X, centre.X, 1e-5);
            EXPECT_NEAR(found.Y, centre.Y, 1e-5);
            EXPECT_EQ(first.at(1), "(0.00000;0.00000)");
        }
        for (size_t b = 0; b < bands.size(); ++b) {
            const std::vector<std::string> v = Cells(host.OutputLines[1 + b]);
            ASSERT_EQ(v.size(), 6u);
            const double radius = StrToFloat(v[2]) * Pixels,
                         radiusSigma = StrToFloat(v[3]) * Pixels;
            EXPECT_NEAR(radius, bands[b].Radius, std::min(0.5, 4 * radiusSigma)) << b;
            EXPECT_NEAR(StrToFloat(v[4]), bands[b].Beta, 4 * StrToFloat(v[5])) << b;
            EXPECT_GT(StrToFloat(v[0]), 10 * StrToFloat(v[1])) << b; // a band, clearly
        }
        // The series: the spectrum with an error per bin, the anisotropy where there are counts.
        EXPECT_EQ(host.OutputLines[4], "~4~2\t~4~3");
        ASSERT_EQ(host.Series.size(), 4u);
        EXPECT_EQ(host.Series[2].size(), static_cast<size_t>(Bins));
        EXPECT_EQ(host.SeriesErrors[2].size(), static_cast<size_t>(Bins));
        EXPECT_EQ(host.SeriesErrors[3].size(), host.Series[3].size());
        EXPECT_GT(host.Series[3].size(), 3u);
        for (double e : host.SeriesErrors[2]) EXPECT_GT(e, 0);
        // The table's bins add up to the one bin over the same energies.
        int lines = 0, one = 0;
        const double parts = TableCounts(ReadWholeFile(dir / "spectrum.txt"), lines);
        const double whole = TableCounts(ReadWholeFile(dir / "whole.txt"), one);
        EXPECT_EQ(lines, Bins);
        EXPECT_EQ(one, 1);
        EXPECT_NEAR(parts, whole, Bins * 0.05 + 1e-9 * whole);
        // The NeXus file holds the table's numbers.
        ExpectTheTablesNumbers(dir / "spectrum.nxs", ReadWholeFile(dir / "spectrum.txt"));
        std::remove((dir / file).c_str());
    }
}

// Do the errors of the background-subtracted counts mean what they say? Thousands of small
// simulated measurements at different rates and true fractions, each analysed by a script with
// the shifted-window and the random-start (pulser) subtraction, narrow and wide windows; every
// number with its error is compared with the simulator's expected count of true coincidences.
//
// The errors include the Poisson term of the true coincidences themselves, so they claim the
// expected count (rates x time x share), not the count this measurement happened to realise:
// against the realised count only the false part's variance applies. A correct error covers the
// expected count in 68 % of the measurements within 1 sigma and in 95 % within 2 sigma; the
// pulls (measured - expected) / sigma have mean 0 and standard deviation 1. The bands below are
// wide enough that a correct error misses one of them by chance less than once in a hundred
// (the seeds are fixed, so the outcome is the same on every run), and narrow enough to catch
// the errors that overlapping background windows or the scale factor's uncertainty would get
// wrong. The table shows those two wrong forms beside the right ones, and the same errors
// against the realised count, where they are too wide, next to the false part alone.

#include "core/UNumberText.h"
#include "core/tests/ServiceFakes.h"
#include "core/tests/TestSupport.h"
#include "script/tests/FakeScriptHost.h"
#include "tools/vqdsim/UVqdSimulator.h"
#include "tools/vqdsim/coverage/ForkedShares.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace {

constexpr int Measurements = 4000;
constexpr double Mass20_us = 9.899494936611665; // 14 us x sqrt(20 / 40)
constexpr double Mass40_us = 14;

// Rates, true fraction and length of the measurements, taken in turn. The last but one is the
// standard workload's 150 kHz of electrons and 50 kHz of ions; in the second about 90 % of the
// pairs in a peak window are false.
struct TRateClass {
    double ElectronHz, IonHz, TrueFraction, PulserHz, Seconds;
};
constexpr TRateClass RateClasses[] = {
    {100e3, 50e3, 0.3, 50e3, 0.02},     {200e3, 100e3, 0.05, 100e3, 0.02},
    {50e3, 40e3, 0.5, 100e3, 0.02},     {300e3, 60e3, 0.1, 150e3, 0.015},
    {150e3, 50e3, 1.0 / 3, 30e3, 0.02}, {80e3, 20e3, 0.2, 40e3, 0.05},
};

TVqdSimConfig MeasurementConfig(int Case) {
    const TRateClass& rates = RateClasses[Case % std::size(RateClasses)];
    TVqdSimConfig config;
    config.Seed = 20250 + static_cast<uint64_t>(Case);
    config.DurationSeconds = rates.Seconds;
    config.ElectronRateHz = rates.ElectronHz;
    config.IonRateHz = rates.IonHz;
    config.TrueFraction = rates.TrueFraction;
    config.PulserRateHz = rates.PulserHz;
    config.PulserChannel = 3;
    config.Masses = {{20, 1}, {40, 1}};
    config.ReferenceMass = 40;
    config.ReferenceTOF_us = Mass40_us;
    config.TOFJitter_us = 0.01;
    config.MeasStartPeriodSeconds = 0;
    return config;
}

// One number of the script with its error, the value it estimates, and the wrong error that
// the informative rows of the table show.
struct TEstimate {
    std::string Row;
    double Value = 0, Sigma = 0, Truth = 0;
};

// Narrow windows of +-0.06 us (six jitter widths) around each mass; in the wide window of
// 4.8 us around mass 40 its five background samples 0.96 us apart overlap each other, so that
// most background bins count several times. Every background sample lies where there is no
// peak.
std::string AnalysisScript(const std::string& Folder, const std::string& File) {
    const auto window = [](double Centre, double Half) {
        return FloatToStrGeneral(Centre - Half) + ", " + FloatToStrGeneral(Centre + Half);
    };
    const std::string m20 = window(Mass20_us, 0.06), m40 = window(Mass40_us, 0.06),
                      wide = window(Mass40_us, 2.4);
    const auto shifted = [](const std::string& Window, const std::string& Shift) {
        return "PRINTLN[TOFINT[1, " + Window + ", " + Shift + "], TOFINTSIGMA[1, " + Window + ", " +
               Shift + "], TOFINT[1, " + Window + ", 0]]\n";
    };
    const auto pulser = [](const std::string& Window) {
        const std::string counted = "TOFINTPULSERSIGMA[1, 2, " + Window + ", NE, NP]";
        return "PRINTLN[TOFINTPULSER[1, 2, " + Window + ", NE, NP], " + counted +
               ", TOFINTPULSERSIGMA[1, 2, " + Window + ", NE, NP, {SQRT(NE)}, {SQRT(NP)}]]\n";
    };
    return "ELECTRON:=ADDEVENT[IM1, 0, 0, NIL, TOFSTART, NIL]\n"
           "PULSER:=ADDEVENT[CH3, 0, 0, NIL, TOFSTART, NIL]\n"
           "ION:=ADDEVENT[IM2, 0, 26, NIL, TOFSTOP, NIL]\n"
           "ADDCOINCCRIT[ELECTRON, ION]\n"
           "ADDCOINCCRIT[PULSER, ION]\n"
           "LOAD[" +
           Folder + "/, " + File +
           ", 0, 26, 0.01]\n"
           "NE:=LOADEDCHANNELCOUNT[IM1]\n"
           "NP:=LOADEDCHANNELCOUNT[CH3]\n"
           "SETNOISEITER[2]\n" +
           shifted(m20, "-2") + "SETNOISEITER[3]\n" + shifted(m40, "1") + "SETNOISEITER[5]\n" +
           shifted(wide, "4.9") + pulser(m20) + pulser(m40) + pulser(wide);
}

const char* const ShiftedNarrow = "shifted windows, +-0.06 us";
const char* const ShiftedWide = "shifted windows, 4.8 us, samples overlapping";
const char* const PulserNarrow = "random starts, +-0.06 us";
const char* const PulserWide = "random starts, 4.8 us";
const char* const DisjointForm = "  (wrong: 4.8 us with S + sum B / NoiseIter^2)";
const char* const ScaleTerm = "  (wrong: 4.8 us with the scale's Poisson error)";
const char* const Realised = "  (+-0.06 us shifted against the realised count)";
const char* const FalsePart = "  (the same with sigma^2 - net, the false part)";

std::vector<double> Numbers(const std::string& Line) {
    std::vector<double> numbers;
    std::istringstream in(Line);
    std::string item;
    while (std::getline(in, item, '\t')) numbers.push_back(StrToFloat(item));
    return numbers;
}

// Simulates and analyses one measurement.
std::vector<TEstimate> Measure(int Case, const TTempDir& Dir) {
    const std::string file = "case" + std::to_string(Case) + ".vqd";
    const TVqdSimTruth truth = TVqdSimulator(MeasurementConfig(Case)).WriteFile(Dir / file);
    TFakeImageSizeStore size{400};
    TFakeScriptHost host;
    TScript script;
    const std::string goodBye = RunText(script, AnalysisScript(Dir.Path(), file));
    std::remove((Dir / file).c_str());
    if (goodBye != "Normal termination." || host.OutputLines.size() != 6)
        throw std::runtime_error("case " + std::to_string(Case) + ": " + goodBye);
    std::vector<std::vector<double>> lines;
    for (const std::string& line : host.OutputLines) lines.push_back(Numbers(line));
    const double expected20 = truth.Masses[0].ExpectedTrue,
                 expected40 = truth.Masses[1].ExpectedTrue;

    std::vector<TEstimate> estimates = {
        {ShiftedNarrow, lines[0][0], lines[0][1], expected20},
        {ShiftedNarrow, lines[1][0], lines[1][1], expected40},
        {ShiftedWide, lines[2][0], lines[2][1], expected40},
        {PulserNarrow, lines[3][0], lines[3][1], expected20},
        {PulserNarrow, lines[4][0], lines[4][1], expected40},
        {PulserWide, lines[5][0], lines[5][1], expected40},
        {ScaleTerm, lines[5][0], lines[5][2], expected40},
        {Realised, lines[0][0], lines[0][1], static_cast<double>(truth.Masses[0].TrueCoincidences)},
        {Realised, lines[1][0], lines[1][1], static_cast<double>(truth.Masses[1].TrueCoincidences)},
    };
    for (int m = 0; m < 2; ++m)
        estimates.push_back({FalsePart, lines[m][0],
                             std::sqrt(std::max(lines[m][1] * lines[m][1] - lines[m][0], 1.0)),
                             static_cast<double>(truth.Masses[m].TrueCoincidences)});
    // S + sum of the samples / K^2 with K = 5: the samples hold K (S - net) counts.
    const double raw = lines[2][2], net = lines[2][0];
    estimates.push_back({DisjointForm, net, std::sqrt(raw + (raw - net) / 5), expected40});
    return estimates;
}

// The measurements Worker, Worker + Workers, ... written to File, one estimate a line.
void MeasureShare(int Worker, int Workers, const TTempDir& Dir, const std::string& File) {
    std::ofstream out(File);
    out.precision(17);
    for (int c = Worker; c < Measurements; c += Workers)
        for (const TEstimate& e : Measure(c, Dir))
            out << e.Row << '\t' << e.Value << '\t' << e.Sigma << '\t' << e.Truth << '\n';
}

// Every measurement, shared among child processes (the interpreter runs one script at a time
// in a process).
std::vector<TEstimate> MeasureAll() {
    TTempDir dir;
    const int workers = CoverageWorkers();
    RunForkedShares(
        workers, [&](int W) { MeasureShare(W, workers, dir, dir / ("share" + std::to_string(W))); },
        "a measurement failed");
    std::vector<TEstimate> estimates;
    for (int w = 0; w < workers; ++w) {
        std::ifstream in(dir / ("share" + std::to_string(w)));
        std::string line;
        while (std::getline(in, line)) {
            const size_t tab = line.find('\t');
            const std::vector<double> n = Numbers(line.substr(tab + 1));
            estimates.push_back({line.substr(0, tab), n.at(0), n.at(1), n.at(2)});
        }
    }
    return estimates;
}

struct TCoverage {
    int Cases = 0;
    double Within1 = 0, Within2 = 0; // shares
    double MeanPull = 0, PullSD = 0;
};

TCoverage CoverageOf(const std::vector<TEstimate>& Estimates, const std::string& Row) {
    TCoverage c;
    double sum = 0, squares = 0, in1 = 0, in2 = 0;
    for (const TEstimate& e : Estimates) {
        if (e.Row != Row) continue;
        const double pull = (e.Value - e.Truth) / e.Sigma;
        ++c.Cases;
        sum += pull;
        squares += pull * pull;
        in1 += std::abs(pull) <= 1;
        in2 += std::abs(pull) <= 2;
    }
    if (c.Cases == 0) return c;
    c.Within1 = in1 / c.Cases;
    c.Within2 = in2 / c.Cases;
    c.MeanPull = sum / c.Cases;
    c.PullSD = std::sqrt(squares / c.Cases - c.MeanPull * c.MeanPull);
    return c;
}

TEST(CountsCoverage, ErrorsOfBackgroundSubtractedCountsCoverTheExpectedTrueCoincidences) {
    const std::vector<TEstimate> estimates = MeasureAll();
    std::printf("\nCoverage of the expected true coincidences per mass, %d simulated measurements\n"
                "(bands: 1 sigma 65 ... 71 %%, 2 sigma 93 ... 97 %%, mean pull -0.1 ... 0.1, "
                "pull SD 0.9 ... 1.1)\n\n",
                Measurements);
    std::printf("%-48s %6s %8s %8s %10s %8s\n", "count", "cases", "1 sigma", "2 sigma", "mean pull",
                "pull SD");
    for (const char* row : {ShiftedNarrow, ShiftedWide, PulserNarrow, PulserWide, DisjointForm,
                            ScaleTerm, Realised, FalsePart}) {
        const TCoverage c = CoverageOf(estimates, row);
        std::printf("%-48s %6d %7.1f%% %7.1f%% %10.3f %8.3f\n", row, c.Cases, 100 * c.Within1,
                    100 * c.Within2, c.MeanPull, c.PullSD);
    }
    std::printf("\n");
    std::fflush(stdout);

    for (const char* row : {ShiftedNarrow, ShiftedWide, PulserNarrow, PulserWide}) {
        SCOPED_TRACE(row);
        const TCoverage c = CoverageOf(estimates, row);
        EXPECT_GE(c.Cases, Measurements);
        EXPECT_NEAR(c.Within1, 0.68, 0.03);
        EXPECT_NEAR(c.Within2, 0.95, 0.02);
        EXPECT_NEAR(c.MeanPull, 0, 0.1);
        EXPECT_NEAR(c.PullSD, 1, 0.1);
    }
    // The wrong forms, and the right errors held against the wrong truth, fall outside the
    // bands: the test tells them apart.
    EXPECT_LT(CoverageOf(estimates, DisjointForm).Within1, 0.65);
    EXPECT_GT(CoverageOf(estimates, ScaleTerm).Within1, 0.71);
    EXPECT_GT(CoverageOf(estimates, Realised).Within1, 0.71);
}

} // namespace

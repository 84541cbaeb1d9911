// Do the inversion's numbers and errors mean what they say? Over 1,200 velocity-map images the
// simulator draws (10^5 to 10^6 electrons each, three bands with beta_2 from -1, 0, 1 and 2,
// detector blur of 0, 0.7 or 1.2 pixels, the centre between the pixels, given or found), each
// band's counts, anisotropy and radius from the inversion are held against the simulator's
// truth; every tenth inverted distribution is projected back the long way (ForwardProjection.h,
// no part of the inversion's basis) and its Pearson chi-square against the image taken; and
// images of 10^7 electrons show whether beta_2 is biased once the statistical error is small.
//
// The bands below are what a correct inversion meets by chance with a probability of missing
// any one of them of less than one in a hundred: beta_2 inside +-1 sigma in 68 +- 4 % and inside
// +-2 sigma in 95 +- 3 % of the bands, the counts inside +-3 sigma in at least 99 %, every
// band's radius within 0.5 pixel, every chi-square per degree of freedom within
// 1 +- 5 sqrt(2 / dof), the bias of beta_2 at 10^7 electrons below 0.02. The seeds are fixed, so
// the outcome is the same on every run.

#include "core/UAbelInversion.h"
#include "core/tests/ForwardProjection.h"
#include "core/tests/TestSupport.h"
#include "tools/vqdsim/USimRandom.h"
#include "tools/vqdsim/UVqdSimImages.h"
#include "tools/vqdsim/coverage/ForkedShares.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

constexpr int Cases = 1200;
constexpr int ChiSquareEvery = 10;
constexpr int AxisLength = 400;
constexpr double Pixels = AxisLength - 1; // pixels per image unit
constexpr double Blurs[] = {0, 0.7, 1.2}; // pixels
constexpr double Betas[] = {-1, 0, 1, 2};
constexpr double MinimumExpected = 2; // pixels counted in the chi-square

struct TCase {
    TVqdSimConfig Config;
    double MeanElectrons = 0;
    bool FindCentre = false;
};

// The band's window: four widths and two knots on either side, the ends softened over four
// knots (see TAbelInversion::Band).
double HalfWindow(double WidthPixels, double Knot) {
    return 4 * WidthPixels + 2 * Knot;
}

TCase MakeCase(int Index, double Electrons = 0) {
    TSimRandom random(777000 + static_cast<uint64_t>(Index));
    TCase c;
    TVqdSimConfig& config = c.Config;
    config.Seed = 31000 + static_cast<uint64_t>(Index);
    config.AxisLength = AxisLength;
    config.ElectronBackground = 0;
    config.VMIBlur = Blurs[Index % 3] / Pixels;
    config.VMICentre = {(random.Uniform() - 0.5) * 0.8 / Pixels,
                        (random.Uniform() - 0.5) * 0.8 / Pixels};
    c.FindCentre = Index % 4 == 3;
    c.MeanElectrons = Electrons > 0 ? Electrons : std::pow(10.0, 5 + random.Uniform());
    TInversionSettings settings;
    settings.Blur = Blurs[Index % 3];
    const double knot = InversionSpacing(settings);
    double next = 20; // pixels
    for (int b = 0; b < 3; ++b) {
        const double width = 1.5 + 2 * random.Uniform();
        const double half = HalfWindow(width, knot);
        const double radius = next + half + 30 * random.Uniform();
        if (radius + half + 3 * settings.Blur > 185) break;
        TSimVMIBand band;
        band.Radius = radius / Pixels;
        band.Width = width / Pixels;
        band.Weight = 0.7 + 0.8 * random.Uniform();
        band.Beta = {0, Betas[(Index + b) % 4], 0, 0};
        config.VMIBands.push_back(band);
        next = radius + half + 2;
    }
    return c;
}

// The image of a Poisson number of electrons with the given mean, drawn by the simulator.
TImageData DrawImage(const TCase& Case) {
    TSimRandom random(Case.Config.Seed);
    const double mean = Case.MeanElectrons;
    const int64_t electrons =
        static_cast<int64_t>(std::nearbyint(mean + std::sqrt(mean) * random.Normal(0, 1)));
    TImageData image(static_cast<size_t>(AxisLength) * AxisLength, 0.0);
    for (int64_t i = 0; i < electrons; ++i) image[ElectronPixel(Case.Config, random)] += 1;
    return image;
}

struct TBandResult {
    int Case = 0;
    double Blur = 0, Electrons = 0;
    bool Found = false;
    double Beta = 0, BetaValue = 0, BetaSigma = 0;
    double Counts = 0, CountsValue = 0, CountsSigma = 0;
    double Radius = 0, RadiusValue = 0;
};

struct TChiSquare {
    int Case = 0;
    double PerDof = 0, Dof = 0;
};

// Inverts one case: its bands, and its chi-square when asked.
void Analyse(int Index, std::vector<TBandResult>& Bands, std::vector<TChiSquare>& Chi,
             double Electrons = 0) {
    const TCase c = MakeCase(Index, Electrons);
    const TImageData image = DrawImage(c);
    const TVqdSimConfig& config = c.Config;
    TInversionSettings settings;
    settings.Blur = config.VMIBlur * Pixels;
    const TDoublePoint centre{(config.VMICentre.X + 0.5) * Pixels,
                              (config.VMICentre.Y + 0.5) * Pixels};
    if (!c.FindCentre) settings.Centre = centre;
    const TAbelInversion inversion = InvertImage(image, AxisLength, settings);
    const double knot = inversion.Basis().Spacing();
    double weights = 0;
    for (const TSimVMIBand& band : config.VMIBands) weights += band.Weight;
    for (const TSimVMIBand& band : config.VMIBands) {
        const double radius = band.Radius * Pixels, width = band.Width * Pixels;
        const double half = HalfWindow(width, knot);
        const TBandEstimate e = inversion.Band(radius - half, radius + half, 4 * knot);
        TBandResult r;
        r.Case = Index;
        r.Blur = settings.Blur;
        r.Electrons = c.MeanElectrons;
        r.Found = c.FindCentre;
        r.Beta = band.Beta[1];
        r.BetaValue = e.Beta[1].Value;
        r.BetaSigma = e.Beta[1].Sigma;
        // The expected counts of the band inside its window (all but a few in 10^5).
        const double inside = std::erf(half / (width * std::sqrt(2.0)));
        r.Counts = c.MeanElectrons * band.Weight / weights * inside;
        r.CountsValue = e.Counts.Value;
        r.CountsSigma = e.Counts.Sigma;
        r.Radius = radius;
        r.RadiusValue = e.Radius.Value;
        Bands.push_back(r);
    }
    if (Index % ChiSquareEvery != 0 || Electrons > 0) return;
    // The distribution's radial functions at 1/64 pixel, for the millions of values the
    // projection asks for (linear interpolation between them is exact to a few in 10^5).
    const int orders = static_cast<int>(inversion.Orders().size());
    constexpr double Step = 1.0 / 64;
    const int samples = static_cast<int>(inversion.MaxRadius() / Step) + 2;
    std::vector<std::vector<double>> radial(orders, std::vector<double>(samples));
    for (int o = 0; o < orders; ++o)
        for (int i = 0; i < samples; ++i) radial[o][i] = inversion.Radial(o, i * Step);
    const TImageData expected = ForwardProjection(
        [&](double R, double U) {
            const double at = R / Step;
            const int i = static_cast<int>(at);
            if (i + 1 >= samples) return 0.0;
            const double f = at - i;
            double sum = 0;
            for (int o = 0; o < orders; ++o)
                sum += ((1 - f) * radial[o][i] + f * radial[o][i + 1]) *
                       TestLegendre(inversion.Orders()[o], U);
            return sum;
        },
        AxisLength, inversion.Centre(), settings.Blur, inversion.MaxRadius(), 2);
    const std::vector<double> leverage = inversion.Leverages();
    double chi = 0, dof = 0;
    for (size_t p = 0; p < image.size(); ++p) {
        if (!(expected[p] >= MinimumExpected)) continue;
        chi += (image[p] - expected[p]) * (image[p] - expected[p]) / expected[p];
        dof += 1 - leverage[p];
    }
    Chi.push_back({Index, chi / dof, dof});
}

// The jobs are the cases, then the images of 10^7 electrons (one per blur and beta cycle).
constexpr int HighCountImages = 8;
constexpr double HighCount = 1e7;

void AnalyseShare(int Worker, int Workers, const std::string& File) {
    std::ofstream out(File);
    out.precision(17);
    for (int job = Worker; job < Cases + HighCountImages; job += Workers) {
        std::vector<TBandResult> bands;
        std::vector<TChiSquare> chi;
        const bool high = job >= Cases;
        // High-count images use case numbers of their own.
        const int index = high ? 100000 + (job - Cases) : job;
        Analyse(index, bands, chi, high ? HighCount : 0);
        for (const TBandResult& b : bands)
            out << "B " << b.Case << ' ' << b.Blur << ' ' << b.Electrons << ' ' << b.Found << ' '
                << b.Beta << ' ' << b.BetaValue << ' ' << b.BetaSigma << ' ' << b.Counts << ' '
                << b.CountsValue << ' ' << b.CountsSigma << ' ' << b.Radius << ' ' << b.RadiusValue
                << '\n';
        for (const TChiSquare& c : chi)
            out << "C " << c.Case << ' ' << c.PerDof << ' ' << c.Dof << '\n';
    }
}

void AnalyseAll(std::vector<TBandResult>& Bands, std::vector<TChiSquare>& Chi) {
    TTempDir dir;
    const int workers = CoverageWorkers();
    RunForkedShares(
        workers, [&](int W) { AnalyseShare(W, workers, dir / ("share" + std::to_string(W))); },
        "an inversion failed");
    for (int w = 0; w < workers; ++w) {
        std::ifstream in(dir / ("share" + std::to_string(w)));
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream items(line);
            std::string kind;
            items >> kind;
            if (kind == "B") {
                TBandResult b;
                items >> b.Case >> b.Blur >> b.Electrons >> b.Found >> b.Beta >> b.BetaValue >>
                    b.BetaSigma >> b.Counts >> b.CountsValue >> b.CountsSigma >> b.Radius >>
                    b.RadiusValue;
                Bands.push_back(b);
            } else if (kind == "C") {
                TChiSquare c;
                items >> c.Case >> c.PerDof >> c.Dof;
                Chi.push_back(c);
            }
        }
    }
}

struct TCoverage {
    int Bands = 0;
    double BetaWithin1 = 0, BetaWithin2 = 0, PullMean = 0, PullSD = 0;
    double CountsWithin3 = 0, CountsWithin1 = 0;
    double WorstRadius = 0; // pixels
};

template <typename TSelect>
TCoverage CoverageOf(const std::vector<TBandResult>& Bands, TSelect Select) {
    TCoverage c;
    double sum = 0, squares = 0;
    for (const TBandResult& b : Bands) {
        if (b.Electrons >= HighCount || !Select(b)) continue;
        const double pull = (b.BetaValue - b.Beta) / b.BetaSigma;
        const double counts = (b.CountsValue - b.Counts) / b.CountsSigma;
        ++c.Bands;
        sum += pull;
        squares += pull * pull;
        c.BetaWithin1 += std::abs(pull) <= 1;
        c.BetaWithin2 += std::abs(pull) <= 2;
        c.CountsWithin3 += std::abs(counts) <= 3;
        c.CountsWithin1 += std::abs(counts) <= 1;
        c.WorstRadius = std::max(c.WorstRadius, std::abs(b.RadiusValue - b.Radius));
    }
    if (c.Bands == 0) return c;
    c.BetaWithin1 /= c.Bands;
    c.BetaWithin2 /= c.Bands;
    c.CountsWithin3 /= c.Bands;
    c.CountsWithin1 /= c.Bands;
    c.PullMean = sum / c.Bands;
    c.PullSD = std::sqrt(squares / c.Bands - c.PullMean * c.PullMean);
    return c;
}

void PrintRow(const char* Name, const TCoverage& c) {
    std::printf("%-28s %6d %7.1f%% %7.1f%% %7.3f %7.3f %8.1f%% %8.1f%% %9.3f\n", Name, c.Bands,
                100 * c.BetaWithin1, 100 * c.BetaWithin2, c.PullMean, c.PullSD,
                100 * c.CountsWithin1, 100 * c.CountsWithin3, c.WorstRadius);
}

TEST(VMICoverage, InversionNumbersAndErrorsAgreeWithTheSimulatorsTruth) {
    std::vector<TBandResult> bands;
    std::vector<TChiSquare> chi;
    AnalyseAll(bands, chi);

    std::printf("\nVelocity-map inversion against the simulator's truth: %d images of 1e5 to 1e6 "
                "electrons\n(bands: beta 1 sigma 64 ... 72 %%, 2 sigma 92 ... 98 %%; counts 3 "
                "sigma >= 99 %%; radius within 0.5 pixel)\n\n",
                Cases);
    std::printf("%-28s %6s %8s %8s %7s %7s %9s %9s %9s\n", "bands", "count", "beta 1s", "beta 2s",
                "pull", "pull SD", "counts 1s", "counts 3s", "radius px");
    const auto all = [](const TBandResult&) { return true; };
    PrintRow("all", CoverageOf(bands, all));
    for (double beta : Betas) {
        const std::string name = "beta_2 = " + std::to_string(static_cast<int>(beta));
        PrintRow(name.c_str(),
                 CoverageOf(bands, [&](const TBandResult& b) { return b.Beta == beta; }));
    }
    for (double blur : Blurs) {
        char name[40];
        std::snprintf(name, sizeof name, "blur %.1f pixels", blur);
        PrintRow(name, CoverageOf(bands, [&](const TBandResult& b) { return b.Blur == blur; }));
    }
    PrintRow("centre given", CoverageOf(bands, [](const TBandResult& b) { return !b.Found; }));
    PrintRow("centre found", CoverageOf(bands, [](const TBandResult& b) { return b.Found; }));
    PrintRow("1e5 ... 3e5 electrons",
             CoverageOf(bands, [](const TBandResult& b) { return b.Electrons < 3e5; }));
    PrintRow("3e5 ... 1e6 electrons",
             CoverageOf(bands, [](const TBandResult& b) { return b.Electrons >= 3e5; }));

    double worstChi = 0;
    for (const TChiSquare& c : chi)
        worstChi = std::max(worstChi, std::abs(c.PerDof - 1) / std::sqrt(2 / c.Dof));
    double meanChi = 0;
    for (const TChiSquare& c : chi) meanChi += c.PerDof / chi.size();
    std::printf("\nforward projection, %zu images: chi^2 / dof mean %.4f, largest |chi^2/dof - 1| "
                "%.2f sqrt(2/dof) (at most 5)\n",
                chi.size(), meanChi, worstChi);

    std::printf("\nbeta_2 at %.0e electrons (%d images):\n", HighCount, HighCountImages);
    std::vector<std::pair<double, double>> bias; // per beta: mean deviation and its error
    for (double beta : Betas) {
        double sum = 0, squares = 0;
        int n = 0;
        for (const TBandResult& b : bands)
            if (b.Electrons >= HighCount && b.Beta == beta) {
                sum += b.BetaValue - beta;
                squares += b.BetaSigma * b.BetaSigma;
                ++n;
            }
        const double mean = n ? sum / n : 0, error = n ? std::sqrt(squares) / n : 0;
        bias.push_back({mean, error});
        std::printf("  beta_2 = %2.0f: %2d bands, bias %+.4f +- %.4f\n", beta, n, mean, error);
    }
    std::printf("\n");
    std::fflush(stdout);

    const TCoverage c = CoverageOf(bands, all);
    EXPECT_GE(c.Bands, 3 * Cases * 9 / 10);
    EXPECT_NEAR(c.BetaWithin1, 0.68, 0.04);
    EXPECT_NEAR(c.BetaWithin2, 0.95, 0.03);
    EXPECT_GE(c.CountsWithin3, 0.99);
    EXPECT_LE(c.WorstRadius, 0.5);
    EXPECT_GE(chi.size(), static_cast<size_t>(Cases / ChiSquareEvery));
    for (const TChiSquare& x : chi)
        EXPECT_NEAR(x.PerDof, 1, 5 * std::sqrt(2 / x.Dof)) << "case " << x.Case;
    for (const auto& [mean, error] : bias) {
        EXPECT_GT(error, 0);
        EXPECT_LT(std::abs(mean), 0.02);
    }
}

} // namespace

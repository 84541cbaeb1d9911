// Do the peak analysis' standard errors mean what they say? Thousands of small peaks, each a
// histogram of Poisson counts drawn from a known Gaussian over a flat background, are analysed
// as the TOF window analyses them; the intervals of one and two standard errors around the
// fitted areas and centres (and the data's net area) must cover the truth as often as a normal
// distribution says, and the pulls (estimate - truth) / sigma must have mean 0 and spread 1.
//
// Fixed seeds make the test deterministic. With 2,000 cases a correct error misses the bands
// below (68.3 % +- 3 %, 95.4 % +- 2 %, mean +- 0.1, spread 1 +- 0.1) by chance less than once
// in a hundred.

#include "ui/analysis/UCurveFitting.h"
#include "ui/analysis/tests/SimulatedPeak.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int Cases = 2000;
constexpr double BinWidth = 0.01;
constexpr double FirstEdge = 14.0;
constexpr int Bins = 200;

// One simulated measurement: the truth, the histogram at its bin centres, and the fields.
struct TMeasurement {
    double Area, Sigma, Centre, Background;
    double NetInRange; // the expected counts above the background inside the fit range
    std::vector<TChartPoint> Points;
    TPeakInput Input;
};

// Small peaks: 100 to 2,000 counts over up to 30 a bin (mostly less); sparse peaks: 30 to 150
// counts over at most 1 a bin, where most bins hold 0 or 1 count.
enum class TPeakSize { Small, Sparse };

TMeasurement Simulate(int Case, TPeakSize Size = TPeakSize::Small) {
    std::mt19937_64 random((Size == TPeakSize::Small ? 0x5eed0000u : 0x5ba70000u) +
                           static_cast<unsigned>(Case));
    std::uniform_real_distribution<double> uniform(0, 1);
    TMeasurement m;
    if (Size == TPeakSize::Small) {
        m.Area = 100 * std::pow(20.0, uniform(random));
        m.Background = 30 * uniform(random) * uniform(random);
    } else {
        m.Area = 30 * std::pow(5.0, uniform(random));
        m.Background = uniform(random);
    }
    m.Sigma = BinWidth * (1.5 + 2.5 * uniform(random));
    m.Centre = 15 + BinWidth * (uniform(random) - 0.5);
    // A fit range of about +-3 sigma around where the peak is seen, a background range far
    // from it, and a start width within a factor of 1.5 of the truth.
    const double half = (2.5 + uniform(random)) * m.Sigma;
    m.Input = {14.0, 14.6, m.Centre - half, m.Centre + half,
               FWHMPerSigma * m.Sigma * (0.7 + 0.8 * uniform(random))};
    m.NetInRange = 0;
    for (int i = 0; i < Bins; ++i) {
        const double lower = FirstEdge + i * BinWidth, centre = lower + BinWidth / 2;
        const double peak = m.Area * (GaussianBelow(lower + BinWidth, m.Centre, m.Sigma) -
                                      GaussianBelow(lower, m.Centre, m.Sigma));
        m.Points.push_back({centre, double(PoissonCount(peak + m.Background, random))});
        if (m.Input.FitMin <= centre && centre <= m.Input.FitMax) m.NetInRange += peak;
    }
    return m;
}

struct TPulls {
    std::string Name;
    std::vector<double> Values;

    double Within(double Bound) const {
        int inside = 0;
        for (double pull : Values) inside += std::fabs(pull) < Bound;
        return 100.0 * inside / static_cast<double>(Values.size());
    }
    double Mean() const {
        double sum = 0;
        for (double pull : Values) sum += pull;
        return sum / static_cast<double>(Values.size());
    }
    double Spread() const {
        const double mean = Mean();
        double sum = 0;
        for (double pull : Values) sum += (pull - mean) * (pull - mean);
        return std::sqrt(sum / static_cast<double>(Values.size() - 1));
    }
};

void PrintAndCheck(const std::vector<TPulls>& Table, int Failed) {
    std::printf("\n%-28s %8s %8s %8s %8s %8s\n", "quantity", "cases", "1 sigma", "2 sigma", "mean",
                "spread");
    for (const TPulls& pulls : Table)
        std::printf("%-28s %8zu %7.1f%% %7.1f%% %+8.3f %8.3f\n", pulls.Name.c_str(),
                    pulls.Values.size(), pulls.Within(1), pulls.Within(2), pulls.Mean(),
                    pulls.Spread());
    std::printf("fits that failed: %d of %d\n\n", Failed, Cases);
    for (const TPulls& pulls : Table) {
        SCOPED_TRACE(pulls.Name);
        ASSERT_GE(pulls.Values.size(), size_t(Cases) * 199 / 200);
        EXPECT_NEAR(pulls.Within(1), 68.27, 3);
        EXPECT_NEAR(pulls.Within(2), 95.45, 2);
        EXPECT_NEAR(pulls.Mean(), 0, 0.1);
        EXPECT_NEAR(pulls.Spread(), 1, 0.1);
    }
}

TEST(PeakCoverage, ErrorsOfTheLeastSquaresFitAndTheDataCoverTheTruth) {
    std::vector<TPulls> table{
        {"least squares: area", {}}, {"least squares: centre", {}}, {"data: net area", {}}};
    int failed = 0;
    for (int c = 0; c < Cases; ++c) {
        const TMeasurement m = Simulate(c);
        TPeakReadouts readouts;
        const TPeakResult r = AnalysePeak(m.Points, m.Input, TPeakAction::Fit, readouts);
        ASSERT_EQ(r.Basis, TUncertaintyBasis::Poisson);
        ASSERT_TRUE(r.DataAreaSigma.has_value());
        table[2].Values.push_back((r.DataArea - m.NetInRange) / *r.DataAreaSigma);
        if (r.Outcome != TPeakOutcome::Fitted || !r.Covariance) {
            ++failed;
            continue;
        }
        table[0].Values.push_back((r.Parameters[0] - m.Area) / r.AreaSigma);
        table[1].Values.push_back((r.Parameters[2] - m.Centre) / r.CenterSigma);
    }
    PrintAndCheck(table, failed);
}

// The likelihood fit of small peaks and of sparse ones, where least squares no longer covers
// the truth (its mean area pull leans to about -0.2 at 30 counts).
TEST(PeakCoverage, ErrorsOfThePoissonLikelihoodFitCoverTheTruth) {
    for (TPeakSize size : {TPeakSize::Small, TPeakSize::Sparse}) {
        const std::string prefix =
            size == TPeakSize::Small ? "Poisson likelihood: " : "sparse, likelihood: ";
        std::vector<TPulls> table{{prefix + "area", {}}, {prefix + "centre", {}}};
        int failed = 0;
        for (int c = 0; c < Cases; ++c) {
            TMeasurement m = Simulate(c, size);
            m.Input.Method = TFitMethod::PoissonLikelihood;
            TPeakReadouts readouts;
            const TPeakResult r = AnalysePeak(m.Points, m.Input, TPeakAction::Fit, readouts);
            if (r.Outcome != TPeakOutcome::Fitted || !r.Covariance) {
                ++failed;
                continue;
            }
            table[0].Values.push_back((r.Parameters[0] - m.Area) / r.AreaSigma);
            table[1].Values.push_back((r.Parameters[2] - m.Centre) / r.CenterSigma);
        }
        PrintAndCheck(table, failed);
    }
}

} // namespace

/*
 * Turns a raw image into an inverted picture, a summary text and plotted spectra. The setters only
 * store the user's choices; Invert uses them and keeps the result with its slice, from which
 * Recolour builds the picture. Before the first Invert, or after Clear, SummaryText says there is
 * no inversion and PlotSpectrum returns no series. Centre and blur are held in image units and
 * scaled to pixels by the axis length minus one.
 */
#include "ui/analysis/UImageViewInversion.h"

#include "backend/UIniFile.h"
#include "core/UError.h"
#include "core/UNumberText.h"
#include "core/UPhotoelectronSpectrum.h"
#include "script/UScriptHost.h"

#include <algorithm>
#include <cmath>

namespace {

const char* const Section = "WImage";
// An anisotropy is shown for the bins whose counts stand out of their noise by this many
// standard errors: between the bands it is a ratio of noise to noise.
constexpr double MinimumSignificance = 3;

struct TOrdersChoice {
    const char* Caption;
    std::vector<int> Orders;
};

// The position in this list is what FOrdersChoice holds and the settings store, so inserting an
// entry anywhere but at the end changes the meaning of saved choices. Each entry begins with order
// 0, which PlotSpectrum relies on.
const std::vector<TOrdersChoice>& Choices() {
    static const std::vector<TOrdersChoice> choices = {
        {"0, 2", {0, 2}},
        {"0, 2, 4", {0, 2, 4}},
        {"0, 1, 2", {0, 1, 2}},
        {"0 ... 4", {0, 1, 2, 3, 4}},
    };
    return choices;
}

std::string PointText(TDoublePoint Point, int Decimals) {
    return "(" + FloatToStrFixed(Point.X, 8, Decimals) + ";" +
           FloatToStrFixed(Point.Y, 8, Decimals) + ")";
}

} // namespace

TImageViewInversion::TImageViewInversion(int AxisLength)
    : FAxisLength(AxisLength), FPicture(static_cast<size_t>(AxisLength) * AxisLength, 0) {
    Recolour(true, 0, 100);
}

std::vector<std::string> TImageViewInversion::OrdersCaptions() {
    std::vector<std::string> captions;
    for (const TOrdersChoice& choice : Choices()) captions.push_back(choice.Caption);
    return captions;
}

std::vector<int> TImageViewInversion::OrdersOf(int Choice) {
    return Choices()[std::clamp(Choice, 0, static_cast<int>(Choices().size()) - 1)].Orders;
}

void TImageViewInversion::SetOrdersChoice(int Choice) {
    FOrdersChoice = std::clamp(Choice, 0, static_cast<int>(Choices().size()) - 1);
}

void TImageViewInversion::SetBlurText(const std::string& Text) {
    FBlurText = Text;
    double value = 0;
    // NaN would fail the range check too, as its comparisons are false. FBlur changes only on
    // success, so a half-typed text leaves the last good value in use.
    FBlurAccepted = TryStrToFloat(Text, value) && value >= 0 && value < 0.5;
    if (FBlurAccepted) FBlur = value;
}

void TImageViewInversion::SetBinsText(const std::string& Text) {
    FBinsText = Text;
    int32_t value = 0;
    FBinsAccepted = TryStrToInt(Text, value) && value >= 1 && value <= 10000;
    if (FBinsAccepted) FBins = value;
}

void TImageViewInversion::Invert(const TImageData& Image, TDoublePoint RegionCentre) {
    const double pixels = FAxisLength - 1;
    // With 513 pixels a side, a blur of 0.01 becomes 5.12 pixels and a region centre of 0 becomes
    // pixel 256.
    TInversionSettings settings;
    settings.Orders = OrdersOf(FOrdersChoice);
    settings.Blur = FBlur * pixels;
    if (!FAutoCentre)
        settings.Centre =
            TDoublePoint{(RegionCentre.X + 0.5) * pixels, (RegionCentre.Y + 0.5) * pixels};
    // InvertImage runs before anything is assigned, so if it throws, the earlier inversion, slice
    // and picture still match. The slice must be in place before Recolour reads it.
    FInversion = std::make_shared<const TAbelInversion>(InvertImage(Image, FAxisLength, settings));
    FSlice = FInversion->Slice();
    Recolour(FBlackAndWhite, FSlider1, FSlider2);
}

void TImageViewInversion::Clear() {
    FInversion.reset();
    FSlice.clear();
    Recolour(FBlackAndWhite, FSlider1, FSlider2);
}

std::string TImageViewInversion::SummaryText() const {
    if (!FInversion) return "Not inverted.";
    const double pixels = FAxisLength - 1;
    const TDoublePoint c = FInversion->Centre();
    // Reverses the scaling of Invert: pixel 256 of 513 is shown as 0. The sigmas below are widths,
    // not positions, so they are divided without the shift by 0.5.
    const TDoublePoint centre{c.X / pixels - 0.5, c.Y / pixels - 0.5};
    std::string text = "Centre " + PointText(centre, 5);
    const TDoublePoint sigma = FInversion->CentreSigma();
    if (sigma.X > 0 || sigma.Y > 0)
        text += " ± " + PointText({sigma.X / pixels, sigma.Y / pixels}, 5) + " (found)";
    text += ", orders " + std::string(Choices()[FOrdersChoice].Caption) + ", " +
            FloatToStrFixed(FInversion->FittedCounts(), 15, 0) + " counts";
    return text;
}

void TImageViewInversion::Recolour(bool BlackAndWhite, int Slider1, int Slider2) {
    // Stored before the early return, so that a later Invert or Clear uses the latest colours even
    // if there is nothing to draw now.
    FBlackAndWhite = BlackAndWhite;
    FSlider1 = Slider1;
    FSlider2 = Slider2;
    const TColourScale& scale = BlackAndWhite ? BWColourScale() : ColourScale();
    const size_t n = static_cast<size_t>(FAxisLength);
    const double max = FSlice.empty() ? 0 : *std::max_element(FSlice.begin(), FSlice.end());
    // Written as a negation to catch a NaN maximum as well as an empty slice or one without
    // positive values.
    if (!(max > 0)) {
        std::fill(FPicture.begin(), FPicture.end(), scale[0]);
        return;
    }
    const TScaleIndexer index(max, Slider1, Slider2);
    // Row 0 of the image at the bottom, as in the raw picture.
    for (size_t row = 0; row < n; ++row)
        for (size_t column = 0; column < n; ++column)
            FPicture[(n - 1 - row) * n + column] = scale[index(FSlice[row * n + column])];
}

std::vector<int> TImageViewInversion::PlotSpectrum(double Range) const {
    std::vector<int> series;
    if (!FInversion) return series;
    const bool energies = Range > 0;
    const std::vector<TSpectrumBin> bins =
        energies ? EnergySpectrum(*FInversion, Range, FBins) : RadialSpectrum(*FInversion, FBins);
    TScriptHost& host = ScriptHost();
    const std::string per = energies ? " per eV" : " per radius";
    const int spectrum =
        host.GetNewSeries(energies ? "Spectrum (counts/eV)" : "Spectrum (counts/radius)");
    host.SetTOFMode(false);
    for (const TSpectrumBin& bin : bins)
        host.AddSeriesPointWithError(spectrum, (bin.From + bin.To) / 2, bin.Density.Value,
                                     bin.Density.Sigma);
    series.push_back(spectrum);
    const std::vector<int>& orders = FInversion->Orders();
    // Starts at 1 because order 0 is the counts series added above; o indexes the orders and
    // bin.Beta alike. A bin of 30 ± 10 counts is left out and one of 31 ± 10 kept; zero counts
    // with zero sigma are left out too.
    for (size_t o = 1; o < orders.size(); ++o) {
        const int beta = host.GetNewSeries("beta" + IntToStr(orders[o]) + per);
        for (const TSpectrumBin& bin : bins)
            if (bin.Counts.Value > MinimumSignificance * bin.Counts.Sigma)
                host.AddSeriesPointWithError(beta, (bin.From + bin.To) / 2, bin.Beta[o].Value,
                                             bin.Beta[o].Sigma);
        // Numbers near 1 beside counts in the millions: shown alone, when the user ticks them.
        host.SetSeriesShown(beta, false);
        series.push_back(beta);
    }
    return series;
}

void TImageViewInversion::ReadSettings(const TMemIniFile& Ini, int Window) {
    const std::string n = IntToStr(Window);
    SetOrdersChoice(Ini.ReadInteger(Section, "InvertOrders" + n, 0));
    SetBlurText(Ini.ReadString(Section, "InvertBlur" + n, "0"));
    // A rejected text would leave the blur set before the reading, so the default replaces it.
    if (!FBlurAccepted) SetBlurText("0");
    FAutoCentre = Ini.ReadBool(Section, "InvertAuto" + n, true);
    SetBinsText(Ini.ReadString(Section, "InvertBins" + n, "100"));
    if (!FBinsAccepted) SetBinsText("100");
}

void TImageViewInversion::WriteSettings(TMemIniFile& Ini, int Window) const {
    const std::string n = IntToStr(Window);
    // The last accepted blur and bin count are written, not the typed texts, so a rejected entry
    // is not saved.
    Ini.WriteInteger(Section, "InvertOrders" + n, FOrdersChoice);
    Ini.WriteString(Section, "InvertBlur" + n, FloatToStrGeneral(FBlur));
    Ini.WriteBool(Section, "InvertAuto" + n, FAutoCentre);
    Ini.WriteInteger(Section, "InvertBins" + n, FBins);
}

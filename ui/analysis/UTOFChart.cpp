/*
 * Holds what a chart of time-of-flight spectra and script-made series shows, together with its
 * fields, read-outs and mass scale. Series on the TOF scale keep their times beside the displayed
 * points, so a new scale recomputes X from the times instead of converting shown values. After
 * such a change the points are rescaled first and the integral is taken second, because it sums
 * over displayed X. The peak analysis reads the fields, takes the first checked data series and
 * writes its curve into the fit series. The free functions at the end do the axis arithmetic
 * without a chart.
 */
#include "ui/analysis/UTOFChart.h"

#include "backend/UIniFile.h"
#include "core/UError.h"
#include "core/UFileUtils.h"
#include "core/ULoggedDialog.h"
#include "core/UNumberText.h"

#include <algorithm>
#include <cmath>

const char* const TOFSettingsSection = "WTOF";

namespace {

// Indexed by the numeric value of TTOFField, so the order here must follow that enumeration.
constexpr const char* FieldKeys[TOFFieldCount] = {"TOFcal",     "Masscal",    "IntMin",
                                                  "IntMax",     "FitMin",     "FitMax",
                                                  "FitBckgMin", "FitBckgMax", "FitFWHM"};

// ReadFields falls back on this pair, which places mass 40 at time 14, for a stored text that is
// not a positive number.
constexpr double DefaultTOF = 14.0;
constexpr double DefaultMass = 40.0;

// The fit method and the calibration fitted to several peaks, in the window's section beside
// its fields.
constexpr const char* FitMethodKey = "FitMethod";
constexpr const char* LikelihoodValue = "PoissonLikelihood";
constexpr const char* LeastSquaresValue = "LeastSquares";
constexpr const char* PeaksKey = "MassCalPeaks";
constexpr const char* LogYKey = "LogY";
// ReadFields and WriteFields address these values by position: 0 and 1 are the constants, 2 to 4
// the covariance matrix, 5 and 6 the quality of the fit.
constexpr const char* CalibrationKeys[] = {"MassCalT0",     "MassCalA",    "MassCalVarT0",
                                           "MassCalCovT0A", "MassCalVarA", "MassCalChiSquare",
                                           "MassCalDof"};

size_t At(TTOFField Field) {
    return static_cast<size_t>(Field);
}
size_t At(TTOFReadout Readout) {
    return static_cast<size_t>(Readout);
}

// A calibration value: only a positive number describes a flight time growing with the mass.
bool ReadCalibration(const std::string& Text, double& Value) {
    double parsed;
    // Written as !(parsed > 0) so that a NaN is refused too. Value stays untouched on refusal,
    // which lets a caller preload a default.
    if (!TryStrToFloat(Text, parsed) || !(parsed > 0)) return false;
    Value = parsed;
    return true;
}

// The items of a text split at commas, each without the spaces before it.
std::vector<std::string> CommaItems(const std::string& Text) {
    std::vector<std::string> items;
    size_t start = 0;
    for (;;) {
        const size_t comma = Text.find(',', start);
        // Without a further comma the count is npos, which takes the rest of the text. The result
        // therefore has at least one item, even for an empty text.
        std::string item = Text.substr(start, comma == std::string::npos ? comma : comma - start);
        const size_t first = item.find_first_not_of(' ');
        item.erase(0, first == std::string::npos ? item.size() : first);
        items.push_back(item);
        if (comma == std::string::npos) return items;
        start = comma + 1;
    }
}

void Widen(TValueRange& Range, double Value) {
    Range.Min = std::min(Range.Min, Value);
    Range.Max = std::max(Range.Max, Value);
}

// Absent bounds take the first range whole, so no invented starting value such as 0 gets into the
// result.
void Widen(std::optional<TAxisRanges>& Bounds, const TAxisRanges& More) {
    if (!Bounds) {
        Bounds = More;
        return;
    }
    Widen(Bounds->X, More.X.Min);
    Widen(Bounds->X, More.X.Max);
    Widen(Bounds->Y, More.Y.Min);
    Widen(Bounds->Y, More.Y.Max);
}

TAxisRanges PointRange(const TChartPoint& Point) {
    return {{Point.X, Point.X}, {Point.Y, Point.Y}};
}

// A point the chart cannot place (a script's 1/0) keeps out of the axes' ranges.
void Include(TAxisRanges& Bounds, bool& Bounded, const TChartPoint& Point) {
    if (!std::isfinite(Point.X) || !std::isfinite(Point.Y)) return;
    // Until Bounded is set, Bounds may hold stale values; the first finite point overwrites both
    // ends.
    if (!Bounded) {
        Bounds = PointRange(Point);
        Bounded = true;
        return;
    }
    Widen(Bounds.X, Point.X);
    Widen(Bounds.Y, Point.Y);
}

// A count stays a whole number in the table; anything else keeps its fraction.
std::string TableY(double Y) {
    // An infinity equals its own trunc, so without the finiteness test it would be formatted as a
    // count.
    if (std::isfinite(Y) && Y == std::trunc(Y)) return FloatToStrFixed(Y, 7, 0);
    return FloatToStrGeneral(Y);
}

std::string PickText(double Min, double Max) {
    return FloatToStrFixed(Min, 7, 3) + ", " + FloatToStrFixed(Max, 7, 3);
}

} // namespace

const char* TOFFieldKey(TTOFField Field) {
    return FieldKeys[At(Field)];
}

// ---------------------------------------------------------------------------------------------
// TChartSeries

std::optional<TAxisRanges> TChartSeries::Bounds() const {
    if (!FBounded) return std::nullopt;
    return FBounds;
}

// ---------------------------------------------------------------------------------------------
// TTOFChart

TTOFChart::TTOFChart() {
    // These two must be created first and in this order: other methods reach them by fixed index,
    // and SetTOFMode cuts the list back to two entries.
    NewSeries("TOF", true);
    NewSeries("Fit", true);
}

// The list text counts from 1, so a third series "a" is listed as "(3) a". The reference points
// into FSeries, whose later entries SetTOFMode drops, so it must not be kept.
TChartSeries& TTOFChart::NewSeries(const std::string& Name, bool OnTOFScale) {
    TChartSeries series;
    series.FName = Name;
    series.FListText = "(" + IntToStr(static_cast<int64_t>(FSeries.size()) + 1) + ") " + Name;
    series.FOnTOFScale = OnTOFScale;
    series.FGeneration = FNextGeneration++;
    FSeries.push_back(std::move(series));
    Changed();
    return FSeries.back();
}

// After the points of a series were replaced or changed: new bounds and a new generation.
void TTOFChart::Renew(TChartSeries& Series) {
    // Dropping the flag starts the bounds afresh, so they can shrink as well as grow. Without a
    // finite point the series ends up unbounded.
    Series.FBounded = false;
    for (const TChartPoint& p : Series.FPoints) Include(Series.FBounds, Series.FBounded, p);
    Series.FGeneration = FNextGeneration++;
    Changed();
}

// KeptX is a time of flight for a series on the TOF scale and the plotted X otherwise. Times and
// points grow together, because Rescale relies on FTimes[i] belonging to FPoints[i]. The
// generation stays, unlike in Renew, as the existing points do not change.
void TTOFChart::Append(TChartSeries& Series, double KeptX, double Y) {
    const TChartPoint point{Series.FOnTOFScale ? ToDisplayX(KeptX) : KeptX, Y};
    Include(Series.FBounds, Series.FBounded, point);
    Series.FPoints.push_back(point);
    if (Series.FOnTOFScale) Series.FTimes.push_back(KeptX);
    Changed();
}

// Shows every series on the TOF scale again from its kept times of flight.
void TTOFChart::Rescale() {
    for (TChartSeries& series : FSeries) {
        // Other series hold plain X values and no times, so a change of scale must leave them
        // alone.
        if (!series.FOnTOFScale) continue;
        for (size_t i = 0; i < series.FPoints.size(); ++i)
            series.FPoints[i].X = ToDisplayX(series.FTimes[i]);
        Renew(series);
    }
}

// --- Fields and read-outs --------------------------------------------------------------------

void TTOFChart::ReadFields(const TMemIniFile& Ini) {
    const TModelChanges::TChange change(FChanges);
    for (int i = 0; i < TOFFieldCount; ++i)
        FFields[i] = Ini.ReadString(TOFSettingsSection, FieldKeys[i], "");
    // The defaults go in first, because ReadCalibration leaves its target alone when it refuses a
    // text.
    FTOF = DefaultTOF;
    FMass = DefaultMass;
    ReadCalibration(FFields[At(TTOFField::TOFcal)], FTOF);
    ReadCalibration(FFields[At(TTOFField::Masscal)], FMass);
    FFitMethod = Ini.ReadString(TOFSettingsSection, FitMethodKey, "") == LikelihoodValue
                     ? TFitMethod::PoissonLikelihood
                     : TFitMethod::LeastSquares;
    FCalibrationPeaks = ReadCalibrationPeaks(Ini.ReadString(TOFSettingsSection, PeaksKey, ""));
    FLogY = Ini.ReadBool(TOFSettingsSection, LogYKey, false);
    // A stored calibration counts only whole: both constants, the covariance and the fit's
    // chi-square, with a positive slope.
    FFitted.reset();
    // After the first unreadable text the remaining reads are skipped and their entries stay
    // uninitialised, so values may be read only behind a true whole.
    double values[std::size(CalibrationKeys)];
    bool whole = true;
    for (size_t i = 0; i < std::size(CalibrationKeys); ++i)
        whole = whole && TryStrToFloat(Ini.ReadString(TOFSettingsSection, CalibrationKeys[i], ""),
                                       values[i]);
    // A hand-edited file may hold anything: only a covariance that is one, and a whole count of
    // degrees of freedom, make a calibration.
    whole = whole && values[1] > 0 && values[2] >= 0 && values[4] >= 0 &&
            values[3] * values[3] <= values[2] * values[4] && values[5] >= 0 && values[6] >= 0 &&
            values[6] <= 1e6 && values[6] == std::floor(values[6]);
    // The covariance test bounds its square by the product of the variances: variances 4 and 9
    // allow a covariance from -6 to 6. The limit of 1e6 keeps the last value within an int for the
    // cast.
    if (whole)
        FFitted = TMassCalibration{values[0],
                                   values[1],
                                   values[2],
                                   values[3],
                                   values[4],
                                   values[5],
                                   static_cast<int>(values[6])};
    // The kept times get the new scale first; the integral compares its limits with the resulting
    // X.
    Rescale();
    Integrate();
}

void TTOFChart::WriteFields(TMemIniFile& Ini) const {
    for (int i = 0; i < TOFFieldCount; ++i)
        Ini.WriteString(TOFSettingsSection, FieldKeys[i], FFields[i]);
    Ini.WriteString(TOFSettingsSection, FitMethodKey,
                    FFitMethod == TFitMethod::PoissonLikelihood ? LikelihoodValue
                                                                : LeastSquaresValue);
    Ini.WriteString(TOFSettingsSection, PeaksKey, CalibrationPeaksText(FCalibrationPeaks));
    Ini.WriteBool(TOFSettingsSection, LogYKey, FLogY);
    // The zeros only fill the array when nothing is fitted; the loop below then writes empty texts
    // in their place.
    const double values[] = {FFitted ? FFitted->T0 : 0,
                             FFitted ? FFitted->A : 0,
                             FFitted ? FFitted->VarT0 : 0,
                             FFitted ? FFitted->CovT0A : 0,
                             FFitted ? FFitted->VarA : 0,
                             FFitted ? FFitted->ChiSquare : 0,
                             FFitted ? double(FFitted->DegreesOfFreedom) : 0};
    // Without a fitted calibration the keys stay, empty: the one-point scale is in use.
    for (size_t i = 0; i < std::size(CalibrationKeys); ++i)
        Ini.WriteString(TOFSettingsSection, CalibrationKeys[i],
                        FFitted ? FloatToStrGeneral(values[i]) : std::string());
}

const std::string& TTOFChart::Field(TTOFField Field) const {
    return FFields[At(Field)];
}

const std::string& TTOFChart::Readout(TTOFReadout Readout) const {
    return FReadouts[At(Readout)];
}

void TTOFChart::SetField(TTOFField Field, const std::string& Text) {
    const TModelChanges::TChange change(FChanges);
    // Announced ahead of the switch because each branch stores the text, even one that is refused
    // as a calibration.
    Changed();
    switch (Field) {
    case TTOFField::TOFcal:
    case TTOFField::Masscal: {
        FFields[At(Field)] = Text;
        const double before = Field == TTOFField::TOFcal ? FTOF : FMass;
        double& value = Field == TTOFField::TOFcal ? FTOF : FMass;
        // The old number had to be copied first, since value refers to the member that
        // ReadCalibration overwrites. A refused text stays in the field while the last good number
        // remains in use. Without conversion the displayed X does not depend on it, so nothing is
        // recomputed.
        if (!ReadCalibration(Text, value) || value == before || !FTOFConvert) return;
        Rescale();
        Integrate();
        return;
    }
    case TTOFField::IntMin:
    case TTOFField::IntMax: {
        FReadouts[At(TTOFReadout::Integral)].clear();
        const std::vector<std::string> items = CommaItems(Text);
        // Two items, the form PickLeft and PickRight return, fill both limits whichever field was
        // edited: "1.500, 2.500" sets IntMin and IntMax. With any other count the text goes
        // unsplit into the edited field.
        if (items.size() == 2) {
            FFields[At(TTOFField::IntMin)] = items[0];
            FFields[At(TTOFField::IntMax)] = items[1];
        } else {
            FFields[At(Field)] = Text;
        }
        Integrate();
        return;
    }
    // The fit fields are only stored here; RunPeakAnalysis converts them when it runs.
    default:
        FFields[At(Field)] = Text;
    }
}

// --- Mass scale ------------------------------------------------------------------------------

TXScale TTOFChart::MassScale() const {
    // Both scales share the form m = Mass * ((t - T0) / TOF)². The fitted one uses A as TOF and 1
    // as Mass, and takes precedence for as long as it exists.
    if (FFitted) return {TXUnit::Mass, FFitted->A, 1, FFitted->T0};
    return {TXUnit::Mass, FTOF, FMass};
}

// Returns the time itself while conversion is off. With TOF 14, Mass 40 and T0 0, a time of 7
// gives the ratio 0.5 and so mass 10.
double TTOFChart::ToDisplayX(double Time) const {
    if (!FTOFConvert) return Time;
    const TXScale scale = MassScale();
    const double ratio = (Time - scale.T0) / scale.TOF;
    return scale.Mass * ratio * ratio;
}

// Undoes ToDisplayX for copied values: with TOF 14, Mass 40 and T0 0, mass 10 gives 14 * √0.25 =
// 7. X passes unchanged unless masses are shown and times are to be copied.
double TTOFChart::ToCopiedX(double X) const {
    if (XScale().Unit != TXUnit::Mass || !FCopyTOF) return X;
    const TXScale scale = MassScale();
    return scale.T0 + scale.TOF * std::sqrt(X / scale.Mass);
}

TXScale TTOFChart::XScale() const {
    // Tested first, so a conversion that is still switched on does not count in plot mode.
    if (!FTOFMode) return {TXUnit::Plot};
    if (!FTOFConvert) return {TXUnit::Time};
    return MassScale();
}

// --- Mass calibration from several peaks -----------------------------------------------------

void TTOFChart::AddCalibrationPeak(const std::string& MassPerCharge) {
    const TModelChanges::TChange change(FChanges);
    double mass;
    if (!TryStrToFloat(MassPerCharge, mass) || !(mass > 0)) {
        LoggedMessageDlg("The mass per charge of a peak must be a number above 0.",
                         TMsgDlgType::Error, mbOK, false, mrOk);
        return;
    }
    if (!FFittedCentre) {
        LoggedMessageDlg("Fit a peak of the TOF spectrum first: its centre is the peak's time.",
                         TMsgDlgType::Error, mbOK, false, mrOk);
        return;
    }
    // A centre fitted on masses goes back to its time through the scale it was fitted in.
    const TFittedCentre& fitted = *FFittedCentre;
    TCalibrationPeak peak{mass, fitted.Centre, fitted.Sigma};
    // The scale was stored with the centre when the fit ran, so switching the scale since then
    // does not alter the time found here.
    if (fitted.Scale.Unit == TXUnit::Mass) {
        // A negative centre is raised to 0, which keeps the root real and puts the time at T0.
        const double root = std::sqrt(std::max(fitted.Centre, 0.0) / fitted.Scale.Mass);
        peak.Time = fitted.Scale.T0 + fitted.Scale.TOF * root;
        // The sigma is multiplied by the slope dt/dm = TOF / (2 * Mass * root). With TOF 14, Mass
        // 40 and centre 10 the root is 0.5 and the slope 0.35, so a sigma of 0.1 becomes 0.035. A
        // root of 0 would divide by zero.
        peak.TimeSigma = root > 0 ? fitted.Scale.TOF / (2 * fitted.Scale.Mass * root) * fitted.Sigma
                                  : 0; // no mass: the calibration will say so
    }
    FCalibrationPeaks.push_back(peak);
    Changed();
}

// An existing fitted calibration stays in force after a peak is removed, until FitCalibration or
// UseOnePointScale replaces it. An index past the end changes nothing.
void TTOFChart::RemoveCalibrationPeak(size_t Index) {
    const TModelChanges::TChange change(FChanges);
    if (Index >= FCalibrationPeaks.size()) return;
    FCalibrationPeaks.erase(FCalibrationPeaks.begin() + static_cast<std::ptrdiff_t>(Index));
    Changed();
}

void TTOFChart::FitCalibration() {
    const TModelChanges::TChange change(FChanges);
    // The assignment happens only if the fit returns, so an EVesquinError is reported and the
    // former calibration stays in use.
    try {
        FFitted = FitMassCalibration(FCalibrationPeaks);
    } catch (const EVesquinError& Error) {
        LoggedMessageDlg(Error.what(), TMsgDlgType::Error, mbOK, false, mrOk);
        return;
    }
    CalibrationChanged();
}

void TTOFChart::UseOnePointScale() {
    const TModelChanges::TChange change(FChanges);
    if (!FFitted) return;
    FFitted.reset();
    CalibrationChanged();
}

// With conversion off no mass is on display, so announcing the change is enough.
void TTOFChart::CalibrationChanged() {
    Changed();
    if (!FTOFConvert) return;
    Rescale();
    Integrate();
}

std::vector<std::array<std::string, 5>> TTOFChart::CalibrationTable() const {
    std::vector<std::array<std::string, 5>> rows;
    for (const TCalibrationPeak& peak : FCalibrationPeaks) {
        // Times to the picosecond: a centre's error is a few tens of them.
        std::array<std::string, 5> row{FloatToStrGeneral(peak.MassPerCharge),
                                       FloatToStrFixed(peak.Time, 10, 6),
                                       SigmaText(peak.TimeSigma, 6)};
        if (FFitted) {
            // Measured time minus the time the calibration predicts; the last column gives it in
            // units of the peak's sigma, so 0.00003 with sigma 0.00002 reads 1.50. Without a fit
            // both columns stay empty.
            const double residual = peak.Time - FFitted->TimeOf(peak.MassPerCharge);
            row[3] = FloatToStrFixed(residual, 7, 6);
            row[4] = FloatToStrFixed(residual / peak.TimeSigma, 4, 2);
        }
        rows.push_back(row);
    }
    return rows;
}

std::string TTOFChart::CalibrationText() const {
    if (!FFitted)
        return "One point: " + FloatToStrGeneral(FTOF) + " µs for mass " + FloatToStrGeneral(FMass);
    // The correlation is the covariance divided by the root of the product of the variances:
    // covariance -3 with variances 4 and 9 gives -0.5.
    const TMassCalibration& c = *FFitted;
    std::string text =
        "t = t0 + a·√(m/q), t0 = " + WithSigma(FloatToStrFixed(c.T0, 7, 5), std::sqrt(c.VarT0), 5) +
        " µs, a = " + WithSigma(FloatToStrFixed(c.A, 8, 6), std::sqrt(c.VarA), 6) +
        " µs, correlation " + FloatToStrFixed(c.CovT0A / std::sqrt(c.VarT0 * c.VarA), 4, 3);
    // Chi-square per degree of freedom needs a positive count, so a fit that used up all its peaks
    // gets words instead of a division by zero.
    text += c.DegreesOfFreedom > 0
                ? ", χ²/dof " + FloatToStrFixed(c.ChiSquare / c.DegreesOfFreedom, 6, 2)
                : ", no degree of freedom left";
    return text;
}

void TTOFChart::SetTOFConvert(bool On) {
    const TModelChanges::TChange change(FChanges);
    if (On == FTOFConvert) return;
    // Must be set before Rescale, since ToDisplayX reads it. The limit fields keep their texts,
    // which are then read in the new unit.
    FTOFConvert = On;
    Rescale();
    Integrate();
}

// Affects later picks only; limits already held in FXMin and FXMax keep their values.
void TTOFChart::SetCopyTOF(bool On) {
    if (On == FCopyTOF) return;
    FCopyTOF = On;
    Changed();
}

// --- Modes and series ------------------------------------------------------------------------

void TTOFChart::SetTOFMode(bool Value) {
    const TModelChanges::TChange change(FChanges);
    if (Value == FTOFMode) return;
    // Leaving TOF mode only unchecks the two built-in series. Their points stay, so they show
    // again on return.
    FSeries[TOFSeriesIndex].FChecked = Value;
    FSeries[FitSeriesIndex].FChecked = Value;
    FTOFMode = Value;
    if (Value) {
        // Must come before the resize, while the indices of the dropped series still mean
        // something; otherwise FReadoutsOf or FCurveOf could refer to a series that is gone. With
        // no extra series the range is 2 to 1 and matches nothing.
        ForgetAnalysisOf(2, SeriesCount() - 1);
        FSeries.resize(2);
    }
    Changed();
}

std::string TTOFChart::GroupCaption() const {
    return FTOFMode ? "TOF distribution" : "2D plot";
}

void TTOFChart::SetChecked(int Index, bool Checked) {
    const TModelChanges::TChange change(FChanges);
    // at() makes an index outside the list throw, a negative one included.
    FSeries.at(Index).FChecked = Checked;
    Changed();
}

void TTOFChart::PlotISeries(const TTOF& Series, double Min, double Conversion) {
    const TModelChanges::TChange change(FChanges);
    TChartSeries& tof = FSeries[TOFSeriesIndex];
    tof.FTimes.resize(Series.size());
    tof.FPoints.resize(Series.size());
    for (size_t i = 0; i < Series.size(); ++i) {
        // Min is the time of bin 0 and Conversion the width of a bin: with 2 and 0.5, bin 3 gets
        // the time 3.5.
        const double time = Min + static_cast<double>(i) * Conversion;
        tof.FTimes[i] = time;
        tof.FPoints[i] = {ToDisplayX(time), Series[i]};
    }
    // A width other than 0 tells AnalysisPoints that the times are lower edges of bins.
    tof.FBinWidth = Conversion;
    Renew(tof);
    // A curve or read-outs taken from the replaced spectrum would no longer describe the data
    // shown.
    ForgetAnalysisOf(TOFSeriesIndex, TOFSeriesIndex);
    Integrate();
}

// The returned index is the one AddXY and AddXYWithError take. It holds until TOF mode is entered,
// which drops the series.
int TTOFChart::GetNewSeries(const std::string& SeriesName) {
    const TModelChanges::TChange change(FChanges);
    NewSeries(SeriesName, false);
    return SeriesCount() - 1;
}

void TTOFChart::AddXY(int Index, double X, double Y) {
    const TModelChanges::TChange change(FChanges);
    if (Index < 0 || Index >= SeriesCount())
        throw EVesquinError("There is no series " + IntToStr(Index) + " in the TOF window");
    TChartSeries& series = FSeries[Index];
    Append(series, X, Y);
    // Once a series has error bars it needs one entry per point, so a point without an error gets
    // 0.
    if (!series.FErrors.empty()) series.FErrors.push_back(0);
}

void TTOFChart::AddXYWithError(int Index, double X, double Y, double SigmaY) {
    const TModelChanges::TChange change(FChanges);
    if (Index < 0 || Index >= SeriesCount())
        throw EVesquinError("There is no series " + IntToStr(Index) + " in the TOF window");
    TChartSeries& series = FSeries[Index];
    // Runs before Append so that only the earlier points are filled up with 0. Three plain points
    // followed by one with sigma 2 leave the errors 0, 0, 0, 2.
    series.FErrors.resize(series.FPoints.size(), 0.0);
    const double sigma = std::isfinite(SigmaY) ? std::abs(SigmaY) : 0;
    Append(series, X, Y);
    series.FErrors.push_back(sigma);
    // Read back from the series, because Append may have converted X to a mass.
    const TChartPoint& point = series.FPoints.back();
    if (sigma > 0) {
        // The bounds take in both ends of the bar: Y 10 with sigma 3 extends them to 7 and 13.
        Include(series.FBounds, series.FBounded, {point.X, point.Y - sigma});
        Include(series.FBounds, series.FBounded, {point.X, point.Y + sigma});
    }
}

// --- Read-outs and tools ---------------------------------------------------------------------

void TTOFChart::Integrate() {
    const TModelChanges::TChange change(FChanges);
    std::string& result = FReadouts[At(TTOFReadout::Integral)];
    // Cleared before the limits are read, so an unreadable limit leaves the read-out empty instead
    // of showing the sum for older limits.
    result.clear();
    Changed();
    double lower, upper;
    if (!TryStrToFloat(Field(TTOFField::IntMin), lower) ||
        !TryStrToFloat(Field(TTOFField::IntMax), upper))
        return;
    // Both limits are inclusive and in the displayed unit, so they are masses while conversion is
    // on. With the lower limit above the upper one no point matches and the sum is 0.
    double sum = 0;
    bool counts = true;
    for (const TChartPoint& p : TOFSeries().Points())
        if (lower <= p.X && p.X <= upper) {
            sum += p.Y;
            // One negative or fractional value within the limits is enough to drop the error. For
            // true counts a sum of 100 gets the error 10.
            counts = counts && p.Y >= 0 && p.Y == std::floor(p.Y);
        }
    result = FloatToStrFixed(sum, 15, 0);
    // Each bin counted once: the variance of the sum is the sum. Values that are no counts
    // (a spectrum scaled by a script) carry no Poisson error.
    if (counts) result = WithSigma(result, std::sqrt(sum), 0);
}

// Each pick sets one end and returns both, so the other end is the one picked last. The ends are
// not put in order.
std::string TTOFChart::PickLeft(double X) {
    FXMin = ToCopiedX(X);
    return PickText(FXMin, FXMax);
}

std::string TTOFChart::PickRight(double X) {
    FXMax = ToCopiedX(X);
    return PickText(FXMin, FXMax);
}

std::string TTOFChart::CursorText(double X, double Y) {
    return "(" + FloatToStrFixed(X, 8, 4) + "," + FloatToStrFixed(Y, 7, 0) + ")";
}

void TTOFChart::ObtainFirstGuess() {
    const TModelChanges::TChange change(FChanges);
    RunPeakAnalysis(TPeakAction::FirstGuess);
}

void TTOFChart::Fit() {
    const TModelChanges::TChange change(FChanges);
    RunPeakAnalysis(TPeakAction::Fit);
}

void TTOFChart::RunPeakAnalysis(TPeakAction Action) {
    const TPeakInput input{
        StrToFloat(Field(TTOFField::FitBckgMin)), StrToFloat(Field(TTOFField::FitBckgMax)),
        StrToFloat(Field(TTOFField::FitMin)),     StrToFloat(Field(TTOFField::FitMax)),
        StrToFloat(Field(TTOFField::FitFWHM)),    FFitMethod};
    // The first checked series in list order supplies the data. The fit series is passed over, as
    // an earlier curve would otherwise be fitted itself.
    int data = -1;
    for (int i = 0; i < SeriesCount() && data < 0; ++i)
        if (i != FitSeriesIndex && FSeries[i].FChecked) data = i;
    if (data < 0) {
        LoggedMessageDlg("Nothing to fit to.", TMsgDlgType::Error, mbOK, false, mrOk);
        return;
    }

    // The present texts go in and are stored back after the call, so a read-out that AnalysePeak
    // leaves alone keeps its text.
    TPeakReadouts readouts{Readout(TTOFReadout::Background),   Readout(TTOFReadout::DataArea),
                           Readout(TTOFReadout::DataCenter),   Readout(TTOFReadout::FitArea),
                           Readout(TTOFReadout::FitCenter),    Readout(TTOFReadout::FitFWHM),
                           Readout(TTOFReadout::FitChiSquare), FFitBasis};
    const TChartSeries& series = FSeries[data];
    const TPeakResult result = AnalysePeak(AnalysisPoints(series), input, Action, readouts);
    FReadouts[At(TTOFReadout::Background)] = readouts.Background;
    FReadouts[At(TTOFReadout::DataArea)] = readouts.DataArea;
    FReadouts[At(TTOFReadout::DataCenter)] = readouts.DataCenter;
    FReadouts[At(TTOFReadout::FitArea)] = readouts.FitArea;
    FReadouts[At(TTOFReadout::FitCenter)] = readouts.FitCenter;
    FReadouts[At(TTOFReadout::FitFWHM)] = readouts.FitFWHM;
    FReadouts[At(TTOFReadout::FitChiSquare)] = readouts.FitChiSquare;
    FFitBasis = readouts.FitBasis;
    // Remembered so that ForgetAnalysisOf can clear the read-outs once this series is replaced or
    // dropped.
    FReadoutsOf = data;
    Changed();
    if (Action == TPeakAction::Fit) {
        // Dropped on each fit, so that a failed fit or one of another series cannot pass an
        // outdated centre to AddCalibrationPeak. The scale is stored along with the new centre,
        // which is given in its unit.
        FFittedCentre.reset();
        if (result.Outcome == TPeakOutcome::Fitted && result.Covariance && data == TOFSeriesIndex)
            FFittedCentre = TFittedCentre{result.Parameters[2], result.CenterSigma, XScale()};
    }
    if (result.Outcome == TPeakOutcome::NoCounts) return;

    // The curve lies on the data's scale: on the TOF series it keeps times of flight too, and
    // follows the mass scale with it.
    TChartSeries& fit = FSeries[FitSeriesIndex];
    fit.FPoints.clear();
    fit.FTimes.clear();
    // Must be set before the first Append, which decides by it whether to convert X and keep the
    // time.
    fit.FOnTOFScale = series.FOnTOFScale;
    Renew(fit);
    FCurveOf = data;
    // Append converts a time itself, so it has to be given the kept X; a displayed mass would be
    // converted twice.
    for (size_t k = 0; k < result.CurvePoints.size(); ++k)
        Append(fit, series.KeptX(result.CurvePoints[k]), result.CurveY[k]);
    // The curve returned by a failed fit is already in place when the message appears.
    if (result.Outcome == TPeakOutcome::FitFailed)
        LoggedMessageDlg("Error in fit.", TMsgDlgType::Error, mbOK, true, mrOk);
}

std::vector<TChartPoint> TTOFChart::AnalysisPoints(const TChartSeries& Series) const {
    std::vector<TChartPoint> points = Series.Points();
    // A width of 0 marks plain points, which are analysed where they are drawn.
    if (Series.FBinWidth == 0) return points;
    // Moves each bin from its lower edge to its centre: a bin at 3.5 with width 0.5 counts at
    // 3.75. The half width is added to the time, before conversion, because the mass scale is not
    // linear.
    for (size_t i = 0; i < points.size(); ++i)
        points[i].X = ToDisplayX(Series.FTimes[i] + Series.FBinWidth / 2);
    return points;
}

// Takes effect at the next analysis; the present curve and read-outs stay as they are.
void TTOFChart::SetFitMethod(TFitMethod Method) {
    const TModelChanges::TChange change(FChanges);
    FFitMethod = Method;
    Changed();
}

// Empties the curve but keeps the series, because other methods rely on its fixed index.
void TTOFChart::ClearFit() {
    const TModelChanges::TChange change(FChanges);
    TChartSeries& fit = FSeries[FitSeriesIndex];
    fit.FPoints.clear();
    fit.FTimes.clear();
    Renew(fit);
    FCurveOf = -1;
}

// First and Last are inclusive. Curve and read-outs are tracked apart, as ClearFit can remove the
// curve alone; -1 stands for none and lies outside the ranges passed here.
void TTOFChart::ForgetAnalysisOf(int First, int Last) {
    const auto among = [&](int Index) { return First <= Index && Index <= Last; };
    if (among(FCurveOf)) ClearFit();
    if (!among(FReadoutsOf)) return;
    for (TTOFReadout readout :
         {TTOFReadout::Background, TTOFReadout::DataArea, TTOFReadout::DataCenter,
          TTOFReadout::FitArea, TTOFReadout::FitCenter, TTOFReadout::FitFWHM,
          TTOFReadout::FitChiSquare})
        FReadouts[At(readout)].clear();
    FFitBasis.clear();
    // Only a fit of the TOF series stores a centre, so it is dropped only when that series is
    // among those given.
    if (among(TOFSeriesIndex)) FFittedCentre.reset();
    FReadoutsOf = -1;
    Changed();
}

// Entering TOF mode drops the script-made series. The result is the spectrum's Y range, or nothing
// if it has no finite point.
std::optional<TValueRange> TTOFChart::Reset() {
    const TModelChanges::TChange change(FChanges);
    SetTOFMode(true);
    const std::optional<TAxisRanges> bounds = TOFSeries().Bounds();
    if (!bounds) return std::nullopt;
    return bounds->Y;
}

void TTOFChart::SetLogY(bool On) {
    if (On == FLogY) return;
    FLogY = On;
    Changed();
}

std::string TTOFChart::XTitle() const {
    if (!FTOFMode) return {};
    return FTOFConvert ? "m/z (u)" : "TOF (µs)";
}

std::string TTOFChart::YTitle() const {
    if (FTOFMode) return "Counts";
    std::string names;
    // Starts behind the built-in pair, so only added series are named: checked "a" and "b" give
    // "a, b".
    for (int i = FitSeriesIndex + 1; i < SeriesCount(); ++i)
        if (FSeries[i].FChecked) names += (names.empty() ? "" : ", ") + FSeries[i].FName;
    return names;
}

std::string TTOFChart::ScaleTitle() const {
    if (XScale().Unit != TXUnit::Mass) return {};
    return "m/z from " + CalibrationText();
}

std::vector<TTOFChart::TMarked> TTOFChart::MarkedRanges() const {
    std::vector<TMarked> marked;
    // An unreadable or infinite limit leaves the range out. Swapped limits are put in order, so 5
    // and 2 mark 2 to 5.
    const auto add = [&](TMarkedRange Kind, TTOFField From, TTOFField To) {
        double a = 0, b = 0;
        if (!TryStrToFloat(FFields[At(From)], a) || !TryStrToFloat(FFields[At(To)], b)) return;
        if (!std::isfinite(a) || !std::isfinite(b)) return;
        marked.push_back({Kind, {std::min(a, b), std::max(a, b)}});
    };
    // The integral covers the TOF series alone, so its limits are not marked in plot mode.
    if (FTOFMode) add(TMarkedRange::Integration, TTOFField::IntMin, TTOFField::IntMax);
    add(TMarkedRange::Fit, TTOFField::FitMin, TTOFField::FitMax);
    add(TMarkedRange::Background, TTOFField::FitBckgMin, TTOFField::FitBckgMax);
    return marked;
}

// Gives a logarithmic axis its lowest usable value. Zero and negative values are skipped, and
// without a positive one in a checked series the result is empty.
std::optional<double> TTOFChart::SmallestPositiveY() const {
    std::optional<double> smallest;
    for (const TChartSeries& series : FSeries) {
        if (!series.FChecked) continue;
        for (const TChartPoint& p : series.FPoints)
            if (p.Y > 0 && std::isfinite(p.Y) && (!smallest || p.Y < *smallest)) smallest = p.Y;
    }
    return smallest;
}

std::optional<TAxisRanges> TTOFChart::Bounds() const {
    std::optional<TAxisRanges> bounds;
    for (const TChartSeries& series : FSeries)
        if (series.FChecked && !series.FPoints.empty()) Widen(bounds, series.FBounds);
    return bounds;
}

std::string TTOFChart::SeriesTable() const {
    std::vector<const TChartSeries*> checked;
    for (const TChartSeries& series : FSeries)
        if (series.FChecked) checked.push_back(&series);
    if (checked.empty()) return {};

    std::string text;
    size_t rows = 0;
    bool titledLastColumn = false;
    for (const TChartSeries* series : checked) {
        // A title stands in the first column of its series. Two tabs lead past a series of two
        // columns; after "sigma", which already stands in the third column, one is enough.
        if (series != checked.front()) text += titledLastColumn ? "\t" : "\t\t";
        text += series->FListText;
        // A series with error bars has a third column, their standard errors.
        titledLastColumn = !series->FErrors.empty();
        if (titledLastColumn) text += "\t\tsigma";
        // The longest series sets the number of rows; shorter ones are padded below.
        rows = std::max(rows, series->FPoints.size());
    }
    text += "\r\n";
    // Every series keeps its own columns; where it has no point its cells stay empty.
    for (size_t k = 0; k < rows; ++k) {
        for (const TChartSeries* series : checked) {
            if (series != checked.front()) text += '\t';
            const bool errors = !series->FErrors.empty();
            if (k >= series->FPoints.size()) {
                // Writes the tabs between the series' own empty cells, one for two columns and two
                // for three, so the series to its right stay aligned.
                text += errors ? "\t\t" : "\t";
                continue;
            }
            const TChartPoint& p = series->FPoints[k];
            text += FloatToStrFixed(p.X, 8, 4) + '\t' + TableY(p.Y);
            if (errors) text += '\t' + TableY(series->FErrors[k]);
        }
        text += "\r\n";
    }
    return text;
}

void TTOFChart::SaveSeries(const std::string& FileName) const {
    WriteFileAtomically(FileName, SeriesTable());
}

// The number of bins is rounded down: 1000 with bin size 300 gives 3. A bin size of 0 or less
// gives none and a null pointer. The chart owns the buffer, and a later call may move it.
uint32_t* TTOFChart::TOFOnTheGo(int32_t TOFOnTheGoMax, int32_t TOFOnTheGoBin) {
    const int32_t count = TOFOnTheGoBin > 0 ? TOFOnTheGoMax / TOFOnTheGoBin : 0;
    FListening.resize(count > 0 ? static_cast<size_t>(count) : 0);
    return FListening.empty() ? nullptr : FListening.data();
}

// ---------------------------------------------------------------------------------------------
// Manual zoom

std::array<std::string, 4> ManualZoomTexts(const TAxisRanges& Ranges) {
    return {FloatToStrFixed(Ranges.X.Min, 15, 1), FloatToStrFixed(Ranges.X.Max, 15, 1),
            FloatToStrFixed(Ranges.Y.Min, 15, 1), FloatToStrFixed(Ranges.Y.Max, 15, 1)};
}

// Expects the order ManualZoomTexts writes: X from and to, then Y from and to.
TAxisRanges ReadManualZoom(const std::array<std::string, 4>& Texts) {
    return {{StrToFloat(Texts[0]), StrToFloat(Texts[1])},
            {StrToFloat(Texts[2]), StrToFloat(Texts[3])}};
}

// ---------------------------------------------------------------------------------------------
// Axes

std::optional<TValueRange> ConvertedXRange(const TValueRange& Range, const TXScale& From,
                                           const TXScale& To) {
    // Equal scales skip the conversion and its rounding. Plot values have no relation to times, so
    // they cannot be converted.
    if (From == To) return Range;
    if (From.Unit == TXUnit::Plot || To.Unit == TXUnit::Plot) return std::nullopt;
    // Goes by way of the time: X becomes a time on the old scale, then a value on the new one. The
    // clamps hold negative masses and times before T0 at the start of the scale; otherwise the
    // root would give NaN and the square would fold early times back to positive masses.
    const auto convert = [&](double X) {
        double time = X;
        if (From.Unit == TXUnit::Mass)
            time = From.T0 + From.TOF * std::sqrt(std::max(X, 0.0) / From.Mass);
        if (To.Unit == TXUnit::Time) return time;
        const double ratio = std::max(time - To.T0, 0.0) / To.TOF;
        return To.Mass * ratio * ratio;
    };
    return TValueRange{convert(Range.Min), convert(Range.Max)};
}

TAxisScale AxisScale(TValueRange Range, int Divisions) {
    // Twice the largest value shown is still a double, so the width of any range is one.
    constexpr double Largest = 1e300;
    // NaN has to go first: comparisons with it are false, so the swap and the clamps would let it
    // through.
    if (std::isnan(Range.Min) || std::isnan(Range.Max)) Range = {0, 1};
    if (Range.Min > Range.Max) std::swap(Range.Min, Range.Max);
    Range.Min = std::clamp(Range.Min, -Largest, Largest);
    Range.Max = std::clamp(Range.Max, -Largest, Largest);
    // Equal ends leave no room for ticks, so 0 becomes -1 to 1 and 100 becomes 95 to 105.
    if (Range.Max == Range.Min) {
        const double room = Range.Min == 0 ? 1 : std::abs(Range.Min) * 0.05;
        Range = {Range.Min - room, Range.Max + room};
    }
    // Ticks a few thousand steps of the last digit apart: adding the interval always moves on.
    double magnitude = std::max(std::abs(Range.Min), std::abs(Range.Max));
    // The width is kept at 1e-12 of the largest value or more, so around 1000 a range is at least
    // about 1e-9 wide.
    const double narrowest = std::max(magnitude * 1e-12, 1e-300);
    if (Range.Max - Range.Min < narrowest) {
        const double centre = Range.Min / 2 + Range.Max / 2;
        Range = {centre - narrowest / 2, centre + narrowest / 2};
        magnitude = std::max(std::abs(Range.Min), std::abs(Range.Max));
    }

    TAxisScale scale;
    scale.Range = Range;
    const double rough = (Range.Max - Range.Min) / std::max(Divisions, 1);
    // The rough interval is rounded up to 1, 2, 5 or 10 times a power of ten: 0 to 30 in 10
    // divisions gives 3 and so a step of 5, while 0 to 70 gives 7 and so 10.
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = power;
    for (double factor : {2.0, 5.0, 10.0})
        if (rough > step) step = power * factor;
    scale.TickInterval = step;
    // The first multiple of the step at or above the minimum: 12 with step 5 gives 15.
    scale.TickAnchor = std::ceil(Range.Min / step) * step;
    // Counts the digits from the leading one of the largest value down to that of the step: 123456
    // with step 0.05 needs 5 + 2 + 1 = 8. More than 17 would add nothing for a double.
    const int needed =
        static_cast<int>(std::floor(std::log10(magnitude)) - std::floor(std::log10(step))) + 1;
    scale.Digits = std::clamp(needed, 6, 17);
    return scale;
}

// Leaves a factor of 2 at both ends and starts at 0.5 or lower: values from 3 to 500 give 0.5 to
// 1000. Without a positive value and with a largest of 0 the range is 0.5 to 2, so both ends stay
// positive.
TValueRange FollowedLogRange(std::optional<double> SmallestPositive, double Largest) {
    const double smallest =
        SmallestPositive && std::isfinite(*SmallestPositive) ? *SmallestPositive : 1;
    const double low = std::min(smallest, 1.0) / 2;
    const double high = std::isfinite(Largest) && Largest > smallest ? Largest : smallest;
    return {low, high * 2};
}

// One decade below the lower end, so 5 gives 0.5. A range that reaches 0 or less has no such
// decade and gets a fixed positive value.
double LogFloor(const TValueRange& Y) {
    return Y.Min > 0 ? Y.Min / 10 : 1e-3;
}

// About keeps its place while the distances to both ends are multiplied by Factor: 0 to 10 about 4
// with 0.5 gives 2 to 7. On a logarithmic axis the distances are decades, so 1 to 10000 about 100
// gives 10 to 1000. Values that have no logarithm fall back to the linear rule.
TValueRange ZoomedRange(const TValueRange& Range, double About, double Factor, bool Log) {
    if (Log && Range.Min > 0 && Range.Max > 0 && About > 0) {
        const double a = std::log10(About);
        return {std::pow(10.0, a + (std::log10(Range.Min) - a) * Factor),
                std::pow(10.0, a + (std::log10(Range.Max) - a) * Factor)};
    }
    return {About + (Range.Min - About) * Factor, About + (Range.Max - About) * Factor};
}

// Shifts the range so that the value From appears where To was: 0 to 10 dragged from 6 to 4 gives
// 2 to 12. A logarithmic axis shifts by a ratio, so 1 to 100 dragged from 20 to 10 gives 2 to 200.
TValueRange PannedRange(const TValueRange& Range, double From, double To, bool Log) {
    if (Log && From > 0 && To > 0) return {Range.Min * (From / To), Range.Max * (From / To)};
    return {Range.Min + (From - To), Range.Max + (From - To)};
}

TAxisRanges FollowedRanges(const std::optional<TAxisRanges>& Bounds) {
    if (!Bounds) return {{0, 1}, {0, 1}};
    // Y takes in 0 even when the data lie above it, and gets 5 % of room at the top: 20 to 100 is
    // shown as 0 to 105.
    const double low = std::min(Bounds->Y.Min, 0.0);
    return {Bounds->X, {low, Bounds->Y.Max + 0.05 * (Bounds->Y.Max - low)}};
}

#pragma once
// What the TOF window shows and does, without the window: the series of its chart (the TOF
// histogram, the fit curve and the series scripts make), TOF and 2D-plot mode, the mass scale
// (of one point, or fitted to several peaks), the integration, the picks and the cursor
// read-out, the peak analysis, and the saved table. The desktop window draws this model;
// vesquin-run keeps one without a window.
//
// The TOF series and a fit curve made on it keep their times of flight; what they show is
// derived from them with the current calibration, so the mass scale can be switched on and
// off, and the calibration changed, as often as the user likes.
//
// Drawing: every change of a series' points either appends to it or renews it. A renewal
// changes its Generation(); appended points leave it alone. A window keeps, per drawn series,
// the generation and the point count it drew last, and once per event-loop turn replaces the
// points of renewed series and appends only the new points of the others, so that thousands
// of script points cost one redraw.

#include "core/UTypes.h"
#include "script/UMassCalibration.h"
#include "ui/analysis/UCurveFitting.h"
#include "ui/analysis/UModelChanges.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TMemIniFile;

// The fields of the TOF window that are kept in its settings section, in the order of
// their keys there.
enum class TTOFField {
    TOFcal,  // calibration time of flight, us
    Masscal, // mass at that time of flight
    IntMin,  // integration limits
    IntMax,
    FitMin, // peak fit range
    FitMax,
    FitBckgMin, // background range
    FitBckgMax,
    FitFWHM, // start width of the fit
};
constexpr int TOFFieldCount = 9;
// The settings key of a field, which is also its name: "TOFcal", "Masscal", ...
const char* TOFFieldKey(TTOFField Field);
// The settings section of the TOF window.
extern const char* const TOFSettingsSection;

// The read-only fields.
enum class TTOFReadout {
    Integral,
    Background, // data "bckg/ch"
    DataArea,
    DataCenter,
    FitArea,
    FitCenter,
    FitFWHM,
    FitChiSquare, // chi-square per degree of freedom of the fit
};
constexpr int TOFReadoutCount = 8;

struct TValueRange {
    double Min = 0;
    double Max = 0;
    bool operator==(const TValueRange&) const = default;
};

// Bottom (x) and left (y) axis ranges.
struct TAxisRanges {
    TValueRange X;
    TValueRange Y;
    bool operator==(const TAxisRanges&) const = default;
};

// What the x axis stands for: times of flight, masses through a calibration, or the values of
// the series scripts make. Limits typed for one mean nothing, or something else, in another.
// Masses are m = Mass * ((t - T0) / TOF)^2: the one-point calibration has T0 = 0, one fitted to
// several peaks (t = t0 + a sqrt(m)) has T0 = t0, TOF = a and Mass = 1.
enum class TXUnit { Time, Mass, Plot };
struct TXScale {
    TXUnit Unit = TXUnit::Time;
    double TOF = 0; // the calibration, only for masses
    double Mass = 0;
    double T0 = 0;
    bool operator==(const TXScale&) const = default;
};

// An x range carried from one scale to another: times and masses through the calibrations
// (a time before T0 counts as T0, where the mass is smallest); nothing when either scale
// is that of script series, where the old limits no longer mean anything.
std::optional<TValueRange> ConvertedXRange(const TValueRange& Range, const TXScale& From,
                                           const TXScale& To);

// How an axis shows a range: the range itself, in increasing order, opened on both sides when
// it is a single value, kept inside what a double can count through in steps (no infinity,
// and a width of at least a millionth of a millionth of its magnitude), with ticks at round
// values (1, 2 or 5 times a power of ten), the smallest such step that divides the range into
// at most Divisions parts (at least 1), and as many significant digits for their labels as
// tell neighbouring ticks apart (at least 6). A range that is not a number shows 0 to 1.
struct TAxisScale {
    TValueRange Range;
    double TickAnchor = 0;
    double TickInterval = 0;
    int Digits = 6;
    bool operator==(const TAxisScale&) const = default;
};
TAxisScale AxisScale(TValueRange Range, int Divisions = 8);

// The ranges of axes that follow the series: their bounds, the y axis with room above the
// highest point and the zero line in sight; 0 to 1 where there is nothing to show.
TAxisRanges FollowedRanges(const std::optional<TAxisRanges>& Bounds);

class TChartSeries {
public:
    const std::string& Name() const { return FName; }
    // The line of the series list: "(" + position at creation + ") " + name.
    const std::string& ListText() const { return FListText; }
    // Check mark in the list, which is the series' visibility.
    bool Checked() const { return FChecked; }
    // True when the x values are times of flight, shown as masses while the mass scale is on.
    bool OnTOFScale() const { return FOnTOFScale; }

    // The points as shown.
    const std::vector<TChartPoint>& Points() const { return FPoints; }
    size_t Count() const { return FPoints.size(); }
    // The x of point I as kept: the time of flight on the TOF scale, else the shown x.
    double KeptX(size_t I) const { return FOnTOFScale ? FTimes[I] : FPoints[I].X; }
    // The standard errors of the points' y, drawn as error bars: one per point once a point
    // came with one (0 for those that came without), empty while none did.
    const std::vector<double>& Errors() const { return FErrors; }
    // The width of a histogram's bins in us (each point stands at its bin's lower edge, as the
    // files count them); 0 for a series of points.
    double BinWidth() const { return FBinWidth; }
    // Smallest and largest shown x and y of the points that can be drawn (both coordinates
    // finite); nothing while there is none.
    std::optional<TAxisRanges> Bounds() const;

    // Changes whenever points are renewed rather than appended (see above). Never repeats within
    // one chart, also not for a new series at the place of a removed one.
    uint64_t Generation() const { return FGeneration; }

private:
    friend class TTOFChart;
    std::string FName;
    std::string FListText;
    bool FChecked = true;
    bool FOnTOFScale = false;
    std::vector<TChartPoint> FPoints;
    std::vector<double> FTimes; // kept times of flight, only on the TOF scale
    std::vector<double> FErrors;
    double FBinWidth = 0;
    TAxisRanges FBounds; // valid while FBounded
    bool FBounded = false;
    uint64_t FGeneration = 0;
};

class TTOFChart {
public:
    static constexpr int TOFSeriesIndex = 0;
    static constexpr int FitSeriesIndex = 1;

    // TOF mode with the series "TOF" and "Fit", empty fields, calibration 14 us for mass 40,
    // both picks at -1.
    TTOFChart();

    // --- Fields and read-outs -----------------------------------------------------------------
    // Reads the nine fields from the window's section (a missing key gives an empty field) and
    // the calibration from them, the fit method, and the calibration peaks with the calibration
    // fitted to them and its covariance; WriteFields writes them all back.
    void ReadFields(const TMemIniFile& Ini);
    void WriteFields(TMemIniFile& Ini) const;
    const std::string& Field(TTOFField Field) const;
    // A field's text as the user left it. A calibration field that holds a positive number
    // becomes the calibration; an integration limit clears the integral, takes a pasted pair
    // "lower, upper" apart into both limits, and integrates.
    void SetField(TTOFField Field, const std::string& Text);
    const std::string& Readout(TTOFReadout Readout) const;

    // --- Mass scale ---------------------------------------------------------------------------
    // The one-point calibration of the two fields.
    double CalibrationTOF() const { return FTOF; }
    double CalibrationMass() const { return FMass; }
    // The scale masses are shown with: the fitted calibration, else the one-point one.
    TMassScale ScaleInUse() const { return {FTOF, FMass, FFitted}; }
    // True while the x axis shows masses.
    bool TOFConvert() const { return FTOFConvert; }
    void SetTOFConvert(bool On);
    // "CopyTOF": picked x values are copied as times of flight while masses are shown.
    bool CopyTOF() const { return FCopyTOF; }
    void SetCopyTOF(bool On);
    double ToDisplayX(double Time) const;
    // A picked x as it goes to the clipboard: a mass shown on the x axis becomes its time of
    // flight while "CopyTOF" is checked; every other x stays as it is.
    double ToCopiedX(double X) const;
    // What the x axis shows now: masses only in TOF mode with the mass scale on, and the values
    // of the script's series in 2D-plot mode.
    TXScale XScale() const;

    // --- Mass calibration from several peaks ----------------------------------------------
    // The identified peaks: each fitted on the TOF spectrum, with the m/q the user gave it.
    const std::vector<TCalibrationPeak>& CalibrationPeaks() const { return FCalibrationPeaks; }
    // Adds the peak last fitted on the TOF spectrum (its centre as a time of flight, with its
    // standard error) as the ion of mass per charge MassPerCharge. Says in a dialog why not
    // when there is no such fit or the text is no positive number.
    void AddCalibrationPeak(const std::string& MassPerCharge);
    void RemoveCalibrationPeak(size_t Index);
    // Fits t = t0 + a sqrt(m/q) to the peaks and shows masses through it from now on; says in a
    // dialog why not when the peaks cannot fix it. The one-point calibration of the two fields
    // stays in use until then.
    void FitCalibration();
    // Back to the one-point calibration of the two fields; the peaks stay.
    void UseOnePointScale();
    // The calibration in use, when one was fitted.
    const std::optional<TMassCalibration>& FittedCalibration() const { return FFitted; }
    // The table of the peaks: m/q, centre (us, 6 decimals), its error, and with a fitted
    // calibration the residual t - t(m/q) (us) and the residual in standard errors.
    std::vector<std::array<std::string, 5>> CalibrationTable() const;
    // The calibration in use, in words and numbers.
    std::string CalibrationText() const;

    // --- Modes and series -------------------------------------------------------------------
    bool TOFMode() const { return FTOFMode; }
    // TOF mode shows the TOF and fit series and removes every other series, with a fit curve
    // and peak numbers made on one of them; 2D-plot mode hides the two. Setting the mode the
    // chart is in changes nothing.
    void SetTOFMode(bool Value);
    // "TOF distribution" or "2D plot".
    std::string GroupCaption() const;

    int SeriesCount() const { return static_cast<int>(FSeries.size()); }
    const TChartSeries& Series(int Index) const { return FSeries.at(Index); }
    const TChartSeries& TOFSeries() const { return FSeries[TOFSeriesIndex]; }
    const TChartSeries& FitSeries() const { return FSeries[FitSeriesIndex]; }
    void SetChecked(int Index, bool Checked);

    // Replaces the TOF series by the histogram, bin i at Min + i * Conversion us, and
    // integrates. A fit curve and the peak numbers made on the old histogram go with it.
    void PlotISeries(const TTOF& Series, double Min, double Conversion);
    // A new checked series at the end of the list; returns its index.
    int GetNewSeries(const std::string& SeriesName);
    // Appends a point to a series; X is kept as given (a time of flight on the TOF scale).
    // Fails with an EVesquinError for an index outside the list.
    void AddXY(int Index, double X, double Y);
    // The same with the standard error of Y; the axes follow the error bar too.
    void AddXYWithError(int Index, double X, double Y, double SigmaY);

    // --- How the chart is drawn ---------------------------------------------------------------
    // A logarithmic y axis; kept in the window's section ("LogY").
    bool LogY() const { return FLogY; }
    void SetLogY(bool On);
    // Axis titles: "TOF (µs)" or "m/z (u)" and "Counts" in TOF mode; in 2D-plot mode no x title
    // and the names of the checked series on y.
    std::string XTitle() const;
    std::string YTitle() const;
    // The calibration masses are shown with, while they are; else empty.
    std::string ScaleTitle() const;
    // The ranges marked on the chart in the unit of its x axis: the integration limits (TOF
    // mode only), the fit range and the background range, each while both its fields are
    // numbers, lower end first.
    enum class TMarkedRange { Integration, Fit, Background };
    struct TMarked {
        TMarkedRange Kind;
        TValueRange X;
    };
    std::vector<TMarked> MarkedRanges() const;
    // The smallest y above zero of the checked series; nothing while there is none.
    std::optional<double> SmallestPositiveY() const;

    // --- Read-outs and tools ----------------------------------------------------------------
    // Sum of the TOF series' y between the integration limits, both ends included, rounded to
    // a whole number, with its Poisson standard error (the square root of the sum) when the
    // values are counts; empty while a limit is not a number.
    void Integrate();
    // A left (right) button press at shown x: the lower (upper) pick becomes ToCopiedX(X).
    // Returns the clipboard text "lower, upper" (fixed, 3 decimals).
    std::string PickLeft(double X);
    std::string PickRight(double X);
    double PickedMin() const { return FXMin; }
    double PickedMax() const { return FXMax; }
    // The cursor read-out: "(" + x (4 decimals) + "," + y (no decimals) + ")".
    static std::string CursorText(double X, double Y);

    // "Obtain 1st guess" and "Fit": the peak analysis on the first checked series other than
    // the fit series, which receives the curve. A histogram is analysed at its bin centres. A
    // field that is not a number fails with the conversion error before anything changes;
    // without a series to fit "Nothing to fit to." is shown; a failed fit is listed silently
    // as "Error in fit.".
    void ObtainFirstGuess();
    void Fit();
    // What the fit minimises; kept in the window's section.
    TFitMethod FitMethod() const { return FFitMethod; }
    void SetFitMethod(TFitMethod Method);
    // Where the uncertainties of the shown fit come from, in words; empty without a fit.
    const std::string& FitBasis() const { return FFitBasis; }
    // "Delete fitting series".
    void ClearFit();

    // "Reset to TOF mode, discard extra series": TOF mode; returns the y range of the TOF
    // series for the left axis (nothing while it is empty).
    std::optional<TValueRange> Reset();
    // Smallest and largest shown x and y over the checked series; nothing while they are empty.
    std::optional<TAxisRanges> Bounds() const;

    // The checked series as a text table: a line of names, then per point index one line with
    // x and y of every series (and the standard error of y, column "sigma", for a series with
    // error bars), empty cells where a series has no such point.
    std::string SeriesTable() const;
    // Writes SeriesTable to FileName (replacing the file whole).
    void SaveSeries(const std::string& FileName) const;

    // The live TOF buffer: TOFOnTheGoMax div TOFOnTheGoBin counters, cleared; nullptr when that
    // is none.
    uint32_t* TOFOnTheGo(int32_t TOFOnTheGoMax, int32_t TOFOnTheGoBin);

    // Grows with every change of the model a window might show.
    uint64_t Revision() const { return FRevision; }
    // Told once per call that changed what a window shows, at its end (see UModelChanges.h).
    TModelChanges& Changes() { return FChanges; }

private:
    TChartSeries& NewSeries(const std::string& Name, bool OnTOFScale);
    void Renew(TChartSeries& Series);
    void Append(TChartSeries& Series, double KeptX, double Y);
    void Rescale();
    void RunPeakAnalysis(TPeakAction Action);
    // The x of a series' points as the peak analysis takes them: a histogram's bin centres.
    std::vector<TChartPoint> AnalysisPoints(const TChartSeries& Series) const;
    TXScale MassScale() const;
    void CalibrationChanged();
    // The fit curve and the peak numbers made on a series First ... Last are cleared.
    void ForgetAnalysisOf(int First, int Last);
    void Changed() {
        ++FRevision;
        FChanges.Announce();
    }

    std::vector<TChartSeries> FSeries;
    std::array<std::string, TOFFieldCount> FFields;
    std::array<std::string, TOFReadoutCount> FReadouts;
    bool FTOFMode = true;
    bool FTOFConvert = false;
    bool FCopyTOF = false;
    bool FLogY = false;
    double FTOF = 14;
    double FMass = 40;
    double FXMin = -1.0;
    double FXMax = -1.0;
    std::vector<uint32_t> FListening;
    int FCurveOf = -1;    // the series the fit curve was made on
    int FReadoutsOf = -1; // the series the peak numbers were made on
    TFitMethod FFitMethod = TFitMethod::LeastSquares;
    std::string FFitBasis;
    // The centre of the last fit on the TOF spectrum, with its error and the scale it was in.
    struct TFittedCentre {
        double Centre = 0;
        double Sigma = 0;
        TXScale Scale;
    };
    std::optional<TFittedCentre> FFittedCentre;
    std::vector<TCalibrationPeak> FCalibrationPeaks;
    std::optional<TMassCalibration> FFitted;
    uint64_t FNextGeneration = 1;
    uint64_t FRevision = 0;
    TModelChanges FChanges;
};

// The y range a logarithmic axis follows: from half the smallest positive y, or half a count
// when that is lower, to twice the largest, so that a single count and the highest peak both
// stand clear of the edges.
TValueRange FollowedLogRange(std::optional<double> SmallestPositive, double Largest);
// Where a logarithmic axis draws a y of zero or below: under its lower end, so that an empty
// bin is a drop out of the plot rather than a gap in the line.
double LogFloor(const TValueRange& Y);
// A range zoomed by Factor (below 1 zooms in) about the value About, which stays where it is on
// the axis; on a logarithmic axis in the logarithm of the values.
TValueRange ZoomedRange(const TValueRange& Range, double About, double Factor, bool Log);
// A range dragged by the pointer, which holds on to the data: the value From, under the pointer
// where the drag began, comes under the pointer where it is now, at which the range shows To.
TValueRange PannedRange(const TValueRange& Range, double From, double To, bool Log);

// Manual zoom: the four axis fields (fixed, 1 decimal), and the ranges read back from them in
// the order x from, x to, y from, y to; a text that is not a number fails with the conversion
// error.
std::array<std::string, 4> ManualZoomTexts(const TAxisRanges& Ranges);
TAxisRanges ReadManualZoom(const std::array<std::string, 4>& Texts);

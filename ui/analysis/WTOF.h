#pragma once
// The TOF window: the chart of the TOF histogram, its fit and the series scripts make, with
// the mass scale, integration, peak fit, picks, cursor read-out, manual axis ranges, the copy
// of the chart and the saved table. A view over a TTOFChart, which holds every rule; the
// window draws what changed in it once per turn of the event loop, so that a script adding
// thousands of points costs a few redraws, and hands each series its points in one call: of a
// long series only the points that make a difference at the chart's resolution.

#include "core/UTypes.h"
#include "ui/analysis/UTOFChart.h"
#include "ui/common/WToolWindow.h"

#include <array>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QTabWidget;
class QTableWidget;
class QChart;
class QChartView;
class QGroupBox;
class QLabel;
class QLineEdit;
class QLineSeries;
class QLogValueAxis;
class QAbstractAxis;
class QPainter;
class QListWidget;
class QPushButton;
class QTimer;
class QToolButton;
class QValueAxis;

class TForm8 : public TToolWindow {
    Q_OBJECT
public:
    // Chart is the model the window shows (it outlives the window); SettingsFile holds the
    // window's section "WTOF", read now and written when the window is freed.
    TForm8(QWidget* MainWindow, TTOFChart& Chart, const std::string& SettingsFile);
    ~TForm8() override;

    TTOFChart& Chart() { return FChart; }

    // The live TOF buffer sized from the settings store.
    uint32_t* TOFOnTheGo();
    // A script started or ended: what may not happen under a running script is disabled.
    void ScriptRunChanged();

    // --- What the user does beyond the model's own calls (the controls call these; so do
    // tests) ---------------------------------------------------------------------------------
    // A left or right button press at the shown x: the pick goes to the clipboard.
    void PickAt(double X, bool Left);
    // The cursor read-out for a pointer at the shown x and y.
    void CursorAt(double X, double Y);
    // A logarithmic y axis.
    void SetLogY(bool On);
    // The mouse on the chart: a dragged rectangle, the wheel about the pointer (x, or y with
    // Shift), a drag with the middle button or with Ctrl, a double-click to show everything.
    // Each sets the axes as the manual axis fields would, and those fields show them.
    void ZoomTo(const TAxisRanges& Ranges);
    void WheelZoom(QPointF At, double Factor, bool YAxis);
    void PanBy(QPointF From, QPointF To);
    void ShowAll();
    void SetManualZoom(bool On);
    // Applies the four axis fields; a text that is not a number fails with the conversion error.
    void ApplyZoom();
    // "Reset to TOF mode, discard extra series": refused while a script runs.
    void Reset();
    // The save dialog, then the model's SaveSeries.
    void SaveDistribution();
    // The chart as a picture, on the clipboard.
    void CopyChart();
    // "Save picture…": a PNG, SVG or PDF file of a chosen size, with the axes as shown.
    void SavePicture();
    void SavePicture(const std::string& FileName, int Width, int Height);

    // Draws what changed in the model now (normally done once per event-loop turn).
    void Redraw();
    // The axes as shown: bottom (x) and left (y).
    TAxisRanges AxisRanges() const;

    QChartView* ChartView() const { return FView; }
    // The y axis in use: linear or logarithmic.
    QAbstractAxis* YAxis() const;
    QCheckBox* LogYBox() const { return FLogBox; }
    QLineEdit* FieldEdit(TTOFField Field) const { return FFields[static_cast<size_t>(Field)]; }
    QLineEdit* ReadoutEdit(TTOFReadout Readout) const {
        return FReadouts[static_cast<size_t>(Readout)];
    }
    QLineEdit* ZoomEdit(int Index) const { return FZoom[Index]; }
    QListWidget* SeriesList() const { return FSeriesList; }
    QLabel* CursorLabel() const { return FCursor; }
    QTabWidget* Pages() const { return FPages; }
    QLineSeries* DrawnSeries(int Index) const { return FDrawn.at(Index).Line; }

private:
    // What a chart series was last given: from which state of the model's series, for which
    // visible x range and plot width, and whether that was fewer points than the series has.
    struct TDrawn {
        QLineSeries* Line = nullptr;
        uint64_t Generation = 0;
        size_t Count = 0;
        TValueRange X;
        int Columns = 0;
        bool Thinned = false;
    };

    void BuildControls();
    QGroupBox* BuildScaleGroup();
    QGroupBox* BuildIntegrationGroup();
    QGroupBox* BuildFitGroup();
    QGroupBox* BuildZoomGroup();
    QWidget* BuildCalibrationPage();
    void ShowCalibration();
    QLineEdit* AddField(TTOFField Field);
    QLineEdit* AddReadout(TTOFReadout Readout);
    void ScheduleDraw();
    void DrawSeries();
    void ShowSeriesList();
    void ShowTexts();
    void ShowAxes();
    void SetAxes(const TAxisRanges& Ranges);
    // After a change of the model that may have changed what the x axis stands for: manual
    // axes are carried over to the new scale where they can be, else they follow the series
    // again; the axis fields then show the new axes.
    void ScaleChanged(const TXScale& Before);
    int PlotWidth() const;
    TAxisScale XAxisScale(const TValueRange& Range) const;
    void ShowZoomFields();
    void ModelChanged();
    // The shaded ranges, drawn over the plot.
    void DrawMarks(QPainter& Painter);
    void UseYAxis(bool Log);

    TTOFChart& FChart;
    std::string FSettingsFile;
    std::vector<TDrawn> FDrawn;
    uint64_t FShownRevision = ~uint64_t(0);
    // The axes follow the shown series until the user sets them.
    bool FAutoX = true;
    bool FAutoY = true;
    bool FShowing = false;    // the window writes into its controls: not the user's edits
    bool FRefillZoom = false; // the axis fields show the axes again once they are drawn
    int FScaledWidth = 0;     // the plot width the x ticks were chosen for
    TXScale FScale;           // what the x axis stood for at the model's last change
    TModelChanges::TListening FListening;

    QTimer* FDrawTimer = nullptr;
    QGroupBox* FChartGroup = nullptr;
    QChart* FQChart = nullptr;
    QChartView* FView = nullptr;
    QValueAxis* FAxisX = nullptr;
    QValueAxis* FAxisY = nullptr;
    QLogValueAxis* FLogAxisY = nullptr;
    bool FDrawnLog = false; // the axis the series are attached to
    QCheckBox* FLogBox = nullptr;
    QListWidget* FSeriesList = nullptr;
    std::array<QLineEdit*, TOFFieldCount> FFields{};
    std::array<QLineEdit*, TOFReadoutCount> FReadouts{};
    std::array<QLineEdit*, 4> FZoom{};
    QToolButton* FMassButton = nullptr;
    QCheckBox* FCopyTOFBox = nullptr;
    QCheckBox* FManuZoomBox = nullptr;
    QGroupBox* FZoomGroup = nullptr;
    QLabel* FCursor = nullptr;
    QPushButton* FResetButton = nullptr;
    QComboBox* FMethodBox = nullptr;
    QLabel* FBasisLabel = nullptr;
    QTabWidget* FPages = nullptr;
    QLineEdit* FCalibrationMass = nullptr;
    QTableWidget* FCalibrationTable = nullptr;
    QLabel* FCalibrationText = nullptr;
    QPushButton* FOnePointButton = nullptr;
};

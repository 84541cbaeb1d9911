#include "ui/analysis/WTOF.h"

#include "backend/UIniFile.h"
#include "backend/USettings.h"
#include "script/UScript.h"
#include "ui/analysis/UChartDecimation.h"
#include "ui/analysis/WPictureDialog.h"
#include "ui/common/UQtDialogs.h"
#include "ui/common/UQtGuard.h"
#include "ui/common/UQtText.h"
#include "ui/common/WSelectAll.h"
#include "ui/picture/UPictureWriter.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRubberBand>
#include <QScrollArea>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QLogValueAxis>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace {

QColor ColourOf(int Index) {
    return SeriesColour(Index);
}

// Points with error bars that leave out stretches of x (a step more than twice the smallest
// one, as an anisotropy shown only where there are counts) are measurements, not a curve: a
// line through the gap would draw values nobody measured.
bool MeasuredPointsWithGaps(const TChartSeries& Series) {
    const std::vector<TChartPoint>& points = Series.Points();
    if (Series.Errors().empty() || points.size() < 3) return false;
    double smallest = HUGE_VAL, largest = 0;
    for (size_t k = 1; k < points.size(); ++k) {
        const double step = std::abs(points[k].X - points[k - 1].X);
        if (step > 0) smallest = std::min(smallest, step);
        largest = std::max(largest, step);
    }
    return largest > 2 * smallest;
}

QString LabelFormat(int Digits) {
    return QStringLiteral("%.") + QString::number(Digits) + QLatin1Char('g');
}

// The chart lays out a label for every tick as soon as the range or the interval of an axis
// changes. Range, anchor and interval cannot change in one step, and the interval of a small
// range over a large one, or a large range under a small interval, would ask for millions of
// labels; while they change, the axis therefore shows its few fixed ticks, and counts ticks by
// the interval again only once all three fit together.
void ShowScale(QValueAxis& Axis, const TAxisScale& Scale) {
    const QString format = LabelFormat(Scale.Digits);
    if (Axis.tickType() == QValueAxis::TicksDynamic && Axis.min() == Scale.Range.Min &&
        Axis.max() == Scale.Range.Max && Axis.tickAnchor() == Scale.TickAnchor &&
        Axis.tickInterval() == Scale.TickInterval && Axis.labelFormat() == format)
        return;
    Axis.setTickType(QValueAxis::TicksFixed);
    Axis.setLabelFormat(format);
    Axis.setTickAnchor(Scale.TickAnchor);
    Axis.setTickInterval(Scale.TickInterval);
    Axis.setRange(Scale.Range.Min, Scale.Range.Max);
    Axis.setTickType(QValueAxis::TicksDynamic);
}

// Room for Sample in the edit with its own font, frame and margins: a width in pixels cuts
// numbers off under a larger font.
void FitWidthTo(QLineEdit& Edit, const QString& Sample) {
    const int frame = Edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &Edit);
    Edit.setFixedWidth(Edit.fontMetrics().horizontalAdvance(Sample) + 2 * frame + 8);
}
// What is typed: times, masses and widths. What is shown: counts of a long measurement, and
// the exponent form a number with more digits than its precision takes ("1.2345678E10"),
// followed by its standard error.
const QString TypedSample = QStringLiteral("-0000.0000");
const QString ShownSample = QStringLiteral("-0.0000000E00 ± 0000000");
const QString AxisSample = QStringLiteral("-0.0000000E00");

// Setting a text moves the caret to the end and drops the selection. Skipping equal texts lets the
// user go on typing in the middle of a field although each keystroke leads to a redraw.
void SetTextIfChanged(QLineEdit& Edit, const std::string& Text) {
    const QString text = ToQ(Text);
    if (Edit.text() != text) Edit.setText(text);
}

// The chart reports presses and moves in the values of its axes, and turns the mouse into
// zooming and panning: a rectangle dragged with the left button, the wheel, a drag with the
// middle button or with Ctrl held, a double-click.
class TTOFChartView : public QChartView {
public:
    using QChartView::QChartView;
    std::function<void(QPointF, bool)> Pressed; // value, left button
    std::function<void(QPointF)> Moved;
    std::function<void(QPointF, QPointF)> Zoomed;       // two corners, in values
    std::function<void(QPointF, double, bool)> Wheeled; // value, factor, y axis
    std::function<void(QPointF, QPointF)> Panned;       // value grabbed, value under the pointer
    std::function<void()> ShowAll;
    std::function<void(QPainter&)> Foreground;
    QLineSeries* Reference = nullptr; // the series whose axes give the values

    // Goes from view to scene to chart coordinates and then through the axes of Reference. The
    // result may lie outside the axis ranges when the mouse is beside the plot area.
    QPointF ValueAt(QPointF Position) const {
        return chart()->mapToValue(chart()->mapFromScene(mapToScene(Position.toPoint())),
                                   Reference);
    }

protected:
    void mousePressEvent(QMouseEvent* Event) override {
        const bool pan =
            Event->button() == Qt::MiddleButton ||
            (Event->button() == Qt::LeftButton && (Event->modifiers() & Qt::ControlModifier));
        if (Reference && pan) {
            FPanFrom = ValueAt(Event->position());
            FPanning = true;
            Event->accept();
            return;
        }
        if (Pressed && Reference &&
            (Event->button() == Qt::LeftButton || Event->button() == Qt::RightButton)) {
            const QPointF value = ValueAt(Event->position());
            Guarded([&] { Pressed(value, Event->button() == Qt::LeftButton); });
            if (Event->button() == Qt::LeftButton) {
                FBandFrom = Event->position().toPoint();
                FBanding = true;
            }
            Event->accept();
            return;
        }
        QChartView::mousePressEvent(Event);
    }
    void mouseMoveEvent(QMouseEvent* Event) override {
        if (Moved && Reference) {
            const QPointF value = ValueAt(Event->position());
            Guarded([&] { Moved(value); });
        }
        if (FPanning && Panned && Reference) {
            const QPointF now = ValueAt(Event->position());
            Guarded([&] { Panned(FPanFrom, now); });
        }
        if (FBanding) {
            if (!FBand) FBand = new QRubberBand(QRubberBand::Rectangle, this);
            const QRect band = QRect(FBandFrom, Event->position().toPoint()).normalized();
            FBand->setGeometry(band);
            FBand->setVisible(band.width() > DragThreshold || band.height() > DragThreshold);
        }
        QChartView::mouseMoveEvent(Event);
    }
    void mouseReleaseEvent(QMouseEvent* Event) override {
        if (FPanning &&
            (Event->button() == Qt::MiddleButton || Event->button() == Qt::LeftButton)) {
            FPanning = false;
            Event->accept();
            return;
        }
        if (FBanding && Event->button() == Qt::LeftButton) {
            FBanding = false;
            if (FBand) FBand->hide();
            const QPoint to = Event->position().toPoint();
            const QPoint moved = to - FBandFrom;
            // A click picks; only a drag that covers some pixels zooms. A band hardly higher
            // than a line zooms in x alone, one hardly wider in y alone.
            if (Zoomed && Reference &&
                (std::abs(moved.x()) > DragThreshold || std::abs(moved.y()) > DragThreshold)) {
                QPointF a = ValueAt(FBandFrom), b = ValueAt(to);
                const QPointF lowLeft = ValueAt(chart()->plotArea().bottomLeft().toPoint());
                const QPointF highRight = ValueAt(chart()->plotArea().topRight().toPoint());
                if (std::abs(moved.y()) <= DragThreshold) {
                    a.setY(lowLeft.y());
                    b.setY(highRight.y());
                }
                if (std::abs(moved.x()) <= DragThreshold) {
                    a.setX(lowLeft.x());
                    b.setX(highRight.x());
                }
                Guarded([&] { Zoomed(a, b); });
            }
            Event->accept();
            return;
        }
        QChartView::mouseReleaseEvent(Event);
    }
    void mouseDoubleClickEvent(QMouseEvent* Event) override {
        if (ShowAll && Event->button() == Qt::LeftButton) {
            FBanding = false;
            Guarded([&] { ShowAll(); });
            Event->accept();
            return;
        }
        QChartView::mouseDoubleClickEvent(Event);
    }
    void wheelEvent(QWheelEvent* Event) override {
        const int steps = Event->angleDelta().y();
        if (Wheeled && Reference && steps != 0) {
            // One notch of the wheel shows a fifth less or a quarter more.
            const double factor = std::pow(0.8, steps / 120.0);
            const QPointF value = ValueAt(Event->position());
            const bool y = Event->modifiers() & Qt::ShiftModifier;
            Guarded([&] { Wheeled(value, factor, y); });
            Event->accept();
            return;
        }
        QChartView::wheelEvent(Event);
    }
    void drawForeground(QPainter* Painter, const QRectF& Rect) override {
        QChartView::drawForeground(Painter, Rect);
        if (Foreground && Reference) Guarded([&] { Foreground(*Painter); });
    }

private:
    static constexpr int DragThreshold = 4;
    bool FBanding = false;
    QPoint FBandFrom;
    QRubberBand* FBand = nullptr;
    bool FPanning = false;
    QPointF FPanFrom;
};

// A square of the line's colour, for the series list.
QIcon Swatch(const QColor& Colour) {
    QPixmap pixmap(12, 12);
    pixmap.fill(Colour);
    return QIcon(pixmap);
}

} // namespace

TForm8::TForm8(QWidget* MainWindow, TTOFChart& Chart, const std::string& SettingsFile)
    : TToolWindow(MainWindow, QStringLiteral("WTOF"), QStringLiteral("TOF and 2D plot")),
      FChart(Chart), FSettingsFile(SettingsFile) {
    if (!FSettingsFile.empty()) {
        const TMemIniFile ini(FSettingsFile);
        FChart.ReadFields(ini);
    }
    FDrawTimer = new QTimer(this);
    FDrawTimer->setSingleShot(true);
    FDrawTimer->setInterval(0);
    connect(FDrawTimer, &QTimer::timeout, this, Guard([this] { Redraw(); }));
    BuildControls();
    // Whoever changes the chart (a script through the host, another window, the controls), the
    // window draws it at its next turn.
    FScale = FChart.XScale();
    FListening = FChart.Changes().Listen([this] { ModelChanged(); });
    Redraw();
}

TForm8::~TForm8() {
    if (FSettingsFile.empty()) return;
    Guarded([this] {
        // The file is opened afresh rather than kept from construction, so the fields are written
        // into its present contents.
        TMemIniFile ini(FSettingsFile);
        FChart.WriteFields(ini);
        ini.UpdateFile();
    });
}

// ---------------------------------------------------------------------------------------------
// Controls

QLineEdit* TForm8::AddField(TTOFField Field) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::fromLatin1(TOFFieldKey(Field)));
    FitWidthTo(*edit, TypedSample);
    FFields[static_cast<size_t>(Field)] = edit;
    connect(edit, &QLineEdit::textEdited, this,
            Guard([this, Field](const QString& Text) { FChart.SetField(Field, FromQ(Text)); }));
    return edit;
}

QLineEdit* TForm8::AddReadout(TTOFReadout Readout) {
    auto* edit = new QLineEdit(this);
    edit->setReadOnly(true);
    FitWidthTo(*edit, ShownSample);
    SelectAllOnClick(*edit);
    FReadouts[static_cast<size_t>(Readout)] = edit;
    return edit;
}

QGroupBox* TForm8::BuildScaleGroup() {
    auto* group = new QGroupBox(QStringLiteral("Mass scale"), this);
    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel(QStringLiteral("TOF (µs)"), group), 0, 0);
    grid->addWidget(AddField(TTOFField::TOFcal), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Mass"), group), 0, 2);
    grid->addWidget(AddField(TTOFField::Masscal), 0, 3);
    FMassButton = new QToolButton(group);
    FMassButton->setObjectName(QStringLiteral("SpeedButton1"));
    FMassButton->setText(QStringLiteral("Mass scale"));
    FMassButton->setToolTip(QStringLiteral("Show the x axis in mass instead of TOF"));
    FMassButton->setCheckable(true);
    FMassButton->setStyleSheet(QStringLiteral(
        "QToolButton { padding: 2px 8px; } QToolButton:checked { background: #9DB4E0; }"));
    connect(FMassButton, &QToolButton::toggled, this, Guard([this](bool On) {
                if (!FShowing) FChart.SetTOFConvert(On);
            }));
    grid->addWidget(FMassButton, 1, 0, 1, 2);
    FCopyTOFBox = new QCheckBox(QStringLiteral("CopyTOF"), group);
    FCopyTOFBox->setToolTip(
        QStringLiteral("Left and right click in diagram is converted back to TOF"));
    connect(FCopyTOFBox, &QCheckBox::toggled, this, Guard([this](bool On) {
                if (!FShowing) FChart.SetCopyTOF(On);
            }));
    grid->addWidget(FCopyTOFBox, 1, 2, 1, 2);
    return group;
}

QGroupBox* TForm8::BuildIntegrationGroup() {
    auto* group = new QGroupBox(QStringLiteral("Integration"), this);
    auto* grid = new QGridLayout(group);
    QLineEdit* lower = AddField(TTOFField::IntMin);
    QLineEdit* upper = AddField(TTOFField::IntMax);
    SelectAllOnClick(*lower);
    SelectAllOnClick(*upper);
    grid->addWidget(new QLabel(QStringLiteral("from"), group), 0, 0);
    grid->addWidget(lower, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("to"), group), 0, 2);
    grid->addWidget(upper, 0, 3);
    auto* button = new QPushButton(QStringLiteral("Integrate"), group);
    button->setObjectName(QStringLiteral("TOFRoiCalcBtn"));
    button->setToolTip(QStringLiteral("Integrate TOF ROI area"));
    connect(button, &QPushButton::clicked, this, Guard([this] { FChart.Integrate(); }));
    grid->addWidget(button, 1, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("="), group), 1, 2);
    grid->addWidget(AddReadout(TTOFReadout::Integral), 1, 3, 1, 2);
    return group;
}

QGroupBox* TForm8::BuildFitGroup() {
    auto* group = new QGroupBox(QStringLiteral("Gaussian fit"), this);
    auto* grid = new QGridLayout(group);
    grid->setHorizontalSpacing(4);
    const auto label = [group](const char* Text) {
        return new QLabel(QString::fromUtf8(Text), group);
    };
    std::vector<QLineEdit*> selectable;
    grid->addWidget(label("Range"), 0, 0);
    grid->addWidget(selectable.emplace_back(AddField(TTOFField::FitMin)), 0, 1);
    grid->addWidget(label("to"), 0, 2);
    grid->addWidget(selectable.emplace_back(AddField(TTOFField::FitMax)), 0, 3);
    grid->addWidget(label("Background"), 1, 0, 1, 4);
    grid->addWidget(label("min ="), 2, 0);
    grid->addWidget(selectable.emplace_back(AddField(TTOFField::FitBckgMin)), 2, 1);
    grid->addWidget(label("max ="), 2, 2);
    grid->addWidget(selectable.emplace_back(AddField(TTOFField::FitBckgMax)), 2, 3);
    grid->addWidget(label("FWHM ="), 3, 0);
    grid->addWidget(selectable.emplace_back(AddField(TTOFField::FitFWHM)), 3, 1);
    for (QLineEdit* edit : selectable) SelectAllOnClick(*edit);
    FMethodBox = new QComboBox(group);
    FMethodBox->setObjectName(QStringLiteral("FitMethod"));
    FMethodBox->addItem(QStringLiteral("Least squares"));
    FMethodBox->addItem(QStringLiteral("Poisson likelihood"));
    FMethodBox->setToolTip(QStringLiteral(
        "Least squares of the counts above the background, or the Poisson likelihood of the "
        "counts (Baker-Cousins), unbiased for sparse peaks"));
    connect(FMethodBox, &QComboBox::currentIndexChanged, this, Guard([this](int Index) {
                if (!FShowing)
                    FChart.SetFitMethod(Index == 1 ? TFitMethod::PoissonLikelihood
                                                   : TFitMethod::LeastSquares);
            }));
    grid->addWidget(FMethodBox, 3, 2, 1, 2);

    auto* buttons = new QHBoxLayout;
    const struct {
        const char* Text;
        const char* Name;
        void (*Action)(TTOFChart&);
    } actions[] = {{"Obtain 1st guess", "BitBtn3", [](TTOFChart& C) { C.ObtainFirstGuess(); }},
                   {"Fit", "BitBtn2", [](TTOFChart& C) { C.Fit(); }},
                   {"Delete fitting series", "BitBtn7", [](TTOFChart& C) { C.ClearFit(); }}};
    for (const auto& action : actions) {
        auto* button = new QPushButton(QString::fromLatin1(action.Text), group);
        button->setObjectName(QString::fromLatin1(action.Name));
        connect(button, &QPushButton::clicked, this,
                Guard([this, a = action.Action] { a(FChart); }));
        buttons->addWidget(button);
    }
    grid->addLayout(buttons, 4, 0, 1, 4);

    // Results: the data's moments and the fitted parameters, one quantity a row, each with its
    // standard error.
    auto* results = new QGridLayout;
    results->setHorizontalSpacing(6);
    results->setVerticalSpacing(2);
    const std::pair<const char*, TTOFReadout> rows[] = {
        {"Area", TTOFReadout::DataArea},      {"Center", TTOFReadout::DataCenter},
        {"bckg/ch", TTOFReadout::Background}, {"Area", TTOFReadout::FitArea},
        {"Center", TTOFReadout::FitCenter},   {"FWHM", TTOFReadout::FitFWHM},
        {"χ²/dof", TTOFReadout::FitChiSquare}};
    int row = 0;
    for (const auto& [text, readout] : rows) {
        if (row == 0) results->addWidget(label("Data"), row, 0);
        if (row == 3) results->addWidget(label("Fit"), row, 0);
        results->addWidget(label(text), row, 1);
        QLineEdit* edit = AddReadout(readout);
        if (readout == TTOFReadout::FitChiSquare) {
            FitWidthTo(*edit, TypedSample);
            auto* line = new QHBoxLayout;
            line->addWidget(edit);
            FBasisLabel = new QLabel(group);
            FBasisLabel->setObjectName(QStringLiteral("FitBasis"));
            line->addWidget(FBasisLabel, 1);
            results->addLayout(line, row, 2);
        } else {
            results->addWidget(edit, row, 2);
        }
        ++row;
    }
    results->setColumnStretch(2, 1);
    grid->addLayout(results, 5, 0, 1, 4);
    return group;
}

QWidget* TForm8::BuildCalibrationPage() {
    // The page scrolls rather than making the window taller than a small screen.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("CalibrationPage"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* page = new QWidget(scroll);
    scroll->setWidget(page);
    auto* layout = new QVBoxLayout(page);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("m/q"), page));
    FCalibrationMass = new QLineEdit(page);
    FCalibrationMass->setObjectName(QStringLiteral("CalibrationMass"));
    FCalibrationMass->setToolTip(QStringLiteral("Mass per charge of the peak fitted last"));
    FitWidthTo(*FCalibrationMass, TypedSample);
    row->addWidget(FCalibrationMass);
    const auto button = [&](const char* Text, const char* Name, const char* Hint,
                            std::function<void()> Action) {
        auto* b = new QPushButton(QString::fromUtf8(Text), page);
        b->setObjectName(QString::fromLatin1(Name));
        b->setToolTip(QString::fromUtf8(Hint));
        connect(b, &QPushButton::clicked, this, Guard(std::move(Action)));
        return b;
    };
    row->addWidget(button("Add fitted peak", "AddPeak",
                          "The centre of the last fit on the TOF spectrum, as this m/q",
                          [this] { FChart.AddCalibrationPeak(FromQ(FCalibrationMass->text())); }));
    row->addWidget(button("Remove", "RemovePeak", "Remove the selected peak", [this] {
        const int row = FCalibrationTable->currentRow();
        if (row >= 0) FChart.RemoveCalibrationPeak(static_cast<size_t>(row));
    }));
    row->addStretch(1);
    layout->addLayout(row);
    FCalibrationTable = new QTableWidget(0, 5, page);
    FCalibrationTable->setObjectName(QStringLiteral("CalibrationPeaks"));
    FCalibrationTable->setHorizontalHeaderLabels(
        {QStringLiteral("m/q"), QStringLiteral("t (µs)"), QStringLiteral("σ (µs)"),
         QStringLiteral("residual (µs)"), QStringLiteral("res./σ")});
    FCalibrationTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FCalibrationTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    FCalibrationTable->setSelectionMode(QAbstractItemView::SingleSelection);
    FCalibrationTable->verticalHeader()->hide();
    FCalibrationTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    FCalibrationTable->setMinimumHeight(60);
    layout->addWidget(FCalibrationTable, 1);
    auto* actions = new QHBoxLayout;
    actions->addWidget(button("Fit calibration", "FitCalibration",
                              "Fit t = t0 + a·√(m/q) to the peaks and show masses through it",
                              [this] { FChart.FitCalibration(); }));
    FOnePointButton = button("One-point scale", "OnePointScale",
                             "Show masses through the TOF and mass fields again",
                             [this] { FChart.UseOnePointScale(); });
    actions->addWidget(FOnePointButton);
    actions->addStretch(1);
    layout->addLayout(actions);
    FCalibrationText = new QLabel(page);
    FCalibrationText->setObjectName(QStringLiteral("CalibrationText"));
    FCalibrationText->setWordWrap(true);
    FCalibrationText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(FCalibrationText);
    return scroll;
}

QGroupBox* TForm8::BuildZoomGroup() {
    FZoomGroup = new QGroupBox(QStringLiteral("Axes"), this);
    auto* grid = new QGridLayout(FZoomGroup);
    const char* labels[] = {"x", "y"};
    for (int i = 0; i < 4; ++i) {
        FZoom[i] = new QLineEdit(FZoomGroup);
        FitWidthTo(*FZoom[i], AxisSample);
        grid->addWidget(FZoom[i], i / 2, 1 + 2 * (i % 2));
    }
    for (int row = 0; row < 2; ++row) {
        grid->addWidget(new QLabel(QString::fromLatin1(labels[row]), FZoomGroup), row, 0);
        grid->addWidget(new QLabel(QStringLiteral("to"), FZoomGroup), row, 2);
    }
    auto* apply = new QPushButton(QStringLiteral("Apply"), FZoomGroup);
    apply->setObjectName(QStringLiteral("BitBtn8"));
    connect(apply, &QPushButton::clicked, this, Guard([this] { ApplyZoom(); }));
    grid->addWidget(apply, 0, 4, 2, 1);
    FZoomGroup->hide();
    return FZoomGroup;
}

void TForm8::BuildControls() {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);

    FChartGroup = new QGroupBox(this);
    auto* chartLayout = new QVBoxLayout(FChartGroup);
    FQChart = new QChart;
    FQChart->legend()->hide();
    FQChart->setAnimationOptions(QChart::NoAnimation);
    FQChart->setMargins(QMargins(4, 4, 4, 4));
    // Fixed ticks until the axes get their first range and interval together (see ShowScale).
    FAxisX = new QValueAxis(FQChart);
    FAxisY = new QValueAxis(FQChart);
    FQChart->addAxis(FAxisX, Qt::AlignBottom);
    FQChart->addAxis(FAxisY, Qt::AlignLeft);
    // The logarithmic y axis stands in the same place, shown instead of the linear one.
    FLogAxisY = new QLogValueAxis(FQChart);
    FLogAxisY->setBase(10);
    FLogAxisY->setLabelFormat(QStringLiteral("%g"));
    FLogAxisY->setMinorTickCount(8);
    FLogAxisY->setRange(0.1, 10);
    FQChart->addAxis(FLogAxisY, Qt::AlignLeft);
    FLogAxisY->hide();
    QFont titleFont = FQChart->titleFont();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 0.9);
    titleFont.setBold(false);
    FQChart->setTitleFont(titleFont);
    connect(FQChart, &QChart::plotAreaChanged, this, Guard([this] { ScheduleDraw(); }));
    auto* view = new TTOFChartView(FQChart, FChartGroup);
    view->setCursor(Qt::CrossCursor);
    view->setMouseTracking(true);
    // Small enough that the window fits beside the main window on a small screen; the grip
    // makes it as large as the user likes.
    view->setMinimumSize(340, 260);
    view->Pressed = [this](QPointF Value, bool Left) { PickAt(Value.x(), Left); };
    view->Moved = [this](QPointF Value) { CursorAt(Value.x(), Value.y()); };
    // Error bars of the points that came with a standard error: a vertical line from y - sigma
    // to y + sigma with short caps, in the series' colour, inside the plot.
    const auto errorBars = [this](QPainter& Painter) {
        Painter.save();
        Painter.setClipRect(FQChart->mapToScene(FQChart->plotArea()).boundingRect());
        const double xMin = FAxisX->min(), xMax = FAxisX->max();
        for (size_t i = 0; i < FDrawn.size() && i < static_cast<size_t>(FChart.SeriesCount());
             ++i) {
            const TChartSeries& series = FChart.Series(static_cast<int>(i));
            const std::vector<double>& errors = series.Errors();
            if (errors.empty() || !series.Checked()) continue;
            Painter.setPen(QPen(ColourOf(static_cast<int>(i)), 1));
            QLineSeries* line = FDrawn[i].Line;
            for (size_t k = 0; k < errors.size() && k < series.Count(); ++k) {
                const TChartPoint& p = series.Points()[k];
                if (!(errors[k] > 0) || p.X < xMin || p.X > xMax) continue;
                const QPointF low = FQChart->mapToScene(
                    FQChart->mapToPosition(QPointF(p.X, p.Y - errors[k]), line));
                const QPointF high = FQChart->mapToScene(
                    FQChart->mapToPosition(QPointF(p.X, p.Y + errors[k]), line));
                Painter.drawLine(low, high);
                Painter.drawLine(low - QPointF(3, 0), low + QPointF(3, 0));
                Painter.drawLine(high - QPointF(3, 0), high + QPointF(3, 0));
            }
        }
        Painter.restore();
    };
    view->Zoomed = [this](QPointF A, QPointF B) {
        ZoomTo({{std::min(A.x(), B.x()), std::max(A.x(), B.x())},
                {std::min(A.y(), B.y()), std::max(A.y(), B.y())}});
    };
    view->Wheeled = [this](QPointF At, double Factor, bool Y) { WheelZoom(At, Factor, Y); };
    view->Panned = [this](QPointF From, QPointF To) { PanBy(From, To); };
    view->ShowAll = [this] { ShowAll(); };
    view->Foreground = [this, errorBars](QPainter& Painter) {
        DrawMarks(Painter);
        errorBars(Painter);
    };
    view->setToolTip(QStringLiteral(
        "Left/right click: pick x; drag a rectangle: zoom; wheel: zoom x (Shift: y); middle "
        "button or Ctrl + drag: pan; double-click: show all"));
    FView = view;
    chartLayout->addWidget(FView, 1);
    auto* below = new QHBoxLayout;
    FCursor = new QLabel(QStringLiteral("(x,x)"), FChartGroup);
    FCursor->setObjectName(QStringLiteral("Label43"));
    // Room for the read-out of a long measurement, so that the pointer's moves do not resize it.
    FCursor->setMinimumWidth(
        FCursor->fontMetrics().horizontalAdvance(QStringLiteral("(-00000.0000,-0.000000E00)")));
    below->addWidget(FCursor);
    below->addStretch(1);
    FLogBox = new QCheckBox(QStringLiteral("Log y"), FChartGroup);
    FLogBox->setObjectName(QStringLiteral("LogY"));
    FLogBox->setToolTip(QStringLiteral("Logarithmic y axis (empty bins drop out of the plot)"));
    connect(FLogBox, &QCheckBox::toggled, this, Guard([this](bool On) {
                if (!FShowing) SetLogY(On);
            }));
    FManuZoomBox = new QCheckBox(QStringLiteral("ManuZoom"), FChartGroup);
    connect(FManuZoomBox, &QCheckBox::toggled, this, Guard([this](bool On) { SetManualZoom(On); }));
    // The two boxes one above the other: the axis fields beside them need the width.
    auto* boxes = new QVBoxLayout;
    boxes->setSpacing(2);
    boxes->addWidget(FLogBox);
    boxes->addWidget(FManuZoomBox);
    below->addLayout(boxes);
    below->addWidget(BuildZoomGroup());
    chartLayout->addLayout(below);
    layout->addWidget(FChartGroup, 1);

    auto* side = new QVBoxLayout;
    side->addWidget(BuildScaleGroup());
    side->addWidget(BuildIntegrationGroup());
    side->addWidget(BuildFitGroup());
    FPages = new QTabWidget(this);
    FPages->setObjectName(QStringLiteral("Pages"));
    auto* listGroup = new QWidget(FPages);
    auto* listLayout = new QVBoxLayout(listGroup);
    FSeriesList = new QListWidget(listGroup);
    FSeriesList->setObjectName(QStringLiteral("CheckListBox1"));
    FSeriesList->setMinimumHeight(60);
    connect(FSeriesList, &QListWidget::itemChanged, this, Guard([this](QListWidgetItem* Item) {
                if (!FShowing)
                    FChart.SetChecked(FSeriesList->row(Item), Item->checkState() == Qt::Checked);
            }));
    listLayout->addWidget(FSeriesList);
    FPages->addTab(listGroup, QStringLiteral("Series selection"));
    FPages->addTab(BuildCalibrationPage(), QStringLiteral("Mass calibration"));
    side->addWidget(FPages, 1);

    auto* buttons = new QGridLayout;
    const struct {
        const char* Text;
        const char* Name;
        const char* Hint;
        void (TForm8::*Action)();
    } actions[] = {
        {"Save", "BitBtn4", "Save distribution", &TForm8::SaveDistribution},
        {"Copy", "BitBtn5", "Copy the chart to the clipboard as a picture", &TForm8::CopyChart},
        {"Save picture…", "SavePicture", "Save the chart as a PNG, SVG or PDF file",
         &TForm8::SavePicture},
        {"Reset", "BitBtn6", "Reset to TOF mode, discard extra series", &TForm8::Reset},
        {"Close window", "BitBtn1", "", nullptr},
    };
    int column = 0;
    for (const auto& action : actions) {
        auto* button = new QPushButton(QString::fromUtf8(action.Text), this);
        button->setObjectName(QString::fromLatin1(action.Name));
        button->setToolTip(QString::fromLatin1(action.Hint));
        if (action.Action)
            connect(button, &QPushButton::clicked, this,
                    Guard([this, a = action.Action] { (this->*a)(); }));
        else
            connect(button, &QPushButton::clicked, this, &QWidget::hide);
        if (action.Action == &TForm8::Reset) FResetButton = button;
        // Two rows: the window stays narrow enough to stand beside the main window.
        buttons->addWidget(button, column / 3, column % 3);
        ++column;
    }
    buttons->setColumnMinimumWidth(3, SizeGripExtent());
    side->addLayout(buttons);
    layout->addLayout(side);
    SetResizable(minimumSizeHint());
    // Opened where there is room, the chart gets a good part of it.
    resize(sizeHint().expandedTo(QSize(960, 720)));
}

// ---------------------------------------------------------------------------------------------
// Scripts

uint32_t* TForm8::TOFOnTheGo() {
    if (!GSettings) return nullptr;
    // Brings a 64-bit setting into the range of the 32-bit parameter: -5 becomes 0 and 3000000000
    // becomes 2147483647, where a plain cast could change the sign.
    const auto limited = [](int64_t Value) {
        return static_cast<int32_t>(
            std::clamp<int64_t>(Value, 0, std::numeric_limits<int32_t>::max()));
    };
    return FChart.TOFOnTheGo(limited(GSettings->TOFOnTheGoMax()),
                             limited(GSettings->TOFOnTheGoBin()));
}

// Reset is available only while no script runs. Called at the start of a run and from ShowTexts,
// so the button is also brought up to date with each new revision shown.
void TForm8::ScriptRunChanged() {
    FResetButton->setEnabled(TScript::RunningScript() == nullptr);
}

// ---------------------------------------------------------------------------------------------
// The user's actions

void TForm8::PickAt(double X, bool Left) {
    const std::string text = Left ? FChart.PickLeft(X) : FChart.PickRight(X);
    QGuiApplication::clipboard()->setText(ToQ(text));
}

void TForm8::CursorAt(double X, double Y) {
    FCursor->setText(ToQ(TTOFChart::CursorText(X, Y)));
}

void TForm8::SetManualZoom(bool On) {
    if (FManuZoomBox->isChecked() != On) {
        FManuZoomBox->setChecked(On); // comes back here through the box's signal
        return;
    }
    FZoomGroup->setVisible(On);
    if (On) {
        Redraw(); // the fields show the axes as they are now, also before their turn to draw
        ShowZoomFields();
        return;
    }
    // Without the axis fields the axes follow the series again.
    FAutoX = FAutoY = true;
    ShowAxes();
}

void TForm8::ApplyZoom() {
    std::array<std::string, 4> texts;
    for (int i = 0; i < 4; ++i) texts[i] = FromQ(FZoom[i]->text());
    // Read before the flags change, so that an exception from here would leave the axes following
    // the series as before.
    const TAxisRanges ranges = ReadManualZoom(texts);
    // With both flags off ShowAxes returns at once, and new data no longer moves the range the
    // user set.
    FAutoX = FAutoY = false;
    SetAxes(ranges);
}

void TForm8::Reset() {
    // The series a running script fills would go with the extra series.
    if (TScript::RunningScript()) return;
    const std::optional<TValueRange> range = FChart.Reset();
    FAutoX = true;
    FAutoY = !range.has_value();
    ShowAxes();
    if (range) SetAxes({AxisRanges().X, *range});
    FRefillZoom = true;
    Redraw();
}

void TForm8::SaveDistribution() {
    TFileDialogRequest request;
    request.Kind = TFileDialogRequest::Save;
    request.Title = QStringLiteral("Save distribution");
    request.Filter = QtFileFilter("Text file (*.txt)|*.txt");
    request.DefaultSuffix = QStringLiteral("txt");
    const QString file = AskFileName(this, request);
    if (!file.isEmpty()) FChart.SaveSeries(FromQ(file));
}

void TForm8::SavePicture() {
    if (const std::optional<TPictureRequest> picture = AskPicture(this, FView->size()))
        SavePicture(picture->FileName, picture->Width, picture->Height);
}

void TForm8::SavePicture(const std::string& FileName, int Width, int Height) {
    Redraw();
    SaveTOFChartPicture(FileName, FChart, AxisRanges(), FDrawnLog, Width, Height);
}

void TForm8::CopyChart() {
    // A change may still be waiting for the timer; drawing now puts it in the picture.
    Redraw();
    QGuiApplication::clipboard()->setImage(FView->grab().toImage());
}

// ---------------------------------------------------------------------------------------------
// Drawing

// Whatever changed, the x axis may stand for something else now: times, masses, another
// calibration or the values of script series.
void TForm8::ModelChanged() {
    const TXScale before = FScale;
    FScale = FChart.XScale();
    ScaleChanged(before);
    ScheduleDraw();
}

void TForm8::ScheduleDraw() {
    // A timer already running is left alone: its redraw will cover this change as well.
    if (!FDrawTimer->isActive()) FDrawTimer->start();
}

void TForm8::Redraw() {
    FDrawTimer->stop();
    if (FChart.Revision() != FShownRevision) {
        FShowing = true;
        ShowSeriesList();
        ShowTexts();
        if (FChart.LogY() != FDrawnLog) UseYAxis(FChart.LogY());
        // The axes first: which points of a long series are drawn depends on the range shown.
        ShowAxes();
        FShowing = false;
        FShownRevision = FChart.Revision();
    }
    // A wider or narrower plot has room for more or fewer x labels.
    if (PlotWidth() != FScaledWidth) SetAxes(AxisRanges());
    if (FRefillZoom) {
        FRefillZoom = false;
        if (FManuZoomBox->isChecked()) ShowZoomFields();
    }
    DrawSeries();
}

void TForm8::DrawSeries() {
    const size_t count = static_cast<size_t>(FChart.SeriesCount());
    while (FDrawn.size() > count) {
        QLineSeries* line = FDrawn.back().Line;
        FQChart->removeSeries(line);
        delete line;
        FDrawn.pop_back();
    }
    const TValueRange shown{FAxisX->min(), FAxisX->max()};
    const qreal plotWidth = FQChart->plotArea().width();
    const int columns = std::max(1, static_cast<int>(plotWidth > 0 ? plotWidth : FView->width()));
    QList<QPointF> points;
    for (size_t i = 0; i < count; ++i) {
        const TChartSeries& series = FChart.Series(static_cast<int>(i));
        if (i == FDrawn.size()) {
            auto* line = new QLineSeries;
            line->setPen(
                QPen(ColourOf(static_cast<int>(i)), i == TTOFChart::FitSeriesIndex ? 2 : 1));
            line->setMarkerSize(7);
            FQChart->addSeries(line);
            line->attachAxis(FAxisX);
            line->attachAxis(FDrawnLog ? static_cast<QAbstractAxis*>(FLogAxisY) : FAxisY);
            // A new series at the place of a removed one never shares its generation.
            FDrawn.emplace_back().Line = line;
        }
        TDrawn& drawn = FDrawn[i];
        drawn.Line->setName(ToQ(series.Name()));
        drawn.Line->setVisible(series.Checked());
        // A line through a few points hides them, one point draws nothing at all: sparse
        // series show their points too (the fit curve is a curve, however few its points).
        const bool scattered = MeasuredPointsWithGaps(series);
        drawn.Line->setPointsVisible(
            scattered ||
            (i != TTOFChart::FitSeriesIndex && series.Count() * 8 <= static_cast<size_t>(columns)));
        QPen pen = drawn.Line->pen();
        pen.setStyle(scattered ? Qt::NoPen : Qt::SolidLine);
        if (pen != drawn.Line->pen()) drawn.Line->setPen(pen);
        const bool changed =
            drawn.Generation != series.Generation() || drawn.Count != series.Count();
        const bool mayThin = drawn.Thinned || series.Count() > 4 * static_cast<size_t>(columns);
        const bool moved = drawn.X != shown || drawn.Columns != columns;
        // A hidden series catches up once it is shown again.
        if (!series.Checked() || !(changed || (mayThin && moved))) continue;
        // One call per series and turn: appending point by point would redo the chart's
        // geometry for every point.
        const std::vector<TChartPoint> visible =
            VisiblePoints(series.Points(), shown.Min, shown.Max, columns);
        points.resize(static_cast<qsizetype>(visible.size()));
        if (FDrawnLog) {
            // Zero and negative values have no logarithm: they are drawn below the axis.
            const double floor = LogFloor({FLogAxisY->min(), FLogAxisY->max()});
            for (size_t k = 0; k < visible.size(); ++k)
                points[k] = QPointF(visible[k].X, visible[k].Y > 0 ? visible[k].Y : floor);
        } else {
            for (size_t k = 0; k < visible.size(); ++k)
                points[k] = QPointF(visible[k].X, visible[k].Y);
        }
        drawn.Line->replace(points);
        drawn = {drawn.Line,     series.Generation(),
                 series.Count(), shown,
                 columns,        visible.size() != series.Count()};
    }
    static_cast<TTOFChartView*>(FView)->Reference = FDrawn.front().Line;
    FView->viewport()->update(); // the marked ranges follow the fields and the axes
}

void TForm8::ShowSeriesList() {
    const int count = FChart.SeriesCount();
    bool same = FSeriesList->count() == count;
    for (int i = 0; same && i < count; ++i)
        same = FSeriesList->item(i)->text() == ToQ(FChart.Series(i).ListText());
    if (!same) {
        FSeriesList->clear();
        for (int i = 0; i < count; ++i) {
            auto* item = new QListWidgetItem(Swatch(ColourOf(i)), ToQ(FChart.Series(i).ListText()),
                                             FSeriesList);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
            // An item without a check state shows no box at all.
            item->setCheckState(Qt::Unchecked);
        }
    }
    for (int i = 0; i < count; ++i) {
        const Qt::CheckState state = FChart.Series(i).Checked() ? Qt::Checked : Qt::Unchecked;
        if (FSeriesList->item(i)->checkState() != state) FSeriesList->item(i)->setCheckState(state);
    }
}

void TForm8::ShowTexts() {
    for (int i = 0; i < TOFFieldCount; ++i)
        SetTextIfChanged(*FFields[i], FChart.Field(static_cast<TTOFField>(i)));
    for (int i = 0; i < TOFReadoutCount; ++i)
        SetTextIfChanged(*FReadouts[i], FChart.Readout(static_cast<TTOFReadout>(i)));
    FChartGroup->setTitle(ToQ(FChart.GroupCaption()));
    FMethodBox->setCurrentIndex(FChart.FitMethod() == TFitMethod::PoissonLikelihood ? 1 : 0);
    FBasisLabel->setText(ToQ(FChart.FitBasis()));
    ShowCalibration();
    // Only the TOF spectrum and its fit have a mass: the scripts' series keep their own x.
    FMassButton->setEnabled(FChart.TOFMode());
    FMassButton->setChecked(FChart.XScale().Unit == TXUnit::Mass);
    FCopyTOFBox->setChecked(FChart.CopyTOF());
    FAxisX->setTitleText(ToQ(FChart.XTitle()));
    FAxisY->setTitleText(ToQ(FChart.YTitle()));
    FLogAxisY->setTitleText(ToQ(FChart.YTitle()));
    FQChart->setTitle(ToQ(FChart.ScaleTitle()));
    FLogBox->setChecked(FChart.LogY());
    ScriptRunChanged();
}

void TForm8::ShowCalibration() {
    const std::vector<std::array<std::string, 5>> rows = FChart.CalibrationTable();
    const int selected = FCalibrationTable->currentRow();
    FCalibrationTable->setRowCount(static_cast<int>(rows.size()));
    for (size_t r = 0; r < rows.size(); ++r)
        for (int c = 0; c < 5; ++c) {
            QTableWidgetItem* item = FCalibrationTable->item(static_cast<int>(r), c);
            if (!item) {
                item = new QTableWidgetItem;
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                FCalibrationTable->setItem(static_cast<int>(r), c, item);
            }
            item->setText(ToQ(rows[r][static_cast<size_t>(c)]));
        }
    if (selected >= static_cast<int>(rows.size())) FCalibrationTable->setCurrentCell(-1, -1);
    FCalibrationText->setText(ToQ(FChart.CalibrationText()));
    // A fitted calibration holds until the one-point scale is asked for again.
    const bool fitted = FChart.FittedCalibration().has_value();
    FOnePointButton->setEnabled(fitted);
    for (TTOFField field : {TTOFField::TOFcal, TTOFField::Masscal}) {
        QLineEdit* edit = FFields[static_cast<size_t>(field)];
        edit->setEnabled(!fitted);
        edit->setToolTip(fitted ? QStringLiteral("Masses come from the calibration fitted to "
                                                 "several peaks (Mass calibration)")
                                : QString());
    }
}

void TForm8::ShowAxes() {
    if (!FAutoX && !FAutoY) return;
    const std::optional<TAxisRanges> bounds = FChart.Bounds();
    TAxisRanges followed = FollowedRanges(bounds);
    if (FDrawnLog)
        followed.Y = FollowedLogRange(FChart.SmallestPositiveY(), bounds ? bounds->Y.Max : 1);
    TAxisRanges ranges = AxisRanges();
    if (FAutoX) ranges.X = followed.X;
    if (FAutoY) ranges.Y = followed.Y;
    SetAxes(ranges);
}

void TForm8::SetAxes(const TAxisRanges& Ranges) {
    FScaledWidth = PlotWidth();
    ShowScale(*FAxisX, XAxisScale(Ranges.X));
    if (FDrawnLog) {
        // A logarithmic axis shows positive values only: a lower limit at or below zero becomes
        // the one the axis would follow the series with, half a count or less.
        TValueRange y = Ranges.Y;
        const std::optional<TAxisRanges> bounds = FChart.Bounds();
        const TValueRange followed =
            FollowedLogRange(FChart.SmallestPositiveY(), bounds ? bounds->Y.Max : 1);
        if (!(y.Max > 0) || !std::isfinite(y.Max)) y.Max = followed.Max;
        if (!(y.Min > 0) || !(y.Min < y.Max)) y.Min = std::min(followed.Min, y.Max / 10);
        if (FLogAxisY->min() != y.Min || FLogAxisY->max() != y.Max) {
            FLogAxisY->setRange(y.Min, y.Max);
            // Drawn points at zero stand below the lower end, which has moved.
            for (TDrawn& drawn : FDrawn) drawn.Generation = 0;
        }
    } else {
        ShowScale(*FAxisY, AxisScale(Ranges.Y));
    }
    ScheduleDraw(); // the points of a long series to suit the new range
}

QAbstractAxis* TForm8::YAxis() const {
    return FDrawnLog ? static_cast<QAbstractAxis*>(FLogAxisY) : FAxisY;
}

void TForm8::UseYAxis(bool Log) {
    QAbstractAxis* from = YAxis();
    QAbstractAxis* to = Log ? static_cast<QAbstractAxis*>(FLogAxisY) : FAxisY;
    for (TDrawn& drawn : FDrawn) {
        // Points at zero have no place on a logarithmic axis: they come again, drawn for it.
        drawn.Line->clear();
        drawn.Line->detachAxis(from);
        drawn.Line->attachAxis(to);
        drawn.Generation = 0; // every point again, zeros where the new axis draws them
    }
    from->hide();
    to->show();
    FDrawnLog = Log;
    // The y range of one axis means nothing on the other: it follows the series again.
    FAutoY = true;
    FRefillZoom = true;
}

void TForm8::SetLogY(bool On) {
    FChart.SetLogY(On);
    Redraw();
}

void TForm8::ZoomTo(const TAxisRanges& Ranges) {
    FAutoX = FAutoY = false;
    SetAxes(Ranges);
    if (FManuZoomBox->isChecked()) ShowZoomFields();
}

void TForm8::WheelZoom(QPointF At, double Factor, bool YAxis) {
    TAxisRanges ranges = AxisRanges();
    if (YAxis)
        ranges.Y = ZoomedRange(ranges.Y, At.y(), Factor, FDrawnLog);
    else
        ranges.X = ZoomedRange(ranges.X, At.x(), Factor, false);
    ZoomTo(ranges);
}

void TForm8::PanBy(QPointF From, QPointF To) {
    TAxisRanges ranges = AxisRanges();
    ranges.X = PannedRange(ranges.X, From.x(), To.x(), false);
    ranges.Y = PannedRange(ranges.Y, From.y(), To.y(), FDrawnLog);
    ZoomTo(ranges);
}

void TForm8::ShowAll() {
    FAutoX = FAutoY = true;
    ShowAxes();
    if (FManuZoomBox->isChecked()) ShowZoomFields();
}

void TForm8::DrawMarks(QPainter& Painter) {
    const QRectF plot = FQChart->plotArea();
    if (plot.isEmpty()) return;
    QLineSeries* reference = FDrawn.front().Line;
    const double y = AxisRanges().Y.Max;
    Painter.save();
    Painter.setPen(Qt::NoPen);
    for (const TTOFChart::TMarked& marked : FChart.MarkedRanges()) {
        const double left = FQChart->mapToPosition(QPointF(marked.X.Min, y), reference).x();
        const double right = FQChart->mapToPosition(QPointF(marked.X.Max, y), reference).x();
        QRectF band(QPointF(std::max(left, plot.left()), plot.top()),
                    QPointF(std::min(right, plot.right()), plot.bottom()));
        if (band.width() <= 0) continue;
        // At least a pixel, so that a narrow range on a wide axis stays in sight.
        if (band.width() < 1) band.setWidth(1);
        Painter.setBrush(MarkedRangeColour(marked.Kind));
        Painter.drawRect(FQChart->mapRectToScene(band));
    }
    Painter.restore();
}

int TForm8::PlotWidth() const {
    const qreal width = FQChart->plotArea().width();
    return std::max(1, static_cast<int>(width > 0 ? width : FView->width()));
}

TAxisScale TForm8::XAxisScale(const TValueRange& Range) const {
    // The x labels stand side by side: fewer ticks where long labels would run into each other
    // and be cut short.
    const QFontMetrics metrics(FAxisX->labelsFont());
    const int width = PlotWidth();
    TAxisScale scale;
    for (int divisions = 8; divisions >= 1; --divisions) {
        scale = AxisScale(Range, divisions);
        const QString format = LabelFormat(scale.Digits);
        const double first = scale.TickAnchor;
        const double last =
            first + std::floor((scale.Range.Max - first) / scale.TickInterval) * scale.TickInterval;
        const int label = std::max(
            metrics.horizontalAdvance(QString::asprintf(format.toLatin1().constData(), first)),
            metrics.horizontalAdvance(QString::asprintf(format.toLatin1().constData(), last)));
        const double ticks = (last - first) / scale.TickInterval + 1;
        if (ticks * (label + 16) <= width) break;
    }
    return scale;
}

void TForm8::ScaleChanged(const TXScale& Before) {
    const TXScale now = FChart.XScale();
    if (now == Before) return;
    FRefillZoom = true;
    // Between times and masses the user's x limits still hold the same part of the spectrum,
    // and the counts on the y axis stay what they are.
    if (const std::optional<TValueRange> x = ConvertedXRange(AxisRanges().X, Before, now)) {
        if (!FAutoX) SetAxes({*x, AxisRanges().Y});
        return;
    }
    FAutoX = FAutoY = true;
}

void TForm8::ShowZoomFields() {
    const std::array<std::string, 4> texts = ManualZoomTexts(AxisRanges());
    for (int i = 0; i < 4; ++i) FZoom[i]->setText(ToQ(texts[i]));
}

TAxisRanges TForm8::AxisRanges() const {
    if (FDrawnLog) return {{FAxisX->min(), FAxisX->max()}, {FLogAxisY->min(), FLogAxisY->max()}};
    return {{FAxisX->min(), FAxisX->max()}, {FAxisY->min(), FAxisY->max()}};
}

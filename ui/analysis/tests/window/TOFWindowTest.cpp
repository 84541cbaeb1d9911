// The TOF window clicked as a user would: a large spectrum drawn in one go, the mass scale,
// integration with typed and pasted limits, picks and the cursor read-out, the Gaussian fit,
// manual axes, modes and reset, the saved table, the copied picture and the window's keys.

#include "backend/UIniFile.h"
#include "core/UROI.h"
#include "core/tests/ServiceFakes.h"
#include "core/tests/TestSupport.h"
#include "script/UScript.h"
#include "script/tests/FakeScriptHost.h"
#include "ui/analysis/UCurveFitting.h"
#include "ui/analysis/WTOF.h"
#include "ui/analysis/tests/SimulatedPeak.h"
#include "ui/common/UQtDialogs.h"
#include "ui/common/tests/Screenshots.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QSvgRenderer>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QWheelEvent>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QLogValueAxis>
#include <QtCharts/QValueAxis>
#include <QtTest>
#include <cmath>
#include <memory>

namespace {

// A spectrum as a load leaves it: argon and its companions on a slowly falling background,
// bins of 1 ns from 0 to Bins ns (the peaks' centres counted from the bins' centres), with a
// reproducible noise.
TTOF DemoSpectrum(size_t Bins = 20000) {
    const struct {
        double Centre, Width, Height;
    } peaks[] = {{14.0, 0.012, 9000}, {11.69, 0.011, 2400}, {13.1, 0.012, 3100},
                 {9.9, 0.010, 1500},  {9.39, 0.010, 800},   {14.3, 0.013, 700}};
    TTOF counts(Bins);
    uint32_t seed = 12345;
    for (size_t i = 0; i < Bins; ++i) {
        const double t = (static_cast<double>(i) + 0.5) * 1e-3;
        double y = 40 * std::exp(-t / 8);
        for (const auto& peak : peaks)
            y += peak.Height * std::exp(-0.5 * std::pow((t - peak.Centre) / peak.Width, 2));
        seed = seed * 1664525u + 1013904223u;
        counts[i] = std::floor(y + std::sqrt(y + 1) * ((seed >> 8) / double(1 << 24) - 0.5));
    }
    return counts;
}

// Lets the window's drawing, which waits for the next turn of the event loop, happen.
void NextTurn() {
    QCoreApplication::processEvents();
}

// Looks for the object name, not the caption, at any depth, and returns null if there is none. The
// BitBtn names used by the tests must therefore stay as the window sets them.
QPushButton* Button(QWidget& Window, const char* Name) {
    return Window.findChild<QPushButton*>(QString::fromLatin1(Name));
}

// The pixel of the chart view's viewport where the value (X, Y) is drawn.
QPoint PixelOf(TForm8& Window, double X, double Y) {
    // The value goes through three coordinate systems: chart, scene, viewport. The first step uses
    // the axes of series 0 as they are at that moment, so a pixel computed before an axis change
    // no longer points at the same value afterwards.
    QChartView* view = Window.ChartView();
    const QPointF inChart = view->chart()->mapToPosition(QPointF(X, Y), Window.DrawnSeries(0));
    return view->mapFromScene(view->chart()->mapToScene(inChart));
}

// The pointer moves over the chart without a button pressed.
void MoveOver(TForm8& Window, QPoint At) {
    QWidget* viewport = Window.ChartView()->viewport();
    // The event is delivered directly and handled before sendEvent() returns, so the cursor
    // read-out can be checked at once, and the real pointer of the machine plays no part.
    QMouseEvent move(QEvent::MouseMove, At, viewport->mapToGlobal(At), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
}

// Pastes Text into the field as the user's Ctrl+V does: one change of its text.
void Paste(QLineEdit& Edit, const QString& Text) {
    QGuiApplication::clipboard()->setText(Text);
    Edit.setFocus();
    // With the old text selected, the paste replaces it, and a pair such as "6.5, 14.5" arrives
    // alone instead of being joined to what was there.
    Edit.selectAll();
    QTest::keyClick(&Edit, Qt::Key_V, Qt::ControlModifier);
}

// The text must match exactly; the result is null if no box has it.
QCheckBox* CheckBox(QWidget& Window, const QString& Text) {
    for (QCheckBox* box : Window.findChildren<QCheckBox*>())
        if (box->text() == Text) return box;
    return nullptr;
}

// The mass scale button is a QToolButton, which is not a QPushButton, so Button() cannot find it.
QToolButton* MassButton(QWidget& Window) {
    return Window.findChild<QToolButton*>(QStringLiteral("SpeedButton1"));
}

// The keys arrive one at a time, so the window sees each unfinished text as well: "21" passes
// through "2". An empty Text sends no key and leaves the old content, merely selected.
void Type(QLineEdit& Edit, const QString& Text) {
    Edit.selectAll();
    QTest::keyClicks(&Edit, Text);
}

// The four manual axis fields, typed and applied.
void ApplyZoom(TForm8& Window, const std::array<const char*, 4>& Texts) {
    for (int i = 0; i < 4; ++i) Type(*Window.ZoomEdit(i), QString::fromLatin1(Texts[i]));
    QTest::mouseClick(Button(Window, "BitBtn8"), Qt::LeftButton);
}

QStringList ZoomTexts(TForm8& Window) {
    QStringList texts;
    for (int i = 0; i < 4; ++i) texts << Window.ZoomEdit(i)->text();
    return texts;
}

// The points of a drawn series inside the x range the axis shows.
int PointsInView(TForm8& Window, int Series) {
    const TValueRange x = Window.AxisRanges().X;
    int inside = 0;
    for (const QPointF& p : Window.DrawnSeries(Series)->points())
        inside += x.Min <= p.x() && p.x() <= x.Max;
    return inside;
}

// The controls of Window whose text is cut off: wider than the room the control gives it.
QStringList CutTexts(QWidget& Window) {
    QStringList cut;
    const auto check = [&](QWidget* Control, const QString& Text, int Needed, int Room) {
        if (Control->isVisible() && !Text.isEmpty() && Needed > Room)
            cut << QString("%1 \"%2\" needs %3 px, has %4")
                       .arg(Control->metaObject()->className(), Text)
                       .arg(Needed)
                       .arg(Room);
    };
    for (QLineEdit* edit : Window.findChildren<QLineEdit*>()) {
        // The frame and the line edit's own margin of 2 pixels on either side.
        const int frame = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit);
        const QMargins margins = edit->textMargins();
        const int room = edit->width() - 2 * frame - 4 - margins.left() - margins.right();
        check(edit, edit->text(), edit->fontMetrics().horizontalAdvance(edit->text()), room);
    }
    for (QLabel* label : Window.findChildren<QLabel*>())
        check(label, label->text(), label->sizeHint().width(), label->width());
    for (QAbstractButton* button : Window.findChildren<QAbstractButton*>())
        check(button, button->text(), button->sizeHint().width(), button->width());
    for (QGroupBox* group : Window.findChildren<QGroupBox*>())
        check(group, group->title(), group->fontMetrics().horizontalAdvance(group->title()),
              group->width());
    return cut;
}

// A mouse event on the chart's viewport, as a user's hand sends it.
void SendMouse(TForm8& Window, QEvent::Type Type, QPoint At, Qt::MouseButton Button,
               Qt::MouseButtons Held, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
    QWidget* viewport = Window.ChartView()->viewport();
    QMouseEvent event(Type, At, viewport->mapToGlobal(At), Button, Held, Modifiers);
    QApplication::sendEvent(viewport, &event);
}

void Drag(TForm8& Window, QPoint From, QPoint To, Qt::MouseButton Button,
          Qt::KeyboardModifiers Modifiers = Qt::NoModifier, bool Halfway = true) {
    SendMouse(Window, QEvent::MouseButtonPress, From, Button, Button, Modifiers);
    if (Halfway)
        SendMouse(Window, QEvent::MouseMove, (From + To) / 2, Qt::NoButton, Button, Modifiers);
    SendMouse(Window, QEvent::MouseMove, To, Qt::NoButton, Button, Modifiers);
    SendMouse(Window, QEvent::MouseButtonRelease, To, Button, Qt::NoButton, Modifiers);
}

void Wheel(TForm8& Window, QPoint At, int Notches, Qt::KeyboardModifiers Modifiers = {}) {
    QWidget* viewport = Window.ChartView()->viewport();
    QWheelEvent event(At, viewport->mapToGlobal(At), QPoint(), QPoint(0, 120 * Notches),
                      Qt::NoButton, Modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &event);
}

// The value the chart shows at a pixel of its viewport.
QPointF ValueAt(TForm8& Window, QPoint At) {
    QChartView* view = Window.ChartView();
    return view->chart()->mapToValue(view->chart()->mapFromScene(view->mapToScene(At)),
                                     Window.DrawnSeries(0));
}

// One pixel's worth of value on each axis, for comparing a mouse's limits with the pixels.
QPointF PixelSize(TForm8& Window) {
    const QRectF plot = Window.ChartView()->chart()->plotArea();
    const TAxisRanges axes = Window.AxisRanges();
    return {(axes.X.Max - axes.X.Min) / plot.width(), (axes.Y.Max - axes.Y.Min) / plot.height()};
}

bool Near(double A, double B, double Tolerance) {
    return std::abs(A - B) <= Tolerance;
}

QStringList ManualZoomOf(TForm8& Window) {
    QStringList texts;
    for (const std::string& text : ManualZoomTexts(Window.AxisRanges()))
        texts << QString::fromStdString(text);
    return texts;
}

// A script host whose TOF window is this one, as the program's is.
class TTOFWindowHost : public TFakeScriptHost {
public:
    explicit TTOFWindowHost(TForm8& Window) : FWindow(Window) {}
    void SetTOFMode(bool TOFMode) override { FWindow.Chart().SetTOFMode(TOFMode); }
    int GetNewSeries(const std::string& Title) override {
        return FWindow.Chart().GetNewSeries(Title);
    }
    int SeriesCount() override { return FWindow.Chart().SeriesCount(); }
    void AddSeriesPoint(int Index, double X, double Y) override {
        FWindow.Chart().AddXY(Index, X, Y);
    }

private:
    TForm8& FWindow;
};

} // namespace

class TOFWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TTempDir> Dir;
    // The window is constructed with a reference to this chart, so the chart must exist before
    // Open() and may be replaced only while no window is open.
    std::unique_ptr<TTOFChart> Chart;
    std::unique_ptr<TForm8> Window;
    std::string IniFile;

    // The window reads its keys while it is created, so a test that wants other keys must write
    // the file before this call. The fixed size gives pixel positions and the thinning of points a
    // known width to work with.
    void Open() {
        Window = std::make_unique<TForm8>(nullptr, *Chart, IniFile);
        Window->resize(1100, 680);
        Window->show();
        QVERIFY(QTest::qWaitForWindowExposed(Window.get()));
    }
    QLineEdit& Field(TTOFField Which) { return *Window->FieldEdit(Which); }
    // Gives the text as displayed, so the tests also check the number of decimals and the
    // difference between an empty read-out and "0" or "n/a".
    QString Readout(TTOFReadout Which) { return Window->ReadoutEdit(Which)->text(); }

private slots:
    void init() {
        Dir = std::make_unique<TTempDir>();
        // The folder is new, so the first window of a test finds no keys and starts with empty
        // fields.
        IniFile = *Dir / "Vesquin.ini";
        Chart = std::make_unique<TTOFChart>();
        Open();
    }
    void cleanup() {
        // The window goes first: it refers to the chart, and it writes its keys to the file in Dir
        // when it is destroyed.
        Window.reset();
        Chart.reset();
        Dir.reset();
    }

    void LargeSpectrumIsHandedToTheChartInOneCall() {
        QSignalSpy replaced(Window->DrawnSeries(0), &QXYSeries::pointsReplaced);
        const TTOF counts = DemoSpectrum();
        Window->Chart().PlotISeries(counts, 0, 1e-3);
        QCOMPARE(Window->DrawnSeries(0)->count(), 0); // drawn on the next turn, not at once
        NextTurn();
        QCOMPARE(replaced.count(), 1);
        // The axes show the whole spectrum with its highest peak.
        const TAxisRanges axes = Window->AxisRanges();
        QCOMPARE(axes.X.Min, 0.0);
        QVERIFY(std::abs(axes.X.Max - 19.999) < 1e-9);
        QVERIFY(axes.Y.Max > 9000 && axes.Y.Max < 10000);
        // Of 20,000 bins the chart gets what its width can show, the tallest bin and both ends
        // among them.
        const QList<QPointF> drawn = Window->DrawnSeries(0)->points();
        const int width = int(Window->ChartView()->chart()->plotArea().width());
        QVERIFY2(drawn.size() <= 5 * width + 2 && drawn.size() > width,
                 qPrintable(QString::number(drawn.size())));
        const size_t tallest = std::max_element(counts.begin(), counts.end()) - counts.begin();
        QVERIFY(drawn.contains(QPointF(tallest * 1e-3, counts[tallest])));
        QCOMPARE(drawn.front(), QPointF(0, counts.front()));
        QCOMPARE(drawn.back().y(), counts.back());
        SaveScreenshot(*Window, "tof-spectrum.png");

        // Zoomed in, every bin in view is drawn, and one on either side.
        CheckBox(*Window, "ManuZoom")->click();
        const char* texts[] = {"13.9", "14.1", "0", "10000"};
        for (int i = 0; i < 4; ++i) Type(*Window->ZoomEdit(i), texts[i]);
        QTest::mouseClick(Button(*Window, "BitBtn8"), Qt::LeftButton);
        NextTurn();
        const QList<QPointF> zoomed = Window->DrawnSeries(0)->points();
        QCOMPARE(zoomed.size(), 203);
        QCOMPARE(zoomed[1], QPointF(13.9, counts[13900]));
        QCOMPARE(zoomed[201], QPointF(14.1, counts[14100]));
    }

    void ScriptPointsAreDrawnOncePerTurn() {
        const int index = Window->Chart().GetNewSeries("scan");
        Window->Chart().SetTOFMode(false);
        NextTurn();
        QSignalSpy replaced(Window->DrawnSeries(index), &QXYSeries::pointsReplaced);
        QSignalSpy added(Window->DrawnSeries(index), &QXYSeries::pointAdded);
        for (int i = 0; i < 5000; ++i) Window->Chart().AddXY(index, i * 0.01, i % 97);
        NextTurn();
        QCOMPARE(replaced.count(), 1);
        QCOMPARE(added.count(), 0);
        QLineSeries* drawn = Window->DrawnSeries(index);
        QCOMPARE(drawn->at(drawn->count() - 1), QPointF(49.99, 4999 % 97));
        Window->Chart().AddXY(index, 50, 1);
        NextTurn();
        QCOMPARE(replaced.count(), 2);
        QCOMPARE(drawn->at(drawn->count() - 1), QPointF(50, 1));
        // Points in any order are drawn as they came, all of them.
        Window->Chart().AddXY(index, 3, 1000);
        NextTurn();
        QCOMPARE(drawn->count(), 5002);
        QCOMPARE(drawn->at(5001), QPointF(3, 1000));
    }

    void IntegrationFollowsTypedAndPastedLimits() {
        Window->Chart().PlotISeries({1, 2, 3, 4, 5}, 0, 7); // bins at 0, 7, 14, 21, 28 us
        NextTurn();
        Type(Field(TTOFField::IntMin), "7");
        Type(Field(TTOFField::IntMax), "21");
        NextTurn();
        // Both limits lie on a point: both points count, with the Poisson error of the sum.
        QCOMPARE(Readout(TTOFReadout::Integral), QString("9 ± 3.0"));
        Type(Field(TTOFField::IntMax), "x");
        NextTurn();
        QCOMPARE(Readout(TTOFReadout::Integral), QString());

        Paste(Field(TTOFField::IntMax), "6.5, 14.5");
        NextTurn();
        QCOMPARE(Field(TTOFField::IntMin).text(), QString("6.5"));
        QCOMPARE(Field(TTOFField::IntMax).text(), QString("14.5"));
        QCOMPARE(Readout(TTOFReadout::Integral), QString("5 ± 2.2"));
        Paste(Field(TTOFField::IntMin), "1.5, 2.5");
        NextTurn();
        QCOMPARE(Field(TTOFField::IntMin).text(), QString("1.5"));
        QCOMPARE(Field(TTOFField::IntMax).text(), QString("2.5"));
        QCOMPARE(Readout(TTOFReadout::Integral), QString("0 ± 0"));
    }

    void MassScaleShowsMassesAndPicksCopyTimes() {
        Window->Chart().PlotISeries({1, 2, 3, 4, 5}, 0, 7);
        Type(Field(TTOFField::IntMin), "9");
        Type(Field(TTOFField::IntMax), "41");
        QToolButton* mass = MassButton(*Window);
        QTest::mouseClick(mass, Qt::LeftButton);
        NextTurn();
        // 14 us is mass 40: 7 us is 10, 28 us is 160; the limits are read as masses.
        QCOMPARE(Window->DrawnSeries(0)->at(1).x(), 10.0);
        QCOMPARE(Window->DrawnSeries(0)->at(4).x(), 160.0);
        QCOMPARE(Window->AxisRanges().X.Max, 160.0);
        QCOMPARE(Readout(TTOFReadout::Integral), QString("5 ± 2.2"));

        // A new calibration redraws what is shown from the kept times.
        Type(Field(TTOFField::Masscal), "10");
        NextTurn();
        QCOMPARE(Window->DrawnSeries(0)->at(4).x(), 40.0);
        Type(Field(TTOFField::Masscal), "40");

        QGuiApplication::clipboard()->clear();
        const QPoint at = PixelOf(*Window, 90, 2);
        QTest::mouseClick(Window->ChartView()->viewport(), Qt::LeftButton, {}, at);
        const double picked = Chart->PickedMin();
        QVERIFY(std::abs(picked - 90) < 1);
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QString::number(picked, 'f', 3) + ", -1.000");
        // With "CopyTOF" the picks go out as times of flight.
        CheckBox(*Window, "CopyTOF")->click();
        QTest::mouseClick(Window->ChartView()->viewport(), Qt::RightButton, {}, at);
        QVERIFY(std::abs(Chart->PickedMax() - 14 * std::sqrt(picked / 40)) < 0.2);
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QString::number(picked, 'f', 3) + ", " +
                     QString::number(Chart->PickedMax(), 'f', 3));

        MoveOver(*Window, PixelOf(*Window, 40, 3));
        const QString cursor = Window->CursorLabel()->text();
        QVERIFY2(cursor.startsWith("(4") || cursor.startsWith("(3"), qPrintable(cursor));
        QVERIFY2(cursor.endsWith(",3)"), qPrintable(cursor));
        QTest::mouseClick(mass, Qt::LeftButton);
        NextTurn();
        QCOMPARE(Window->DrawnSeries(0)->at(4).x(), 28.0);
    }

    // The fit of a noise-free peak: the data's moments, then the fitted Gaussian and its curve.
    // The histogram's bins are centred on the points 14.00, 14.01, ... 16.00.
    void FitShowsThePeakAndDrawsTheCurve() {
        TScopedMessageList listed;
        TScopedDialogs dialogs;
        const std::array<double, 3> peak{1000, 0.05, 15};
        TTOF counts;
        for (int k = 0; k <= 200; ++k) counts.push_back(Gaussian(14 + k * 0.01, peak) * 0.01 + 5);
        Window->Chart().PlotISeries(counts, 13.995, 0.01);
        Type(Field(TTOFField::FitBckgMin), "14.0");
        Type(Field(TTOFField::FitBckgMax), "14.2");
        Type(Field(TTOFField::FitMin), "14.8");
        Type(Field(TTOFField::FitMax), "15.2");
        Type(Field(TTOFField::FitFWHM), "0.1");
        QTest::mouseClick(Button(*Window, "BitBtn3"), Qt::LeftButton); // first guess
        NextTurn();
        QCOMPARE(Readout(TTOFReadout::Background), QString("5.00"));
        QCOMPARE(Readout(TTOFReadout::DataArea), QString("999.96"));
        QCOMPARE(Readout(TTOFReadout::DataCenter), QString("15.000"));
        QCOMPARE(Readout(TTOFReadout::FitArea), QString());
        QCOMPARE(Window->DrawnSeries(TTOFChart::FitSeriesIndex)->count(), 41);

        QTest::mouseClick(Button(*Window, "BitBtn2"), Qt::LeftButton); // fit
        NextTurn();
        // Values that are no counts: the errors come from their scatter about the curve.
        QCOMPARE(Readout(TTOFReadout::FitArea), QString("1000.00 ± 0.0000"));
        QCOMPARE(Readout(TTOFReadout::FitCenter), QString("15.000 ± 0.00000"));
        QCOMPARE(Readout(TTOFReadout::FitFWHM), QString("0.1177 ± 0.000000"));
        QCOMPARE(Readout(TTOFReadout::FitChiSquare), QString("n/a"));
        QCOMPARE(Window->findChild<QLabel*>("FitBasis")->text(),
                 QString("σ from the scatter (no counts)"));
        QLineSeries* fit = Window->DrawnSeries(TTOFChart::FitSeriesIndex);
        QCOMPARE(fit->count(), 41);
        QVERIFY(fit->isVisible());
        // The curve lies on the data: at the centre it meets the highest point.
        QVERIFY(std::abs(fit->at(20).y() - (Gaussian(15, peak) * 0.01 + 5)) < 0.5);
        QVERIFY(dialogs.Shown.empty());
        SaveScreenshot(*Window, "tof-fit.png");

        QTest::mouseClick(Button(*Window, "BitBtn7"), Qt::LeftButton); // delete the fit
        NextTurn();
        QCOMPARE(fit->count(), 0);

        // Two points for three parameters: listed, not shown.
        Type(Field(TTOFField::FitMin), "15.0");
        Type(Field(TTOFField::FitMax), "15.01");
        QTest::mouseClick(Button(*Window, "BitBtn2"), Qt::LeftButton);
        NextTurn();
        for (TTOFReadout r : {TTOFReadout::FitArea, TTOFReadout::FitCenter, TTOFReadout::FitFWHM})
            QCOMPARE(Readout(r), QString("n/a"));
        QCOMPARE(fit->count(), 0);
        QVERIFY(dialogs.Shown.empty());
        QCOMPARE(listed.Messages.size(), size_t(1));
        QVERIFY(listed.Messages[0].first.find("Error in fit.") != std::string::npos);
        QVERIFY(listed.Messages[0].second);
    }

    void FitNeedsACheckedSeriesAndNumbers() {
        TScopedMessageList listed;
        TScopedDialogs dialogs;
        TScopedErrorHandler errors;
        // Row 0 is the spectrum and row 1 the fit. The fields get valid numbers below, so the
        // unchecked series is the sole reason for the first refusal.
        for (int row : {0, 1}) Window->SeriesList()->item(row)->setCheckState(Qt::Unchecked);
        QVERIFY(!Chart->TOFSeries().Checked());
        for (TTOFField f : {TTOFField::FitMin, TTOFField::FitMax, TTOFField::FitBckgMin,
                            TTOFField::FitBckgMax, TTOFField::FitFWHM})
            Type(Field(f), "1");
        QTest::mouseClick(Button(*Window, "BitBtn2"), Qt::LeftButton);
        QCOMPARE(dialogs.Shown, std::vector<std::string>{"Nothing to fit to."});
        // The series are still unchecked, yet the bad number is what gets reported and no second
        // dialog appears: the fields are converted before the series is looked at.
        Type(Field(TTOFField::FitFWHM), "0,1");
        QTest::mouseClick(Button(*Window, "BitBtn2"), Qt::LeftButton);
        QCOMPARE(errors.Errors.size(), size_t(1)); // the conversion error, through the guard
        QCOMPARE(dialogs.Shown.size(), size_t(1));
    }

    // Counts: every number with its Poisson error, the chi-square per degree of freedom, and
    // the likelihood fit as the other choice, kept in the window's section.
    void AFitOfCountsShowsItsErrorsAndTheLikelihoodIsAChoice() {
        TScopedMessageList listed;
        std::mt19937_64 random(99);
        TTOF counts;
        for (const TChartPoint& p :
             HistogramOfPeak({400, 0.02, 15.003}, 3, 14, 0.005, 400, &random))
            counts.push_back(p.Y);
        Window->Chart().PlotISeries(counts, 14, 0.005);
        const std::pair<TTOFField, const char*> fields[] = {
            {TTOFField::FitBckgMin, "14.0"}, {TTOFField::FitBckgMax, "14.5"},
            {TTOFField::FitMin, "14.94"},    {TTOFField::FitMax, "15.06"},
            {TTOFField::FitFWHM, "0.05"},    {TTOFField::IntMin, "14.94"},
            {TTOFField::IntMax, "15.06"}};
        for (const auto& [field, text] : fields) Type(Field(field), text);
        QTest::mouseClick(Button(*Window, "BitBtn2"), Qt::LeftButton);
        NextTurn();
        const QRegularExpression withError(QStringLiteral("^-?[0-9.]+ ± [0-9.]+$"));
        for (TTOFReadout r : {TTOFReadout::Integral, TTOFReadout::Background, TTOFReadout::DataArea,
                              TTOFReadout::DataCenter, TTOFReadout::FitArea, TTOFReadout::FitCenter,
                              TTOFReadout::FitFWHM})
            QVERIFY2(withError.match(Readout(r)).hasMatch(), qPrintable(Readout(r)));
        const double area = Readout(TTOFReadout::FitArea).split(" ± ")[0].toDouble();
        const double areaError = Readout(TTOFReadout::FitArea).split(" ± ")[1].toDouble();
        QVERIFY(std::abs(area - 400) < 4 * areaError);
        QVERIFY(areaError > 15 && areaError < 30); // about the root of area and background
        const double chi = Readout(TTOFReadout::FitChiSquare).toDouble();
        QVERIFY2(chi > 0.5 && chi < 1.6, qPrintable(Readout(TTOFReadout::FitChiSquare)));
        auto* basis = Window->findChild<QLabel*>("FitBasis");
        QCOMPARE(basis->text(), QString("σ from Poisson counts"));
        SaveScreenshot(*Window, "tof-fit-errors.png");

        auto* method = Window->findChild<QComboBox*>("FitMethod");
        method->setCurrentIndex(1);
        QCOMPARE(Chart->FitMethod(), TFitMethod::PoissonLikelihood);
        QTest::mouseClick(Button(*Window, "BitBtn2"), Qt::LeftButton);
        NextTurn();
        QCOMPARE(basis->text(), QString("σ from the Poisson likelihood"));
        const double likelihoodArea = Readout(TTOFReadout::FitArea).split(" ± ")[0].toDouble();
        QVERIFY(std::abs(likelihoodArea - area) < areaError);
        QVERIFY(listed.Messages.empty());
        Window.reset();
        QCOMPARE(TMemIniFile(IniFile).ReadString("WTOF", "FitMethod", ""),
                 std::string("PoissonLikelihood"));
        Chart = std::make_unique<TTOFChart>();
        Open();
        QCOMPARE(Window->findChild<QComboBox*>("FitMethod")->currentText(),
                 QString("Poisson likelihood"));
    }

    // Three ions fitted on the mass scale and named: the calibration through them shows each
    // at its mass, with the residuals, and comes back with the window.
    void MassCalibrationFromThreeFittedPeaks() {
        TScopedDialogs dialogs;
        Window->resize(1100, 900); // room for the calibration page
        Window->Chart().PlotISeries(IonSpectrum(), 0, 1e-3);
        QTest::mouseClick(MassButton(*Window), Qt::LeftButton);
        CheckBox(*Window, "ManuZoom")->click();
        ApplyZoom(*Window, {"15", "45", "0", "2200"});
        Window->Pages()->setCurrentIndex(1);
        NextTurn();
        SaveScreenshot(*Window, "tof-calibration-before.png");
        auto* mass = Window->findChild<QLineEdit*>("CalibrationMass");
        auto* table = Window->findChild<QTableWidget*>("CalibrationPeaks");
        // The one-point scale (14 us for mass 40) shows water at 18.5 and nitrogen at 28.3.
        const struct {
            const char *Mass, *From, *To, *FWHM;
        } ions[] = {{"18", "18.3", "18.7", "0.05"},
                    {"28", "28.0", "28.6", "0.06"},
                    {"40", "39.8", "40.2", "0.07"}};
        for (const auto& ion : ions) {
            Type(Field(TTOFField::FitMin), ion.From);
            Type(Field(TTOFField::FitMax), ion.To);
            Type(Field(TTOFField::FitBckgMin), "5");
            Type(Field(TTOFField::FitBckgMax), "10");
            Type(Field(TTOFField::FitFWHM), ion.FWHM);
            QTest::mouseClick(Button(*Window, "BitBtn2"), Qt::LeftButton);
            Type(*mass, ion.Mass);
            QTest::mouseClick(Button(*Window, "AddPeak"), Qt::LeftButton);
        }
        NextTurn();
        QCOMPARE(table->rowCount(), 3);
        QCOMPARE(table->item(1, 0)->text(), QString("28"));
        QCOMPARE(table->item(1, 3)->text(), QString()); // no residual before the fit
        QVERIFY(Field(TTOFField::TOFcal).isEnabled());

        QTest::mouseClick(Button(*Window, "FitCalibration"), Qt::LeftButton);
        NextTurn();
        QVERIFY(dialogs.Shown.empty());
        const TMassCalibration c = *Chart->FittedCalibration();
        QVERIFY(std::abs(c.T0 - IonFlightStart) < 4 * std::sqrt(c.VarT0));
        for (int row = 0; row < 3; ++row) {
            QVERIFY(!table->item(row, 3)->text().isEmpty());
            QVERIFY(std::abs(table->item(row, 4)->text().toDouble()) < 4);
        }
        auto* text = Window->findChild<QLabel*>("CalibrationText");
        const QRegularExpression said(QStringLiteral(
            "^t = t0 \\+ a·√\\(m/q\\), t0 = 0\\.[34][0-9]+ ± 0\\.000[0-9]+ µs, a = 2\\.15[0-9]+ ± "
            "0\\.0000[0-9]+ µs, correlation -0\\.[0-9]+, χ²/dof [0-9.]+$"));
        QVERIFY2(said.match(text->text()).hasMatch(), qPrintable(text->text()));
        QVERIFY(!Field(TTOFField::TOFcal).isEnabled());
        // Water and nitrogen where they belong; the axis keeps the same part of the spectrum.
        const auto shownAt = [&](double Mass) {
            return Chart->ToDisplayX(IonFlightStart + IonFlightPerRootMass * std::sqrt(Mass));
        };
        QVERIFY(std::abs(shownAt(18) - 18) < 0.01);
        QVERIFY(std::abs(shownAt(28) - 28) < 0.01);
        QVERIFY(std::abs(Window->AxisRanges().X.Min - 15) > 0.05); // carried to the new scale
        SaveScreenshot(*Window, "tof-calibration-after.png");

        // Kept with the window, and given up on request.
        Window.reset();
        Chart = std::make_unique<TTOFChart>();
        Open();
        QVERIFY(Chart->FittedCalibration().has_value());
        QCOMPARE(Chart->CalibrationPeaks().size(), size_t(3));
        QTest::mouseClick(Button(*Window, "OnePointScale"), Qt::LeftButton);
        NextTurn();
        QVERIFY(!Chart->FittedCalibration());
        QVERIFY(Field(TTOFField::TOFcal).isEnabled());
        table = Window->findChild<QTableWidget*>("CalibrationPeaks");
        table->setCurrentCell(0, 0);
        QTest::mouseClick(Button(*Window, "RemovePeak"), Qt::LeftButton);
        NextTurn();
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(table->item(0, 0)->text(), QString("28"));
    }

    void ManualZoomSetsTheAxesFromItsFields() {
        TScopedErrorHandler errors;
        Window->Chart().PlotISeries({1, 2, 3, 4, 5}, 0, 7);
        NextTurn();
        QCheckBox* manu = CheckBox(*Window, "ManuZoom");
        QVERIFY(!Window->ZoomEdit(0)->isVisible());
        manu->click();
        QVERIFY(Window->ZoomEdit(0)->isVisible());
        QCOMPARE(Window->ZoomEdit(0)->text(), QString("0.0"));
        QCOMPARE(Window->ZoomEdit(1)->text(), QString("28.0"));
        const char* texts[] = {"5", "25.5", "-1", "4"};
        for (int i = 0; i < 4; ++i) Type(*Window->ZoomEdit(i), texts[i]);
        QTest::mouseClick(Button(*Window, "BitBtn8"), Qt::LeftButton);
        QCOMPARE(Window->AxisRanges(), (TAxisRanges{{5, 25.5}, {-1, 4}}));
        SaveScreenshot(*Window, "tof-manual-zoom.png");
        // New data leave the chosen axes alone.
        Window->Chart().PlotISeries({1, 2, 3, 4, 50}, 0, 7);
        NextTurn();
        QCOMPARE(Window->AxisRanges(), (TAxisRanges{{5, 25.5}, {-1, 4}}));
        Type(*Window->ZoomEdit(3), "four");
        QTest::mouseClick(Button(*Window, "BitBtn8"), Qt::LeftButton);
        QCOMPARE(errors.Errors.size(), size_t(1));
        QCOMPARE(Window->AxisRanges(), (TAxisRanges{{5, 25.5}, {-1, 4}}));
        manu->click();
        QCOMPARE(Window->AxisRanges().X, (TValueRange{0, 28}));
    }

    // After a new sort the fit of the old spectrum and its numbers are gone, and the y axis
    // follows the new spectrum instead of the old curve.
    void ANewSpectrumClearsTheFitOfTheOldOne() {
        TScopedMessageList listed;
        const std::array<double, 3> peak{1000, 0.05, 15};
        TTOF counts;
        for (int k = 0; k <= 200; ++k) counts.push_back(Gaussian(14 + k * 0.01, peak) * 0.01 + 5);
        Window->Chart().PlotISeries(counts, 13.995, 0.01);
        const std::pair<TTOFField, const char*> fields[] = {{TTOFField::FitBckgMin, "14.0"},
                                                            {TTOFField::FitBckgMax, "14.2"},
                                                            {TTOFField::FitMin, "14.8"},
                                                            {TTOFField::FitMax, "15.2"},
                                                            {TTOFField::FitFWHM, "0.1"}};
        for (const auto& [field, text] : fields) Type(Field(field), text);
        QTest::mouseClick(Button(*Window, "BitBtn2"), Qt::LeftButton);
        NextTurn();
        QCOMPARE(Window->DrawnSeries(TTOFChart::FitSeriesIndex)->count(), 41);
        QVERIFY(Readout(TTOFReadout::FitCenter).startsWith("15.000 ± "));

        Window->Chart().PlotISeries(TTOF(201, 2.0), 14, 0.01);
        NextTurn();
        QCOMPARE(Window->DrawnSeries(TTOFChart::FitSeriesIndex)->count(), 0);
        for (TTOFReadout r :
             {TTOFReadout::Background, TTOFReadout::DataArea, TTOFReadout::DataCenter,
              TTOFReadout::FitArea, TTOFReadout::FitCenter, TTOFReadout::FitFWHM})
            QCOMPARE(Readout(r), QString());
        QVERIFY2(Window->AxisRanges().Y.Max < 3,
                 qPrintable(QString::number(Window->AxisRanges().Y.Max)));
    }

    // Manual axes typed in us, then the mass scale: the same part of the spectrum, in masses.
    void ManualAxesInMicrosecondsBecomeMasses() {
        Window->Chart().PlotISeries(DemoSpectrum(), 0, 1e-3);
        NextTurn();
        CheckBox(*Window, "ManuZoom")->click();
        ApplyZoom(*Window, {"13.9", "14.1", "0", "10000"});
        NextTurn();
        const int peakPoints = PointsInView(*Window, 0);
        QVERIFY(peakPoints > 200);

        QTest::mouseClick(MassButton(*Window), Qt::LeftButton);
        NextTurn();
        // 40 (t / 14 us)^2 of 13.9 and 14.1 us.
        QVERIFY(std::abs(Window->AxisRanges().X.Min - 39.4306) < 1e-3);
        QVERIFY(std::abs(Window->AxisRanges().X.Max - 40.5735) < 1e-3);
        QCOMPARE(Window->AxisRanges().Y, (TValueRange{0, 10000}));
        QCOMPARE(ZoomTexts(*Window), (QStringList{"39.4", "40.6", "0.0", "10000.0"}));
        QCOMPARE(PointsInView(*Window, 0), peakPoints);
        SaveScreenshot(*Window, "test-tof-manual-zoom-mass.png");
        // A new calibration moves the limits with the peak.
        Type(Field(TTOFField::Masscal), "80");
        NextTurn();
        QVERIFY(std::abs(Window->AxisRanges().X.Min - 2 * 39.4306) < 2e-3);
        QCOMPARE(PointsInView(*Window, 0), peakPoints);
        Type(Field(TTOFField::Masscal), "40");
        QTest::mouseClick(MassButton(*Window), Qt::LeftButton);
        NextTurn();
        QVERIFY(std::abs(Window->AxisRanges().X.Min - 13.9) < 1e-9);
        QVERIFY(std::abs(Window->AxisRanges().X.Max - 14.1) < 1e-9);
    }

    // Manual axes of the spectrum, then an image projection: the projection's own axes, not
    // limits of another unit.
    void AProjectionGetsAxesOfItsOwn() {
        TFakeImageSizeStore size(100);
        TTOFWindowHost host(*Window);
        Window->Chart().PlotISeries(DemoSpectrum(), 0, 1e-3);
        NextTurn();
        CheckBox(*Window, "ManuZoom")->click();
        ApplyZoom(*Window, {"13.9", "14.1", "0", "10000"});
        NextTurn();
        // The image window's projection of the whole of a 100 x 100 image, 1 count a pixel.
        const TImageData image(100 * 100, 1.0);
        const TImageROIAll all;
        ShowROIProjection(ScriptHost(), image, &all);
        NextTurn();
        QCOMPARE(Window->AxisRanges().X, (TValueRange{0, 99}));
        QCOMPARE(Window->AxisRanges().Y, (TValueRange{0, 105}));
        QCOMPARE(ZoomTexts(*Window), (QStringList{"0.0", "99.0", "0.0", "105.0"}));
        QCOMPARE(PointsInView(*Window, 2), 100);
        SaveScreenshot(*Window, "test-tof-projection.png");
        // Limits applied to the projection hold for the next projection...
        ApplyZoom(*Window, {"10", "20", "0", "200"});
        ShowROIProjection(ScriptHost(), image, &all);
        NextTurn();
        QCOMPARE(Window->AxisRanges().X, (TValueRange{0, 99}));
        // ... back in TOF mode the spectrum is shown whole again.
        ApplyZoom(*Window, {"10", "20", "0", "200"});
        QTest::mouseClick(Button(*Window, "BitBtn6"), Qt::LeftButton);
        NextTurn();
        QCOMPARE(Window->AxisRanges().X.Min, 0.0);
        QVERIFY(std::abs(Window->AxisRanges().X.Max - 19.999) < 1e-9);
    }

    // The mass scale belongs to the TOF spectrum: in 2D-plot mode its button is up and cannot
    // be pressed, and comes back pressed with the spectrum.
    void MassScaleButtonIsUpIn2DPlotMode() {
        Window->Chart().PlotISeries({1, 2, 3, 4, 5}, 0, 7);
        QToolButton* mass = MassButton(*Window);
        QTest::mouseClick(mass, Qt::LeftButton);
        NextTurn();
        QVERIFY(mass->isChecked());
        const int index = Window->Chart().GetNewSeries("scan");
        Window->Chart().SetTOFMode(false);
        Window->Chart().AddXY(index, 1, 1);
        NextTurn();
        QVERIFY(!mass->isChecked());
        QVERIFY(!mass->isEnabled());
        QTest::mouseClick(mass, Qt::LeftButton);
        NextTurn();
        QVERIFY(Chart->TOFConvert());
        QCOMPARE(Window->DrawnSeries(0)->at(4).x(), 160.0); // still in masses for later
        SaveScreenshot(*Window, "test-tof-2d-mass-button.png");
        QTest::mouseClick(Button(*Window, "BitBtn6"), Qt::LeftButton);
        NextTurn();
        QVERIFY(mass->isChecked());
        QVERIFY(mass->isEnabled());
        QCOMPARE(Window->AxisRanges().X.Max, 160.0);
    }

    // The largest numbers a long measurement gives, in every field and read-out, each whole.
    void EveryTextFitsItsPanel() {
        TScopedMessageList listed;
        TTOF counts = DemoSpectrum();
        for (double& count : counts) count *= 3000; // about 3e10 counts
        Window->Chart().PlotISeries(counts, 0, 1e-3);
        const std::pair<TTOFField, const char*> fields[] = {
            {TTOFField::TOFcal, "14.0625"},     {TTOFField::Masscal, "40.0125"},
            {TTOFField::IntMin, "-1"},          {TTOFField::IntMax, "20"},
            {TTOFField::FitBckgMin, "13.9125"}, {TTOFField::FitBckgMax, "13.9525"},
            {TTOFField::FitMin, "13.9625"},     {TTOFField::FitMax, "14.0375"},
            {TTOFField::FitFWHM, "0.0282"}};
        for (const auto& [field, text] : fields) Type(Field(field), text);
        QTest::mouseClick(Button(*Window, "BitBtn2"), Qt::LeftButton);
        CheckBox(*Window, "ManuZoom")->click();
        NextTurn();
        Window->CursorAt(-12345.6789, 123456789);
        NextTurn();
        for (TTOFReadout r : {TTOFReadout::Integral, TTOFReadout::DataArea, TTOFReadout::FitArea})
            QVERIFY2(Readout(r).size() >= 10, qPrintable(Readout(r)));
        SaveScreenshot(*Window, "test-tof-large-numbers.png");
        const QStringList cut = CutTexts(*Window);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join("; ")));
    }

    void ScriptSeriesSwitchTo2DPlotAndResetDiscardsThem() {
        Window->Chart().PlotISeries({3, 8, 5}, 1, 1);
        const int x = Window->Chart().GetNewSeries("X project");
        Window->Chart().SetTOFMode(false);
        const int y = Window->Chart().GetNewSeries("Y project");
        for (int k = 0; k < 4; ++k) {
            Window->Chart().AddXY(x, k, 100 + k);
            Window->Chart().AddXY(y, k, 200 - k);
        }
        NextTurn();
        QListWidget* list = Window->SeriesList();
        QCOMPARE(list->count(), 4);
        QCOMPARE(list->item(2)->text(), QString("(3) X project"));
        QCOMPARE(list->item(0)->checkState(), Qt::Unchecked);
        QVERIFY(!Window->DrawnSeries(0)->isVisible());
        QVERIFY(Window->DrawnSeries(3)->isVisible());
        auto* group = Window->ChartView()->parentWidget();
        QCOMPARE(static_cast<QGroupBox*>(group)->title(), QString("2D plot"));
        QCOMPARE(Window->AxisRanges().X, (TValueRange{0, 3}));
        // Unchecking a series hides it and its values leave the axes.
        list->item(3)->setCheckState(Qt::Unchecked);
        NextTurn();
        QVERIFY(!Window->DrawnSeries(3)->isVisible());
        QVERIFY(Window->AxisRanges().Y.Max < 150);
        SaveScreenshot(*Window, "tof-2d.png");

        QTest::mouseClick(Button(*Window, "BitBtn6"), Qt::LeftButton);
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->item(0)->checkState(), Qt::Checked);
        QCOMPARE(static_cast<QGroupBox*>(group)->title(), QString("TOF distribution"));
        QVERIFY(Window->DrawnSeries(0)->isVisible());
        QCOMPARE(Window->AxisRanges().Y, (TValueRange{3, 8}));
        // Series made after the reset get places of their own.
        const int again = Window->Chart().GetNewSeries("again");
        QCOMPARE(again, 2);
        Window->Chart().AddXY(again, 1, 1);
        NextTurn();
        QCOMPARE(Window->DrawnSeries(2)->count(), 1);
        QCOMPARE(list->item(2)->text(), QString("(3) again"));
    }

    void SavedTableAndCopiedChart() {
        Window->Chart().PlotISeries({1, 2, 3}, 0, 0.5);
        const int index = Window->Chart().GetNewSeries("five");
        for (int k = 0; k < 5; ++k) Window->Chart().AddXY(index, k, 10.5 + k);
        NextTurn();
        Window->SeriesList()->item(TTOFChart::FitSeriesIndex)->setCheckState(Qt::Unchecked);
        const std::string file = *Dir / "table.txt";
        std::vector<TFileDialogRequest> asked;
        const TFileDialogSeam previous = SetFileDialogSeam([&](const TFileDialogRequest& Request) {
            asked.push_back(Request);
            return QString::fromStdString(file);
        });
        QTest::mouseClick(Button(*Window, "BitBtn4"), Qt::LeftButton);
        SetFileDialogSeam(previous);
        QCOMPARE(asked.size(), size_t(1));
        QVERIFY(asked[0].Kind == TFileDialogRequest::Save);
        QCOMPARE(asked[0].Filter, QString("Text file (*.txt)"));
        // The checked series side by side; the shorter one leaves its cells empty.
        QCOMPARE(QString::fromStdString(ReadWholeFile(file)), QString("(1) TOF\t\t(3) five\r\n"
                                                                      "0.0000\t1\t0.0000\t10.5\r\n"
                                                                      "0.5000\t2\t1.0000\t11.5\r\n"
                                                                      "1.0000\t3\t2.0000\t12.5\r\n"
                                                                      "\t\t3.0000\t13.5\r\n"
                                                                      "\t\t4.0000\t14.5\r\n"));

        QGuiApplication::clipboard()->clear();
        QTest::mouseClick(Button(*Window, "BitBtn5"), Qt::LeftButton);
        const QImage picture = QGuiApplication::clipboard()->image();
        QCOMPARE(picture.size(), Window->ChartView()->size() * Window->devicePixelRatio());
    }

    void KeysAreReadAtCreationAndWrittenAtTheEnd() {
        // The window from init() is closed before the file is written, since it writes its own
        // keys when it ends and would overwrite these.
        Window.reset();
        {
            TMemIniFile ini(IniFile);
            ini.WriteString("WTOF", "TOFcal", "7");
            ini.WriteString("WTOF", "IntMin", "12");
            ini.WriteString("WTOF", "FitFWHM", "0.05");
            ini.WriteString("WMain", "Other", "kept");
            ini.UpdateFile();
        }
        // The new chart carries no calibration over from the first window, so the 7 checked below
        // must come from the file.
        Chart = std::make_unique<TTOFChart>();
        Open();
        QCOMPARE(Field(TTOFField::TOFcal).text(), QString("7"));
        QCOMPARE(Field(TTOFField::IntMin).text(), QString("12"));
        QCOMPARE(Field(TTOFField::FitFWHM).text(), QString("0.05"));
        QCOMPARE(Field(TTOFField::Masscal).text(), QString()); // missing: empty, mass 40
        QCOMPARE(Chart->CalibrationTOF(), 7.0);
        QCOMPARE(Chart->CalibrationMass(), 40.0);
        Type(Field(TTOFField::Masscal), "28");
        Type(Field(TTOFField::IntMax), "13.5");
        // Destroying the window is what writes the keys; the file is read again only after that.
        Window.reset();
        const TMemIniFile ini(IniFile);
        QCOMPARE(ini.ReadString("WTOF", "Masscal", "?"), std::string("28"));
        QCOMPARE(ini.ReadString("WTOF", "IntMax", "?"), std::string("13.5"));
        QCOMPARE(ini.ReadString("WTOF", "TOFcal", "?"), std::string("7"));
        // A field left empty is written as an empty key: the default "?" would come back if the
        // key were missing. The next check shows that other sections of the file survive the
        // writing.
        QCOMPARE(ini.ReadString("WTOF", "FitBckgMin", "?"), std::string());
        QCOMPARE(ini.ReadString("WMain", "Other", "?"), std::string("kept"));
    }

    void ReadOutsSelectTheirWholeTextWhenClicked() {
        Window->Chart().PlotISeries({100, 2000, 30000}, 0, 1);
        Type(Field(TTOFField::IntMin), "0");
        Type(Field(TTOFField::IntMax), "2");
        NextTurn();
        QLineEdit* integral = Window->ReadoutEdit(TTOFReadout::Integral);
        QCOMPARE(integral->text(), QString("32100 ± 179"));
        QTest::mouseClick(integral, Qt::LeftButton, {}, QPoint(4, 4));
        NextTurn();
        QCOMPARE(integral->selectedText(), QString("32100 ± 179"));
    }

    // A rectangle dragged, the wheel, a pan and a double-click set the axes as the manual axis
    // fields would: the fields show them, and applying the fields keeps them.
    void MouseZoomWheelAndPanSetTheLimitsManuZoomShows() {
        Window->Chart().PlotISeries(DemoSpectrum(), 0, 1e-3);
        NextTurn();
        CheckBox(*Window, "ManuZoom")->click();
        NextTurn();
        const QPoint from = PixelOf(*Window, 12, 8000), to = PixelOf(*Window, 15, 2000);
        Drag(*Window, from, to, Qt::LeftButton);
        NextTurn();
        TAxisRanges axes = Window->AxisRanges();
        QPointF pixel(0.02, 15); // a pixel of the whole spectrum's axes, at most
        QVERIFY2(Near(axes.X.Min, 12, pixel.x()) && Near(axes.X.Max, 15, pixel.x()),
                 qPrintable(QString("%1 %2").arg(axes.X.Min).arg(axes.X.Max)));
        QVERIFY2(Near(axes.Y.Min, 2000, pixel.y()) && Near(axes.Y.Max, 8000, pixel.y()),
                 qPrintable(QString("%1 %2").arg(axes.Y.Min).arg(axes.Y.Max)));
        QCOMPARE(ZoomTexts(*Window), ManualZoomOf(*Window));

        // The wheel zooms x about the pointer: the value under it stays there.
        const QPoint at = PixelOf(*Window, 13.5, 5000);
        const QPointF before = ValueAt(*Window, at);
        Wheel(*Window, at, 1);
        NextTurn();
        TAxisRanges wheeled = Window->AxisRanges();
        QVERIFY(Near(wheeled.X.Max - wheeled.X.Min, 0.8 * (axes.X.Max - axes.X.Min), 1e-9));
        QCOMPARE(wheeled.Y, axes.Y);
        QVERIFY(Near(ValueAt(*Window, at).x(), before.x(), PixelSize(*Window).x()));
        QCOMPARE(ZoomTexts(*Window), ManualZoomOf(*Window));
        // With Shift it zooms y, out for a notch back.
        Wheel(*Window, at, -1, Qt::ShiftModifier);
        NextTurn();
        axes = Window->AxisRanges();
        QCOMPARE(axes.X, wheeled.X);
        QVERIFY(Near(axes.Y.Max - axes.Y.Min, (wheeled.Y.Max - wheeled.Y.Min) / 0.8, 1e-6));

        // The middle button, and the left with Ctrl, drag the data along; Ctrl picks nothing.
        for (const auto& [button, modifiers] :
             {std::pair{Qt::MiddleButton, Qt::KeyboardModifiers()},
              std::pair{Qt::LeftButton, Qt::KeyboardModifiers(Qt::ControlModifier)}}) {
            // (In one move: the plot area may shift under the next one as the labels change.)
            const double picked = Chart->PickedMin();
            const TAxisRanges old = Window->AxisRanges();
            const QPoint grab = PixelOf(*Window, 13.5, 5000);
            const QPoint drop = grab + QPoint(80, 40);
            const QPointF shift = ValueAt(*Window, grab) - ValueAt(*Window, drop);
            Drag(*Window, grab, drop, button, modifiers, false);
            NextTurn();
            const TAxisRanges now = Window->AxisRanges();
            QVERIFY(std::abs(shift.x()) > 0.1 && std::abs(shift.y()) > 100);
            QVERIFY2(Near(now.X.Min, old.X.Min + shift.x(), 1e-9) &&
                         Near(now.X.Max, old.X.Max + shift.x(), 1e-9) &&
                         Near(now.Y.Min, old.Y.Min + shift.y(), 1e-6) &&
                         Near(now.Y.Max, old.Y.Max + shift.y(), 1e-6),
                     qPrintable(QString("%1 %2").arg(now.X.Min).arg(now.Y.Min)));
            QCOMPARE(ZoomTexts(*Window), ManualZoomOf(*Window));
            QCOMPARE(Chart->PickedMin(), picked);
        }

        // Applying the fields the mouse left keeps the axes, to their one decimal.
        const TAxisRanges mouse = Window->AxisRanges();
        QTest::mouseClick(Button(*Window, "BitBtn8"), Qt::LeftButton);
        NextTurn();
        QVERIFY(Near(Window->AxisRanges().X.Min, mouse.X.Min, 0.05));
        QVERIFY(Near(Window->AxisRanges().Y.Max, mouse.Y.Max, 0.05));

        // A double-click shows the whole spectrum again, and so do the fields.
        const QPoint middle = Window->ChartView()->chart()->plotArea().center().toPoint();
        const QPoint inView = Window->ChartView()->mapFromScene(middle);
        SendMouse(*Window, QEvent::MouseButtonDblClick, inView, Qt::LeftButton, Qt::LeftButton);
        SendMouse(*Window, QEvent::MouseButtonRelease, inView, Qt::LeftButton, Qt::NoButton);
        NextTurn();
        axes = Window->AxisRanges();
        QCOMPARE(axes.X.Min, 0.0);
        QVERIFY(Near(axes.X.Max, 19.999, 1e-9));
        QVERIFY(axes.Y.Max > 9000 && axes.Y.Max < 10000);
        QCOMPARE(ZoomTexts(*Window), ManualZoomOf(*Window));
        SaveScreenshot(*Window, "tof-mouse-zoom.png");
    }

    // A press and release at one place picks and does not zoom.
    void AClickPicksWithoutZooming() {
        Window->Chart().PlotISeries(DemoSpectrum(), 0, 1e-3);
        NextTurn();
        const TAxisRanges axes = Window->AxisRanges();
        const QPoint at = PixelOf(*Window, 11, 3000);
        SendMouse(*Window, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        SendMouse(*Window, QEvent::MouseButtonRelease, at + QPoint(1, 1), Qt::LeftButton,
                  Qt::NoButton);
        NextTurn();
        QCOMPARE(Window->AxisRanges(), axes);
        QVERIFY(Near(Chart->PickedMin(), 11, 0.05));
    }

    // At 1.6 million counts a peak, the background of some tens and the empty bins: on a
    // logarithmic axis all are in sight; the empty bins drop below it; the choice is kept.
    void LogScaleShowsTheBackgroundAndKeepsZeroBinsOffTheAxis() {
        TTOF counts(20000);
        for (size_t i = 0; i < counts.size(); ++i) counts[i] = i % 7 == 0 ? 0 : 30;
        for (int k = -5; k <= 5; ++k) counts[14000 + k] = 1.6e6 * std::exp(-0.1 * k * k);
        Window->Chart().PlotISeries(counts, 0, 1e-3);
        NextTurn();
        QVERIFY(qobject_cast<QValueAxis*>(Window->YAxis()));
        QTest::mouseClick(Window->LogYBox(), Qt::LeftButton);
        NextTurn();
        auto* log = qobject_cast<QLogValueAxis*>(Window->YAxis());
        QVERIFY(log);
        QVERIFY(log->isVisible());
        QVERIFY(Chart->LogY());
        const TAxisRanges axes = Window->AxisRanges();
        QVERIFY2(axes.Y.Min > 0 && axes.Y.Min < 30 && axes.Y.Max > 1.6e6,
                 qPrintable(QString("%1 %2").arg(axes.Y.Min).arg(axes.Y.Max)));
        // The background stands clear of the bottom (on the linear axis it is 0.002 % of the
        // way up).
        const QRectF plot = Window->ChartView()->chart()->plotArea();
        const QPointF background =
            Window->ChartView()->chart()->mapToPosition(QPointF(5, 30), Window->DrawnSeries(0));
        QVERIFY2(plot.bottom() - background.y() > plot.height() / 5,
                 qPrintable(QString::number(plot.bottom() - background.y())));
        // No drawn point is at zero or below; the empty bins are below the axis' lower end.
        bool below = false;
        for (const QPointF& p : Window->DrawnSeries(0)->points()) {
            QVERIFY(p.y() > 0);
            below = below || p.y() < axes.Y.Min;
        }
        QVERIFY(below);
        // The manual fields show the logarithmic axis; limits at zero are kept off it.
        CheckBox(*Window, "ManuZoom")->click();
        NextTurn();
        QCOMPARE(ZoomTexts(*Window), ManualZoomOf(*Window));
        ApplyZoom(*Window, {"10", "15", "0", "2000000"});
        NextTurn();
        QVERIFY(Window->AxisRanges().Y.Min > 0);
        QCOMPARE(Window->AxisRanges().Y.Max, 2e6);
        SaveScreenshot(*Window, "tof-log-scale.png");

        // Kept in the settings file, and shown so when the window opens again.
        Window.reset();
        QCOMPARE(TMemIniFile(IniFile).ReadString("WTOF", "LogY", "?"), std::string("1"));
        Chart = std::make_unique<TTOFChart>();
        Open();
        Window->Chart().PlotISeries(counts, 0, 1e-3);
        NextTurn();
        QVERIFY(Window->LogYBox()->isChecked());
        QVERIFY(qobject_cast<QLogValueAxis*>(Window->YAxis()));
        // And back to linear: the y axis follows the counts from zero again.
        QTest::mouseClick(Window->LogYBox(), Qt::LeftButton);
        NextTurn();
        QVERIFY(qobject_cast<QValueAxis*>(Window->YAxis()));
        QCOMPARE(Window->AxisRanges().Y.Min, 0.0);
        for (const QPointF& p : Window->DrawnSeries(0)->points())
            QVERIFY(p.y() >= 0 && p.y() != LogFloor(axes.Y));
    }

    // The axes say what they count, the list tells the lines' colours, the ranges of the
    // integration and the fit are shaded, and the calibration of the mass scale is named.
    void TitlesSwatchesShadedRangesAndTheCalibration() {
        Window->Chart().PlotISeries(DemoSpectrum(), 0, 1e-3);
        NextTurn();
        QChart* chart = Window->ChartView()->chart();
        const auto title = [&](Qt::Orientation Orientation) {
            for (QAbstractAxis* axis : chart->axes(Orientation))
                if (axis->isVisible()) return axis->titleText();
            return QString();
        };
        QCOMPARE(title(Qt::Horizontal), QString("TOF (µs)"));
        QCOMPARE(title(Qt::Vertical), QString("Counts"));
        QCOMPARE(chart->title(), QString());
        QTest::mouseClick(MassButton(*Window), Qt::LeftButton);
        NextTurn();
        QCOMPARE(title(Qt::Horizontal), QString("m/z (u)"));
        QCOMPARE(chart->title(), QString("m/z from One point: 14 µs for mass 40"));
        QTest::mouseClick(MassButton(*Window), Qt::LeftButton);
        NextTurn();

        // Shading: a pixel above the spectrum inside the integration range is tinted, one
        // outside is the plot's white.
        Type(Field(TTOFField::IntMin), "4");
        Type(Field(TTOFField::IntMax), "6");
        Type(Field(TTOFField::FitMin), "16");
        Type(Field(TTOFField::FitMax), "18");
        NextTurn();
        const QImage picture = Window->ChartView()->grab().toImage();
        const qreal ratio = picture.devicePixelRatio();
        const auto colourAt = [&](double X) {
            const QPoint at = PixelOf(*Window, X, 8700);
            return picture.pixelColor(at * ratio);
        };
        // (between the grid lines)
        const QColor inside = colourAt(4.7), fit = colourAt(16.7), outside = colourAt(9.3);
        QCOMPARE(outside, QColor(Qt::white));
        QVERIFY2(inside != outside && inside.green() > inside.red(), qPrintable(inside.name()));
        QVERIFY2(fit != outside && fit.red() > fit.green(), qPrintable(fit.name()));

        // 2D plot: the series' names on y, each line's colour beside it in the list.
        const int a = Window->Chart().GetNewSeries("X project");
        const int b = Window->Chart().GetNewSeries("Y project");
        Window->Chart().AddXY(a, 1, 2);
        Window->Chart().AddXY(b, 1, 3);
        Window->Chart().SetTOFMode(false);
        NextTurn();
        QCOMPARE(title(Qt::Vertical), QString("X project, Y project"));
        QCOMPARE(title(Qt::Horizontal), QString());
        for (int i : {0, 1, a, b}) {
            const QImage swatch = Window->SeriesList()->item(i)->icon().pixmap(12, 12).toImage();
            QCOMPARE(swatch.pixelColor(6, 6), Window->DrawnSeries(i)->pen().color());
        }
        QVERIFY(Window->DrawnSeries(a)->pen().color() != Window->DrawnSeries(b)->pen().color());
    }

    // "Save picture…": PNG, SVG and PDF at the size asked for, with the axes as the window
    // shows them; the peak stands where the spectrum has it, the titles are in the picture.
    void SavePictureWritesTheChartAsShown() {
        TTOF counts(20000, 30);
        for (int k = -3; k <= 3; ++k) counts[14000 + k] = 9000 * std::exp(-0.3 * k * k);
        Window->Chart().PlotISeries(counts, 0, 1e-3);
        NextTurn();
        // The x axis from 10 to 20 us: the peak at 14 is 40 % of the way.
        CheckBox(*Window, "ManuZoom")->click();
        ApplyZoom(*Window, {"10", "20", "0", "10000"});
        NextTurn();
        const QString png = QString::fromStdString(*Dir / "chart.png");
        const QString svg = QString::fromStdString(*Dir / "chart.svg");
        const QString pdf = QString::fromStdString(*Dir / "chart.pdf");
        std::vector<QString> files = {png, svg, pdf};
        std::vector<TFileDialogRequest> asked;
        size_t next = 0;
        const TFileDialogSeam files_ = SetFileDialogSeam([&](const TFileDialogRequest& Request) {
            asked.push_back(Request);
            return files[next++];
        });
        const TTextDialogSeam sizes = SetTextDialogSeam(
            [](const TTextDialogRequest&) { return std::optional<QString>("1000 x 600"); });
        for (size_t i = 0; i < files.size(); ++i)
            QTest::mouseClick(Button(*Window, "SavePicture"), Qt::LeftButton);
        SetFileDialogSeam(files_);
        SetTextDialogSeam(sizes);
        QCOMPARE(asked.size(), 3u);
        QCOMPARE(asked[0].Title, QString("Save picture"));

        QImage drawn(1000, 600, QImage::Format_ARGB32);
        drawn.fill(Qt::white);
        {
            QSvgRenderer renderer(svg);
            QVERIFY(renderer.isValid());
            QPainter painter(&drawn);
            renderer.render(&painter);
        }
        QFile document(pdf);
        QVERIFY(document.open(QIODevice::ReadOnly));
        QVERIFY(document.readAll().startsWith("%PDF-"));
        for (const QImage& picture : {QImage(png), drawn}) {
            QCOMPARE(picture.size(), QSize(1000, 600));
            // The histogram's line: its ends are the plot's edges, its top the peak.
            int left = -1, right = -1, top = 1 << 30, topColumn = -1;
            for (int x = 0; x < picture.width(); ++x)
                for (int y = picture.height() / 10; y < picture.height(); ++y) {
                    const QColor c = picture.pixelColor(x, y);
                    if (c.blue() - c.red() < 40 || c.green() > c.blue()) continue;
                    if (left < 0) left = x;
                    right = x;
                    if (y < top) top = y, topColumn = x;
                }
            QVERIFY(right - left > picture.width() / 2);
            const double x = double(topColumn - left) / (right - left);
            QVERIFY2(std::abs(x - 0.4) < 0.01, qPrintable(QString::number(x)));
        }
        QFile text(svg);
        QVERIFY(text.open(QIODevice::ReadOnly));
        const QString content = QString::fromUtf8(text.readAll());
        QVERIFY(content.contains(">TOF (µs)</text>"));
        QVERIFY(content.contains(">Counts</text>"));
        if (!ScreenshotFolder().isEmpty()) {
            QDir().mkpath(ScreenshotFolder());
            QFile::copy(png, ScreenshotFile("tof-saved-picture.png"));
            // The demo spectrum on the mass scale with its ranges, as a paper would show it.
            Window->Chart().PlotISeries(DemoSpectrum(), 0, 1e-3);
            Type(Field(TTOFField::IntMin), "38");
            Type(Field(TTOFField::IntMax), "42");
            Type(Field(TTOFField::FitMin), "39.6");
            Type(Field(TTOFField::FitMax), "40.4");
            QTest::mouseClick(MassButton(*Window), Qt::LeftButton);
            CheckBox(*Window, "ManuZoom")->click();
            NextTurn();
            Window->SavePicture(ScreenshotFile("tof-saved-mass.png").toStdString(), 1600, 1000);
            Window->SetLogY(true);
            NextTurn();
            Window->SavePicture(ScreenshotFile("tof-saved-log.png").toStdString(), 1200, 750);
        }
    }

    // The screenshot of the mass scale with a fitted peak, as a user sees it after a load.
    void DemoScreenshots() {
        if (ScreenshotFolder().isEmpty()) QSKIP("no screenshots asked for");
        Window->Chart().PlotISeries(DemoSpectrum(), 0, 1e-3);
        Type(Field(TTOFField::TOFcal), "14");
        Type(Field(TTOFField::Masscal), "40");
        Type(Field(TTOFField::IntMin), "38");
        Type(Field(TTOFField::IntMax), "42");
        Type(Field(TTOFField::FitMin), "39.6");
        Type(Field(TTOFField::FitMax), "40.4");
        Type(Field(TTOFField::FitBckgMin), "36");
        Type(Field(TTOFField::FitBckgMax), "37");
        Type(Field(TTOFField::FitFWHM), "0.1");
        QTest::mouseClick(MassButton(*Window), Qt::LeftButton);
        QTest::mouseClick(Button(*Window, "BitBtn2"), Qt::LeftButton);
        NextTurn();
        MoveOver(*Window, PixelOf(*Window, 28, 2000));
        SaveScreenshot(*Window, "tof-mass-fit.png");
    }
};

// Each private slot apart from init() and cleanup() runs as a test of its own, with those two
// called around it.
QTEST_MAIN(TOFWindowTest)
#include "TOFWindowTest.moc"

// The TOF window's axes through every change that moves them: a script series over a shown
// spectrum, a far point after small counts, mode switches, the manual axes, the mass scale,
// the reset and a new spectrum. Each axis lays out one label per tick; an interval meant for
// a small range applied while the axis still spans a large one means millions of labels, so
// every state an axis passes through is counted, not only the last one.

#include "ui/analysis/WTOF.h"

#include <QCheckBox>
#include <QGraphicsTextItem>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QToolButton>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLogValueAxis>
#include <QtCharts/QValueAxis>
#include <QtTest>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace {

constexpr double Unbounded = std::numeric_limits<double>::infinity();

// The ticks the chart lays out for the axis as it stands, counted the way the chart counts
// them: from the first step of the anchor at or above the minimum, one per interval up to
// the maximum. An interval that cannot move a value on is an endless row of ticks.
double TicksOf(const QValueAxis& Axis) {
    if (Axis.tickType() == QValueAxis::TicksFixed) return Axis.tickCount();
    const double min = Axis.min(), max = Axis.max(), interval = Axis.tickInterval();
    if (!(interval > 0) || !std::isfinite(min) || !std::isfinite(max)) return Unbounded;
    if (max < min) return 0;
    const double anchor = Axis.tickAnchor();
    const double first = anchor - std::floor((anchor - min) / interval) * interval;
    if (!std::isfinite(first) || first + interval == first) return Unbounded;
    return std::floor((max - first) / interval) + 1;
}

// The most ticks each axis of the window had at any moment while it watched.
class TTickWatch {
public:
    explicit TTickWatch(TForm8& Window) {
        const QList<QAbstractAxis*> axes = Window.ChartView()->chart()->axes();
        for (QAbstractAxis* axis : axes) {
            // The logarithmic y axis has a tick per decade, whatever the range.
            if (qobject_cast<QLogValueAxis*>(axis)) continue;
            auto* value = qobject_cast<QValueAxis*>(axis);
            QVERIFY(value);
            FAxes.push_back(value);
            FMost.push_back(TicksOf(*value));
            const size_t at = FMost.size() - 1;
            const auto count = [this, value, at] {
                FMost[at] = std::max(FMost[at], TicksOf(*value));
            };
            FConnections << QObject::connect(value, &QValueAxis::rangeChanged, count)
                         << QObject::connect(value, &QValueAxis::tickIntervalChanged, count)
                         << QObject::connect(value, &QValueAxis::tickAnchorChanged, count)
                         << QObject::connect(value, &QValueAxis::tickTypeChanged, count)
                         << QObject::connect(value, &QValueAxis::tickCountChanged, count);
        }
    }
    ~TTickWatch() {
        for (const QMetaObject::Connection& c : FConnections) QObject::disconnect(c);
    }
    // The axis' orientation and its largest tick count, for the failure text.
    QString Report() const {
        QString text;
        for (size_t i = 0; i < FAxes.size(); ++i)
            text += QString("%1 axis: %2 ticks at most, now %3 to %4 by %5; ")
                        .arg(FAxes[i]->orientation() == Qt::Horizontal ? "x" : "y")
                        .arg(FMost[i])
                        .arg(FAxes[i]->min())
                        .arg(FAxes[i]->max())
                        .arg(FAxes[i]->tickInterval());
        return text;
    }
    double Most() const { return *std::max_element(FMost.begin(), FMost.end()); }
    void Restart() {
        for (size_t i = 0; i < FAxes.size(); ++i) FMost[i] = TicksOf(*FAxes[i]);
    }

private:
    std::vector<QValueAxis*> FAxes;
    std::vector<double> FMost;
    QList<QMetaObject::Connection> FConnections;
};

// A spectrum as a load of many events leaves it: 20,000 bins of 1 ns, a tall peak at 14 us.
TTOF TallSpectrum(double Height) {
    TTOF counts(20000);
    for (size_t i = 0; i < counts.size(); ++i) {
        const double t = static_cast<double>(i) * 1e-3;
        counts[i] = std::floor(20 + Height * std::exp(-0.5 * std::pow((t - 14) / 0.012, 2)));
    }
    return counts;
}

// The axis labels the chart shows: texts drawn left of its plot area (the y axis) or below it
// (the x axis).
struct TShownLabels {
    QStringList X, Y;
};
TShownLabels ShownLabels(TForm8& Window) {
    QChart* chart = Window.ChartView()->chart();
    const QRectF plot = chart->plotArea();
    QStringList titles;
    for (QAbstractAxis* axis : chart->axes()) titles << axis->titleText();
    TShownLabels shown;
    std::function<void(QGraphicsItem*)> visit = [&](QGraphicsItem* Item) {
        for (QGraphicsItem* child : Item->childItems()) {
            visit(child);
            auto* text = dynamic_cast<QGraphicsTextItem*>(child);
            if (!text || !text->isVisible() || text->toPlainText().isEmpty() ||
                titles.contains(text->toPlainText()))
                continue;
            const QRectF at = text->mapRectToItem(chart, text->boundingRect());
            if (at.right() <= plot.left() + 1)
                shown.Y << text->toPlainText();
            else if (at.top() >= plot.bottom() - 1)
                shown.X << text->toPlainText();
        }
    };
    visit(chart);
    return shown;
}

void NextTurn() {
    QCoreApplication::processEvents();
}

QPushButton* Button(QWidget& Window, const char* Name) {
    return Window.findChild<QPushButton*>(QString::fromLatin1(Name));
}

QCheckBox* ManuZoom(QWidget& Window) {
    for (QCheckBox* box : Window.findChildren<QCheckBox*>())
        if (box->text() == QStringLiteral("ManuZoom")) return box;
    return nullptr;
}

void ApplyZoom(TForm8& Window, const std::array<const char*, 4>& Texts) {
    if (!ManuZoom(Window)->isChecked()) ManuZoom(Window)->click();
    for (int i = 0; i < 4; ++i) Window.ZoomEdit(i)->setText(QString::fromLatin1(Texts[i]));
    QTest::mouseClick(Button(Window, "BitBtn8"), Qt::LeftButton);
}

// What a script does: NEWSERIES and its points, the window drawing between the lines.
void ScriptSeries(TForm8& Window, const std::vector<std::pair<double, double>>& Points) {
    const int index = Window.Chart().GetNewSeries("a");
    Window.Chart().SetTOFMode(false);
    NextTurn();
    for (const auto& [x, y] : Points) {
        Window.Chart().AddXY(index, x, y);
        NextTurn();
    }
}

} // namespace

class TOFAxesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TTOFChart> Chart;
    std::unique_ptr<TForm8> Window;

private slots:
    void init() {
        Chart = std::make_unique<TTOFChart>();
        Window = std::make_unique<TForm8>(nullptr, *Chart, "");
        Window->resize(1100, 680);
        Window->show();
        QVERIFY(QTest::qWaitForWindowExposed(Window.get()));
    }
    void cleanup() {
        Window.reset();
        Chart.reset();
    }

    void TicksStayFewThroughEveryChange_data() {
        QTest::addColumn<int>("Case");
        const char* names[] = {"script series over a spectrum",
                               "a far point after small counts",
                               "script series over a spectrum of many events",
                               "back to TOF mode",
                               "manual axes narrow and wide",
                               "mass scale on and off",
                               "reset after a script series",
                               "a new spectrum after a script series",
                               "points far from zero, close together",
                               "the largest numbers there are"};
        for (int i = 0; i < int(std::size(names)); ++i) QTest::newRow(names[i]) << i;
    }
    void TicksStayFewThroughEveryChange() {
        QFETCH(int, Case);
        // The window starts with a spectrum shown, as after a load.
        Window->Chart().PlotISeries(TallSpectrum(9000), 0, 1e-3);
        NextTurn();
        TTickWatch watch(*Window);
        switch (Case) {
        case 0:
            ScriptSeries(*Window, {{1, 1}});
            break;
        case 1:
            ScriptSeries(*Window, {{1, 3}, {2, 3}, {3, 3}, {4, 1e7}});
            break;
        case 2:
            Window->Chart().PlotISeries(TallSpectrum(1e6), 0, 1e-3);
            NextTurn();
            ScriptSeries(*Window, {{1, 1}});
            break;
        case 3:
            ScriptSeries(*Window, {{1, 1}});
            Window->Chart().SetTOFMode(true);
            NextTurn();
            break;
        case 4:
            ApplyZoom(*Window, {"13.99", "14.01", "0", "0.5"});
            NextTurn();
            ApplyZoom(*Window, {"-100000", "100000", "-1e7", "1e7"});
            NextTurn();
            ApplyZoom(*Window, {"13.99", "14.01", "0", "0.5"});
            NextTurn();
            ManuZoom(*Window)->click();
            NextTurn();
            break;
        case 5:
            // A calibration that makes every mass tiny, then the usual one.
            Window->Chart().SetField(TTOFField::TOFcal, "10000");
            Window->Chart().SetTOFConvert(true);
            NextTurn();
            Window->Chart().SetField(TTOFField::TOFcal, "14");
            NextTurn();
            Window->Chart().SetTOFConvert(false);
            NextTurn();
            break;
        case 6:
            ScriptSeries(*Window, {{1, 1}});
            QTest::mouseClick(Button(*Window, "BitBtn6"), Qt::LeftButton);
            NextTurn();
            break;
        case 7:
            ScriptSeries(*Window, {{1, 1}});
            Window->Chart().SetTOFMode(true);
            Window->Chart().PlotISeries(TallSpectrum(1e6), 0, 1e-3);
            NextTurn();
            break;
        case 8:
            ScriptSeries(*Window, {{1e17, 1}, {1e17 + 16, 1e15}, {1e17 + 32, 1e15 + 1}});
            break;
        case 9:
            ScriptSeries(*Window, {{-1.7e308, -1.7e308}, {1.7e308, 1.7e308}});
            break;
        }
        NextTurn();
        QVERIFY2(watch.Most() <= 50, qPrintable(watch.Report()));
        // Both axes still name their ticks, and each tick its own value.
        const TShownLabels labels = ShownLabels(*Window);
        for (const QStringList& axis : {labels.X, labels.Y}) {
            QVERIFY2(axis.size() >= 2, qPrintable(axis.join(' ')));
            QCOMPARE(QSet<QString>(axis.begin(), axis.end()).size(), axis.size());
        }
    }
};

QTEST_MAIN(TOFAxesTest)
#include "TOFAxesTest.moc"

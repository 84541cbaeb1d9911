// The windows listen to the models they show: a change made to a model alone, as a script
// makes it through a host that calls no window, shows in the window at its next turn.

#include "core/tests/ServiceFakes.h"
#include "core/tests/TestSupport.h"
#include "ui/analysis/UImageView.h"
#include "ui/analysis/UParamsListing.h"
#include "ui/analysis/UScanParameters.h"
#include "ui/analysis/UTOFChart.h"
#include "ui/analysis/WImage.h"
#include "ui/analysis/WLoadedParams.h"
#include "ui/analysis/WScan.h"
#include "ui/analysis/WTOF.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QtCharts/QLineSeries>
#include <QtTest>
#include <memory>

namespace {

void Show(QWidget& Window) {
    Window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Window));
}

void NextTurn() {
    QCoreApplication::processEvents();
}

} // namespace

class ModelObserversTest : public QObject {
    Q_OBJECT

    TTempDir Dir;

private slots:
    void theTOFWindowShowsWhatIsDoneToItsChart() {
        TTOFChart chart;
        TForm8 window(nullptr, chart, "");
        window.resize(1100, 680);
        Show(window);
        NextTurn();

        chart.SetField(TTOFField::IntMin, "0");
        chart.SetField(TTOFField::IntMax, "100");
        chart.PlotISeries({1, 2, 3, 4, 5}, 0, 7);
        NextTurn();
        QCOMPARE(window.DrawnSeries(0)->count(), 5);
        QCOMPARE(window.FieldEdit(TTOFField::IntMin)->text(), QStringLiteral("0"));
        QVERIFY(window.ReadoutEdit(TTOFReadout::Integral)->text().startsWith("15"));
        QCOMPARE(window.AxisRanges().X, (TValueRange{0, 28}));

        // The mass scale switched on the chart: the button shows it, the axis follows.
        auto* mass = window.findChild<QToolButton*>(QStringLiteral("SpeedButton1"));
        chart.SetTOFConvert(true);
        NextTurn();
        QVERIFY(mass->isChecked());
        QCOMPARE(window.AxisRanges().X.Max, 40 * (28.0 / 14) * (28.0 / 14));

        // A script's 2D plot, point by point.
        chart.SetTOFMode(false);
        const int series = chart.GetNewSeries("scan");
        for (int i = 0; i < 10; ++i) chart.AddXY(series, i, i * i);
        NextTurn();
        QVERIFY(!mass->isEnabled());
        QCOMPARE(window.DrawnSeries(series)->count(), 10);
        QCOMPARE(window.AxisRanges().X, (TValueRange{0, 9}));
    }

    void theImageWindowShowsAnImageAssignedToItsView() {
        const TFakeImageSizeStore size(20);
        TImageViewModel view(20);
        TForm7 window(nullptr, 1, Dir / "Vesquin.ini", &view);
        Show(window);
        auto* max = window.findChild<QLineEdit*>(QStringLiteral("Edit1"));
        auto* sum = window.findChild<QLineEdit*>(QStringLiteral("Edit2"));
        QCOMPARE(max->text(), QStringLiteral("0.0"));

        TImageData image(20 * 20, 1.0);
        image[0] = 7;
        view.AssignImage(image);
        QCOMPARE(max->text(), QStringLiteral("7.0"));
        QCOMPARE(sum->text(), QStringLiteral("406.0"));

        // A region typed into the view shows in its fields and numbers.
        view.SelectROIKind(TROIKind::Circle);
        view.TypeROIParameter(TROIParameter::Radius, "0.25");
        auto* area = window.findChild<QLineEdit*>(QStringLiteral("Edit3"));
        QCOMPARE(area->text(), QString::fromStdString(view.ROIAreaText()));
        QVERIFY(area->text() != QStringLiteral("0"));
    }

    void theScanWindowShowsFieldsSetOnItsModel() {
        TScanParameters scan;
        TForm18 window(nullptr, &scan);
        Show(window);
        scan.ChoosePreset(2);
        QCOMPARE(window.FieldEdit(TScanField::Start)->text(), QStringLiteral("21.54"));
        scan.SetField(TScanField::Out, "Kr.txt");
        QCOMPARE(window.FieldEdit(TScanField::Out)->text(), QStringLiteral("Kr.txt"));
    }

    void theLoadedParametersWindowShowsWhatItsModelWasFilledWith() {
        TLoadedParams params;
        TForm17 window(nullptr, nullptr, &params);
        Show(window);
        QVERIFY(window.Listing()->toPlainText().isEmpty());
        TResultsList results;
        results.Identifier = 4711;
        params.FillParams(results);
        QVERIFY(window.Listing()->toPlainText().contains(QStringLiteral("4711")));
    }
};

QTEST_MAIN(ModelObserversTest)
#include "ModelObserversTest.moc"

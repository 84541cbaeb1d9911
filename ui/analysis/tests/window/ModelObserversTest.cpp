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

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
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

    // A field being typed in hands its text to the model when the window closes on it; a
    // window with a model of its own has let go of that model by then.
    void anImageWindowGoingWhileAFieldIsTypedInLeavesItsModelAlone() {
        const TFakeImageSizeStore size(20);
        auto window = std::make_unique<TForm7>(nullptr, 1, Dir / "Vesquin.ini");
        Show(*window);
        QApplication::setActiveWindow(window.get());
        window->findChild<QTabWidget*>(QStringLiteral("PageControl1"))
            ->setCurrentIndex(static_cast<int>(TROIKind::Ring));
        auto* field = window->findChild<QLineEdit*>(QStringLiteral("Ring.Outer R"));
        QVERIFY(field);
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, QStringLiteral("0.3"));
        window.reset();
        QVERIFY(!QApplication::focusWidget());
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

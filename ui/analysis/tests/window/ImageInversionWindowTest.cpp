// Inverting in the image window as a scientist does: a velocity-map image shown, the field
// preset chosen, "Invert" clicked; the inverted image appears beside the raw one, and the TOF
// window shows the photoelectron spectrum and the anisotropy per energy bin with error bars.

#include "backend/UIniFile.h"
#include "core/UPhotoelectronSpectrum.h"
#include "core/tests/ForwardProjection.h"
#include "core/tests/ServiceFakes.h"
#include "core/tests/TestSupport.h"
#include "script/tests/FakeScriptHost.h"
#include "ui/analysis/WImage.h"
#include "ui/analysis/WTOF.h"
#include "ui/common/tests/Screenshots.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtTest>
#include <cmath>
#include <memory>
#include <random>

namespace {

constexpr int N = 400;
constexpr double Pixels = N - 1;
const TDoublePoint TrueCentre{199.5 + 0.3, 199.5 - 0.2};

// Three bands: beta 2 at 60 pixels, -1 at 110, 0 at 160; Poisson counts of about 6 x 10^5.
const std::vector<TTestShell>& Shells() {
    static const std::vector<TTestShell> shells{
        {60, 2.5, 2e5, {0, 2}}, {110, 3, 2e5, {0, -1}}, {160, 2.5, 2e5, {0, 0}}};
    return shells;
}

std::shared_ptr<const TImageData> BandImage() {
    static const TImageData mean =
        ForwardProjection(ShellDensity(Shells()), N, TrueCentre, 0.8, 198, 2);
    auto image = std::make_shared<TImageData>(mean.size());
    std::mt19937 random(11);
    for (size_t i = 0; i < mean.size(); ++i)
        (*image)[i] = std::poisson_distribution<int>(mean[i])(random);
    return image;
}

// A script host that hands the series to the TOF window's chart, as the program's host does.
class TWindowsHost : public TFakeScriptHost {
public:
    explicit TWindowsHost(TForm8& TOF) : FTOF(TOF) {}
    void SetTOFMode(bool TOFMode) override { FTOF.Chart().SetTOFMode(TOFMode); }
    int GetNewSeries(const std::string& Title) override { return FTOF.Chart().GetNewSeries(Title); }
    int SeriesCount() override { return FTOF.Chart().SeriesCount(); }
    void AddSeriesPoint(int Index, double X, double Y) override { FTOF.Chart().AddXY(Index, X, Y); }
    void AddSeriesPointWithError(int Index, double X, double Y, double SigmaY) override {
        FTOF.Chart().AddXYWithError(Index, X, Y, SigmaY);
    }
    void SetSeriesShown(int Index, bool Shown) override { FTOF.Chart().SetChecked(Index, Shown); }

private:
    TForm8& FTOF;
};

// Pixels of the chart that are drawn in colour (lines, points and bars; the background, grid
// and labels are white or grey).
int Ink(QWidget& View) {
    QTest::qWait(50); // the chart draws at the next turn, the view paints after it
    const QImage picture = View.grab().toImage();
    int ink = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            if (std::max({c.red(), c.green(), c.blue()}) -
                    std::min({c.red(), c.green(), c.blue()}) >
                40)
                ++ink;
        }
    return ink;
}

} // namespace

class ImageInversionWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TTempDir> FDir;
    std::unique_ptr<TScopedErrorHandler> FErrors;
    std::unique_ptr<TTOFChart> FChart;
    std::unique_ptr<TForm8> FTOF;
    std::unique_ptr<TWindowsHost> FHost;
    std::unique_ptr<TForm7> FImage;
    int FProjected = 0;

    template <typename T> T* Child(QWidget& Window, const char* Name) const {
        T* child = Window.findChild<T*>(QString::fromLatin1(Name));
        if (!child) qFatal("no control %s", Name);
        return child;
    }
    void Click(const char* Name) {
        QTest::mouseClick(Child<QPushButton>(*FImage, Name), Qt::LeftButton);
    }
    void Type(const char* Name, const QString& Text) {
        QLineEdit* field = Child<QLineEdit>(*FImage, Name);
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, Text);
        QTest::keyClick(field, Qt::Key_Return);
    }
    void OpenImageWindow() {
        FImage = std::make_unique<TForm7>(nullptr, 1, *FDir / "Vesquin.ini");
        FImage->SetProjected([this] { ++FProjected; });
        FImage->show();
        QVERIFY(QTest::qWaitForWindowExposed(FImage.get()));
    }

private slots:
    void init() {
        FDir = std::make_unique<TTempDir>();
        FErrors = std::make_unique<TScopedErrorHandler>();
        FChart = std::make_unique<TTOFChart>();
        FTOF = std::make_unique<TForm8>(nullptr, *FChart, *FDir / "Vesquin.ini");
        FTOF->resize(1000, 620);
        FHost = std::make_unique<TWindowsHost>(*FTOF);
        OpenImageWindow();
        FProjected = 0;
    }
    void cleanup() {
        FImage.reset();
        FHost.reset();
        FTOF.reset();
        FChart.reset();
        FErrors.reset();
        FDir.reset();
    }

    // The whole road: preset, blur typed, Invert; the inverted image beside the raw one, bright
    // where the beta-2 band lies along the axis; the spectrum in counts per eV with an error per
    // bin peaking at the bands' energies, and beta_2 there as made, within its errors.
    void invertShowsTheInvertedImageAndTheSpectrumWithErrors() {
        FImage->AssignImage(BandImage());
        Child<QComboBox>(*FImage, "ComboBox1")->setCurrentIndex(0); // 120 V/cm
        QCOMPARE(Child<QLineEdit>(*FImage, "Edit5")->text(), QStringLiteral("1.27"));
        Type("InvertBlur", QString::number(0.8 / Pixels, 'f', 6));
        QVERIFY(!Child<QWidget>(*FImage, "InvertedImage")->isVisible());
        Click("InvertButton");
        QVERIFY2(FErrors->Errors.empty(),
                 FErrors->Errors.empty() ? "" : FErrors->Errors[0].c_str());
        QVERIFY(Child<QWidget>(*FImage, "InvertedImage")->isVisible());
        QCOMPARE(FProjected, 1);
        const QString summary = Child<QLabel>(*FImage, "InvertSummary")->text();
        QVERIFY2(summary.contains(QStringLiteral("(found)")), qPrintable(summary));
        const TAbelInversion& inversion = FImage->Inversion().Inversion();
        QVERIFY(std::abs(inversion.Centre().X - TrueCentre.X) < 0.1);
        QVERIFY(std::abs(inversion.Centre().Y - TrueCentre.Y) < 0.1);
        // The inverted picture: image row 200 + 60 (above the centre) bright, the same radius
        // across the axis dark (beta 2 puts nothing at 90 degrees).
        const QImage inverted = FImage->InvertedPicture();
        const auto grey = [&](int Column, int Row) {
            return qGreen(inverted.pixel(Column, N - 1 - Row));
        };
        QVERIFY2(grey(200, 200 + 60) > 120, qPrintable(QString::number(grey(200, 260))));
        QVERIFY(grey(200 + 60, 200) < 30);

        // The TOF window: 2D-plot mode with the spectrum and the anisotropy.
        QVERIFY(!FChart->TOFMode());
        QCOMPARE(FChart->SeriesCount(), 4);
        const TChartSeries& spectrum = FChart->Series(2);
        const TChartSeries& beta = FChart->Series(3);
        QCOMPARE(spectrum.Name(), std::string("Spectrum (counts/eV)"));
        QCOMPARE(beta.Name(), std::string("beta2 per eV"));
        QCOMPARE(spectrum.Count(), size_t(100));
        QCOMPARE(spectrum.Errors().size(), spectrum.Count());
        QCOMPARE(beta.Errors().size(), beta.Count());
        // The spectrum is shown; the anisotropy, on a scale of its own, waits to be ticked.
        QVERIFY(spectrum.Checked());
        QVERIFY(!beta.Checked());
        for (const TTestShell& shell : Shells()) {
            const double energy = EnergyOfRadius(shell.Radius / Pixels, 1.27);
            // The bin holding the band's energy: its beta within four errors of the band's.
            for (size_t k = 0; k < beta.Count(); ++k) {
                const TChartPoint& p = beta.Points()[k];
                if (std::abs(p.X - energy) > 0.5 * 1.27 * std::pow(0.5 / 0.4, 2) / 100) continue;
                QVERIFY2(std::abs(p.Y - shell.Beta[1]) < 4 * beta.Errors()[k] + 0.02,
                         qPrintable(QString("%1 at %2 eV: %3 +- %4")
                                        .arg(shell.Beta[1])
                                        .arg(p.X)
                                        .arg(p.Y)
                                        .arg(beta.Errors()[k])));
            }
        }
        FTOF->show();
        QVERIFY(QTest::qWaitForWindowExposed(FTOF.get()));
        QCoreApplication::processEvents();
        SaveScreenshot(*FImage, QStringLiteral("image-inversion.png"));
        // The spectrum is a curve; the anisotropy, shown only where there are counts, is points
        // with their bars and no line across the stretches between the bands.
        FTOF->Redraw();
        const QList<QAbstractSeries*> drawn = FTOF->ChartView()->chart()->series();
        QCOMPARE(drawn.size(), 4);
        const auto* spectrumLine = qobject_cast<QLineSeries*>(drawn[2]);
        const auto* betaLine = qobject_cast<QLineSeries*>(drawn[3]);
        QVERIFY(spectrumLine && betaLine);
        QCOMPARE(spectrumLine->pen().style(), Qt::SolidLine);
        QCOMPARE(betaLine->pen().style(), Qt::NoPen);
        QVERIFY(betaLine->pointsVisible());
        // The anisotropy alone: ticked, the spectrum unticked, the axes fit beta.
        FTOF->SeriesList()->item(3)->setCheckState(Qt::Checked);
        FTOF->SeriesList()->item(2)->setCheckState(Qt::Unchecked);
        QCoreApplication::processEvents();
        SaveScreenshot(*FTOF, QStringLiteral("tof-anisotropy.png"));
        FTOF->SeriesList()->item(2)->setCheckState(Qt::Checked);
        FTOF->SeriesList()->item(3)->setCheckState(Qt::Unchecked);
        QCoreApplication::processEvents();
        SaveScreenshot(*FTOF, QStringLiteral("tof-spectrum.png"));
    }

    // Error bars are drawn: the anisotropy with its errors shows more ink than the same
    // points without.
    void errorBarsAreDrawn() {
        FTOF->show();
        QVERIFY(QTest::qWaitForWindowExposed(FTOF.get()));
        const int with = FHost->GetNewSeries("with");
        FHost->SetTOFMode(false);
        const int without = FHost->GetNewSeries("without");
        for (int k = 0; k < 20; ++k) {
            const double y = std::sin(k / 3.0);
            FHost->AddSeriesPointWithError(with, k, y, 0.3);
            FHost->AddSeriesPoint(without, k, y);
        }
        QCoreApplication::processEvents(); // the list follows the chart at the next turn
        FTOF->SeriesList()->item(without)->setCheckState(Qt::Unchecked);
        const int bars = Ink(*FTOF->ChartView());
        FTOF->SeriesList()->item(without)->setCheckState(Qt::Checked);
        FTOF->SeriesList()->item(with)->setCheckState(Qt::Unchecked);
        const int plain = Ink(*FTOF->ChartView());
        QVERIFY2(bars > plain + 20 * 10, qPrintable(QString("%1 vs %2").arg(bars).arg(plain)));
    }

    // Unticked, the region's centre is the centre; a new image puts the inversion away.
    void regionCentreAndANewImage() {
        FImage->AssignImage(BandImage());
        Child<QCheckBox>(*FImage, "InvertAuto")->setChecked(false);
        Child<QTabWidget>(*FImage, "PageControl1")
            ->setCurrentIndex(static_cast<int>(TROIKind::Circle));
        Type("Circle.CenterX", QStringLiteral("0.001"));
        Click("InvertButton");
        QVERIFY(FErrors->Errors.empty());
        QCOMPARE(Child<QLabel>(*FImage, "InvertSummary")->text(),
                 QStringLiteral("Centre (0.00100;0.00000), orders 0, 2, ") +
                     QString::number(FImage->Inversion().Inversion().FittedCounts(), 'f', 0) +
                     QStringLiteral(" counts"));
        FImage->AssignImage(BandImage());
        QVERIFY(!Child<QWidget>(*FImage, "InvertedImage")->isVisible());
        QCOMPARE(Child<QLabel>(*FImage, "InvertSummary")->text(), QStringLiteral("Not inverted."));
    }

    // A blur that is no number turns its field yellow and says why instead of inverting.
    void fieldsThatAreNoNumbersAreRefused() {
        FImage->AssignImage(BandImage());
        Type("InvertBlur", QStringLiteral("wide"));
        QLineEdit* blur = Child<QLineEdit>(*FImage, "InvertBlur");
        QCOMPARE(blur->palette().color(QPalette::Base), QColor(Qt::yellow));
        Click("InvertButton");
        QCOMPARE(FErrors->Errors.size(), size_t(1));
        QCOMPARE(QString::fromStdString(FErrors->Errors[0]),
                 QStringLiteral("The blur must be a number of image units from 0 up to 0.5"));
        QVERIFY(!FImage->Inversion().Inverted());
        QCOMPARE(FProjected, 0);
    }

    // The choices come back with the window.
    void choicesAreKeptInTheWindowsSection() {
        Child<QComboBox>(*FImage, "InvertOrders")->setCurrentIndex(1);
        Type("InvertBlur", QStringLiteral("0.002"));
        Type("InvertBins", QStringLiteral("40"));
        Child<QCheckBox>(*FImage, "InvertAuto")->setChecked(false);
        FImage.reset(); // writes section "WImage"
        OpenImageWindow();
        QCOMPARE(Child<QComboBox>(*FImage, "InvertOrders")->currentIndex(), 1);
        QCOMPARE(Child<QLineEdit>(*FImage, "InvertBlur")->text(), QStringLiteral("0.002"));
        QCOMPARE(Child<QLineEdit>(*FImage, "InvertBins")->text(), QStringLiteral("40"));
        QVERIFY(!Child<QCheckBox>(*FImage, "InvertAuto")->isChecked());
        QCOMPARE(TMemIniFile(*FDir / "Vesquin.ini").ReadString("WImage", "InvertBins1", ""),
                 std::string("40"));
    }
};

QTEST_MAIN(ImageInversionWindowTest)
#include "ImageInversionWindowTest.moc"

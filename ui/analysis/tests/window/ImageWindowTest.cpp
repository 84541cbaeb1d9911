// The image window, used as a scientist would: a region drawn with the mouse and typed, the
// zoom dragged both ways, the colour sliders, the numbers, saving under the region compared with
// what a script's SAVEIM writes, CURRENT1 in a script, the clipboard, the projection, and the
// window's keys across a restart.

#include "backend/UIniFile.h"
#include "core/UError.h"
#include "core/UNumberText.h"
#include "core/UROI.h"
#include "core/tests/EventFileWriter.h"
#include "core/tests/ServiceFakes.h"
#include "core/tests/TestSupport.h"
#include "script/tests/FakeScriptHost.h"
#include "ui/analysis/WImage.h"
#include "ui/common/UQtDialogs.h"
#include "ui/common/tests/Screenshots.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSvgRenderer>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>
#include <cmath>
#include <memory>
#include <random>

namespace {

// Side of the square image in pixels. The window takes images of this size, and pixel numbers are
// row * N + column.
constexpr int N = 400;

// Two rings about the centre on a faint background, as a velocity-map image of electrons shows
// them; values grow along the diagonal so that no two quadrants look alike.
std::shared_ptr<const TImageData> RingImage() {
    // The cast comes before the product, so the count is formed in size_t and not in int.
    auto image = std::make_shared<TImageData>(static_cast<size_t>(N) * N);
    for (int row = 0; row < N; ++row)
        for (int column = 0; column < N; ++column) {
            // Columns 0 to N - 1 span x from -0.5 to 0.5, both ends included, which is why the
            // divisor is N - 1. Row 0 is y = -0.5, the bottom of the picture.
            const double x = column / (N - 1.0) - 0.5;
            const double y = row / (N - 1.0) - 0.5;
            // The factor squeezes the rings sideways: the inner one has its peak at 0.15 along y
            // but at 0.15 / 1.1 = 0.136 along x. Rows and columns therefore cannot be swapped
            // unnoticed.
            const double r = std::hypot(x * 1.1, y);
            (*image)[row * N + column] = 2 + 0.01 * (row + column) +
                                         100 * std::exp(-std::pow((r - 0.15) / 0.02, 2)) +
                                         60 * std::exp(-std::pow((r - 0.32) / 0.03, 2));
        }
    return image;
}

// Counts as a measurement brings them: the rings above drawn as Poisson-distributed hits.
std::shared_ptr<const TImageData> MeasuredRings() {
    // The rings serve as mean values. Dividing by 20 leaves about 5 hits at the peak of the inner
    // ring, few enough for the noise to show. The background of at least 2 keeps the mean above 0,
    // as the distribution requires.
    const std::shared_ptr<const TImageData> mean = RingImage();
    auto image = std::make_shared<TImageData>(mean->size());
    // The fixed seed gives the same picture on each run with the same standard library.
    std::mt19937 random(3);
    // Each pixel has its own mean and so gets its own distribution; the generator is shared.
    for (size_t i = 0; i < image->size(); ++i)
        (*image)[i] = std::poisson_distribution<int>((*mean)[i] / 20)(random);
    return image;
}

// Delivers the event straight to the widget and returns once it is handled, without the real
// pointer. Button is the one that changed and Buttons those held afterwards: a move has no Button,
// and a release no longer lists the one let go.
void SendMouse(QWidget* Target, QEvent::Type Type, QPoint At, Qt::MouseButton Button,
               Qt::MouseButtons Buttons, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
    QMouseEvent event(Type, QPointF(At), Target->mapToGlobal(QPointF(At)), Button, Buttons,
                      Modifiers);
    QApplication::sendEvent(Target, &event);
}

// Replaces the text of a field as the user does: everything selected, typed, Return.
void Type(QLineEdit* Field, const QString& Text) {
    Field->setFocus();
    Field->selectAll();
    QTest::keyClicks(Field, Text);
    QTest::keyClick(Field, Qt::Key_Return);
}

// A yellow background is how a field shows that its text was refused.
bool Yellow(const QLineEdit* Field) {
    return Field->palette().color(QPalette::Base) == QColor(Qt::yellow);
}

// Does nothing unless a folder for screenshots is set. The window is shown here because init()
// leaves it hidden.
void Shoot(QWidget& Window, const char* Name) {
    if (ScreenshotFolder().isEmpty()) return;
    Window.show();
    SaveScreenshot(Window, QLatin1String(Name) + QStringLiteral(".png"));
}

// A script host whose PLOTIMAGE shows the image in the window, as the program's host does.
class TWindowHost : public TFakeScriptHost {
public:
    // Keeps a reference, so the window has to outlive the host. In the tests the host is a local
    // and the window goes in cleanup().
    explicit TWindowHost(TForm7& Window) : FWindow(Window) {}
    void AssignImage(int Window, std::shared_ptr<const TImageData> Image) override {
        // Images for other window numbers go to the base class alone. The window gets its image
        // first because the next line moves the pointer away.
        if (Window == FWindow.WindowNumber()) FWindow.AssignImage(Image);
        TFakeScriptHost::AssignImage(Window, std::move(Image));
    }

private:
    TForm7& FWindow;
};

} // namespace

class ImageWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TTempDir> FDir;
    // The thinning of mouse moves runs on this clock. Tests step it by hand, so no test has to
    // wait.
    std::unique_ptr<TScopedClock> FClock;
    // Collects the errors reported during a test; a test may ask that there were none.
    std::unique_ptr<TScopedErrorHandler> FErrors;
    std::unique_ptr<TForm7> FWindow;

    // The windows of a test share this file; their keys differ by the window number at the end.
    std::string Settings() const { return *FDir / "Vesquin.ini"; }
    // A wrong name ends the test program at once through qFatal, so the result needs no null
    // check.
    template <typename T> T* Child(const char* Name) const {
        T* child = FWindow->findChild<T*>(QString::fromLatin1(Name));
        if (!child) qFatal("no control %s", Name);
        return child;
    }
    QWidget* Display() const { return Child<QWidget>("Image1"); }
    QLineEdit* Field(const char* Name) const { return Child<QLineEdit>(Name); }
    QString Text(const char* Name) const { return Child<QLineEdit>(Name)->text(); }
    // Relies on the tabs standing in the order of the TROIKind values; a tab moved or inserted
    // would select the wrong kind.
    void SelectTab(TROIKind Kind) const {
        Child<QTabWidget>("PageControl1")->setCurrentIndex(static_cast<int>(Kind));
    }
    // A mouse move with the given buttons, a processed one: the thinning interval has passed.
    void MoveTo(QPoint At, Qt::MouseButtons Buttons, Qt::KeyboardModifiers Modifiers = {}) {
        FClock->Advance(std::chrono::milliseconds(TImageViewModel::MouseMoveInterval));
        // A move changes no button, hence NoButton; Buttons tells what is held during it.
        SendMouse(Display(), QEvent::MouseMove, At, Qt::NoButton, Buttons, Modifiers);
    }
    // A single move between press and release is enough, since MoveTo() first lets the thinning
    // interval pass.
    void Drag(QPoint From, QPoint To, Qt::MouseButton Button) {
        SendMouse(Display(), QEvent::MouseButtonPress, From, Button, Button);
        MoveTo(To, Button);
        SendMouse(Display(), QEvent::MouseButtonRelease, To, Button, Qt::NoButton);
    }
    TRGB32 PictureAt(double X, double Y) const {
        // Picture row 0 shows image row N - 1 (y = +0.5).
        const int column = static_cast<int>(std::lround((X + 0.5) * (N - 1)));
        // Y runs upwards and rows run downwards: Y = 0.5 gives row 0 and Y = -0.5 row 399. For Y =
        // 0.001 it is 0.499 * 399 = 199.1, so row 199.
        const int row = static_cast<int>(std::lround((0.5 - Y) * (N - 1)));
        return FWindow->Model().Picture()[row * N + column];
    }

private slots:
    // The clock has to be in place before the window that reads it, and the folder before the path
    // made from it.
    void init() {
        FDir = std::make_unique<TTempDir>();
        FClock = std::make_unique<TScopedClock>(46000.5);
        FErrors = std::make_unique<TScopedErrorHandler>();
        FWindow = std::make_unique<TForm7>(nullptr, 1, Settings());
    }
    // The window goes first, while its settings folder and clock still exist.
    void cleanup() {
        FWindow.reset();
        FErrors.reset();
        FClock.reset();
        FDir.reset();
    }

    void startsBlackWithTheZeroImage() {
        QCOMPARE(Text("Edit1"), QStringLiteral("0.0"));
        QCOMPARE(Text("Edit2"), QStringLiteral("0.0"));
        QCOMPARE(Text("Edit3"), QStringLiteral("0"));
        QCOMPARE(Text("Edit4"), QStringLiteral("0.0"));
        QCOMPARE(Child<QLabel>("Label3")->text(),
                 QStringLiteral("Mouse position: (0.000, 0.000), n/a eV"));
        QCOMPARE(Child<QTabWidget>("PageControl1")->currentIndex(), 0);
        // grab() renders the widget although the window is hidden. The two points are the middle
        // and a corner of the 300 pixel display.
        const QImage shown = Display()->grab().toImage();
        QCOMPARE(shown.pixelColor(150, 150), QColor(Qt::black));
        QCOMPARE(shown.pixelColor(5, 295), QColor(Qt::black));
        QVERIFY(Child<QCheckBox>("CheckBox1")->isChecked());
        QCOMPARE(Child<QCheckBox>("CheckBox1")->text(), QStringLiteral("B&&W")); // shown as B&W
    }

    void allRegionCountsTheWholeImage() {
        FWindow->AssignImage(RingImage());
        SelectTab(TROIKind::All);
        // 400 * 400 pixels. Edit3 shows the size of the region in pixels.
        QCOMPARE(Text("Edit3"), QStringLiteral("160000"));
        // Edit2 is the sum of the image and Edit4 the part of it under the region; they agree when
        // the region covers everything.
        QCOMPARE(Text("Edit4"), Text("Edit2"));
        // Keeps the comparison above from passing with two zeros.
        QVERIFY(StrToFloat(FromQText(Text("Edit2"))) > 0);
        SelectTab(TROIKind::None);
        QCOMPARE(Text("Edit3"), QStringLiteral("0"));
        QCOMPARE(Text("Edit4"), QStringLiteral("0.0"));
    }

    void imageOfAnotherSizeIsRefused() {
        // A valid image is shown first, so that a refusal which had already changed something
        // would show in the sum.
        FWindow->AssignImage(RingImage());
        const QString sum = Text("Edit2");
        try {
            // Must throw; if it returns, QFAIL on the next line ends the test. The count of 65536
            // values differs from N * N.
            FWindow->AssignImage(std::make_shared<const TImageData>(256 * 256, 1.0));
            QFAIL("an image of 256 x 256 pixels was shown in a 400 x 400 window");
        } catch (const EVesquinError& error) {
            QVERIFY2(error.Message().find("400 x 400") != std::string::npos,
                     error.Message().c_str());
        }
        // The refused image has left the numbers of the first one alone.
        QCOMPARE(Text("Edit2"), sum);
    }

    // The ring drawn with Shift and the mouse: the centre, then the outer radius; moves closer
    // together than the thinning interval are not taken.
    void ringDrawnWithTheMouseSetsItsParameters() {
        FWindow->AssignImage(RingImage());
        Child<QCheckBox>("ROIExclusiveOr")->click(); // the region's pixels inverted
        SelectTab(TROIKind::Ring);
        QCOMPARE(Text("Ring.CenterX"), QStringLiteral("0"));
        QCOMPARE(Text("Ring.Inner R"), QStringLiteral("0.1"));
        QCOMPARE(Text("Ring.Outer R"), QStringLiteral("0.2"));
        QVERIFY(!Child<QRadioButton>("Ring.CenterX.Mouse")->isChecked());

        Child<QRadioButton>("Ring.CenterX.Mouse")->click();
        MoveTo({200, 150}, Qt::NoButton, Qt::ShiftModifier);
        // Display x 200 of 300 spans picture pixels 0 ... 399: x = 200 / 300 * 399 / 400 - 0.5.
        QCOMPARE(Text("Ring.CenterX"), QStringLiteral("0.165"));
        QCOMPARE(Text("Ring.CenterY"), QStringLiteral("0.001"));
        Child<QRadioButton>("Ring.Outer R.Mouse")->click();
        MoveTo({200, 30}, Qt::NoButton, Qt::ShiftModifier);
        // From the centre straight up to y = 0.5 - 30 / 300 * 399 / 400.
        QCOMPARE(Text("Ring.Outer R"), QStringLiteral("0.399"));
        // Too soon after the last processed move: nothing happens.
        FClock->Advance(std::chrono::milliseconds(50));
        SendMouse(Display(), QEvent::MouseMove, {200, 10}, Qt::NoButton, Qt::NoButton,
                  Qt::ShiftModifier);
        QCOMPARE(Text("Ring.Outer R"), QStringLiteral("0.399"));

        const std::string expected =
            "RING, 0.165, 0.001, 0.1, " + FromQText(Text("Ring.Outer R")) + ", 1";
        QCOMPARE(FWindow->ImageROI().Signature(), expected);
        // The overlay inverts red and green of the grey picture on the ring, not inside it.
        const TRGB32 onRing = PictureAt(0.165 + 0.15, 0.001);
        const TRGB32 inside = PictureAt(0.165, 0.001);
        QCOMPARE(RedOf(onRing), 255 - BlueOf(onRing));
        QCOMPARE(GreenOf(onRing), 255 - BlueOf(onRing));
        QCOMPARE(RedOf(inside), BlueOf(inside));
        // The numbers follow the region.
        QCOMPARE(Text("Edit3"), QString::number(FWindow->ImageROI().Area()));
    }

    // Typed parameters move the overlay; the radii push each other; 0 is refused.
    // Drawn as an outline (the default), the region leaves every pixel of the image inside it
    // as the colour scale paints it; the line lies just outside, in green.
    void theOutlineLeavesThePixelsInsideTheRegionUnchanged() {
        FWindow->AssignImage(RingImage());
        QVERIFY(!Child<QCheckBox>("ROIExclusiveOr")->isChecked());
        SelectTab(TROIKind::Ring);
        Type(Field("Ring.Outer R"), QStringLiteral("0.3"));
        const QImage shown = Display()->grab().toImage();
        const TImageViewModel& model = FWindow->Model();
        const TZoomRect& zoom = model.ZoomRect();
        int inside = 0, outline = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                // The picture pixel this display pixel shows.
                const int column = zoom.Left + (x * 2 + 1) * (zoom.Right - zoom.Left) / (2 * 300);
                const int row = zoom.Top + (y * 2 + 1) * (zoom.Bottom - zoom.Top) / (2 * 300);
                const size_t pixel = static_cast<size_t>(N - 1 - row) * N + column;
                const QRgb colour = shown.pixel(x, y) | 0xFF000000;
                if (model.ImageROI().GetBits(static_cast<int>(pixel))) {
                    ++inside;
                    QCOMPARE(colour, model.Picture()[static_cast<size_t>(row) * N + column]);
                } else if (colour == 0xFF00FF00) {
                    ++outline;
                }
            }
        QVERIFY(inside > 10000);
        // Two circles around the ring, a pixel wide: about 2 pi (0.1 + 0.3) 300 pixels.
        QVERIFY2(outline > 500 && outline < 1500, qPrintable(QString::number(outline)));
        Shoot(*FWindow, "image-outline");
        // The exclusive-or drawing is still there to be chosen, and kept for the next start.
        const TRGB32 plain = PictureAt(0.2, 0);
        Child<QCheckBox>("ROIExclusiveOr")->click();
        QCOMPARE(PictureAt(0.2, 0), plain ^ 0x00FFFF00);
        FWindow.reset();
        QCOMPARE(TMemIniFile(Settings()).ReadString("WImage", "ROIDrawing1", "?"),
                 std::string("1"));
    }

    // The colour bar shows the scale the sliders set, with the counts; the read-outs give the
    // pixel under the mouse and the part of the image in view.
    void colourBarPixelAndViewReadOuts() {
        FWindow->AssignImage(RingImage());
        QWidget* bar = Child<QWidget>("ColourBar");
        QImage picture = bar->grab().toImage();
        // Black at the bottom of the bar, white at its top (grey scale).
        const int middle = 5;
        QCOMPARE(QColor(picture.pixel(middle, bar->height() - 12)).value() < 30, true);
        QCOMPARE(QColor(picture.pixel(middle, 12)).value() > 225, true);
        const TCountScale whole = FWindow->Model().CountScale();
        QCOMPARE(whole.Black, 0.0);
        QCOMPARE(whole.Full, FWindow->Model().Max());
        Child<QSlider>("TrackBar2")->setValue(50);
        FWindow->RedrawAfterSliders();
        QCOMPARE(FWindow->Model().CountScale().Black, FWindow->Model().Max() / 2);

        QCOMPARE(
            Child<QLabel>("ViewReadout")->text(),
            QStringLiteral("View x -0.500 … 0.498, y -0.498 … 0.500\ncolumns 0–398, rows 1–399"));
        MoveTo({150, 150}, Qt::NoButton);
        QVERIFY2(Child<QLabel>("PixelReadout")->text().startsWith("Pixel (199, 200) = "),
                 qPrintable(Child<QLabel>("PixelReadout")->text()));
        Drag({0, 0}, {150, 150}, Qt::LeftButton); // the upper left quarter, 200 x 200 pixels
        QCOMPARE(
            Child<QLabel>("ViewReadout")->text(),
            QStringLiteral("View x -0.500 … 0.000, y 0.000 … 0.500\ncolumns 0–199, rows 200–399"));
        Shoot(*FWindow, "image-colour-bar");
    }

    // "Save picture…": the file and its size asked for, written as PNG, SVG and PDF; the PNG
    // and the SVG show the bright spot where the image has it.
    void savePictureWritesTheImageAsShown() {
        // A dark image with one bright square: columns 280 ... 319, rows 80 ... 119.
        auto image = std::make_shared<TImageData>(static_cast<size_t>(N) * N, 1.0);
        for (int row = 80; row < 120; ++row)
            for (int column = 280; column < 320; ++column) (*image)[row * N + column] = 500;
        FWindow->AssignImage(image);
        std::vector<TFileDialogRequest> asked;
        std::vector<QString> files = {QString::fromStdString(*FDir / "image.png"),
                                      QString::fromStdString(*FDir / "image.svg"),
                                      QString::fromStdString(*FDir / "image.pdf")};
        size_t next = 0;
        const TFileDialogSeam before = SetFileDialogSeam([&](const TFileDialogRequest& Request) {
            asked.push_back(Request);
            return files[next++];
        });
        const TTextDialogSeam sizes = SetTextDialogSeam([](const TTextDialogRequest& Request) {
            return std::optional<QString>(Request.Text == "800 x 700" ? "600 x 500" : "x");
        });
        for (size_t i = 0; i < files.size(); ++i)
            QTest::mouseClick(Child<QPushButton>("SavePicture"), Qt::LeftButton);
        SetFileDialogSeam(before);
        SetTextDialogSeam(sizes);
        QCOMPARE(asked.size(), 3u);
        QCOMPARE(asked[0].Filter,
                 QString("PNG picture (*.png);;SVG picture (*.svg);;PDF document (*.pdf)"));

        QImage png(files[0]);
        QCOMPARE(png.size(), QSize(600, 500));
        QSvgRenderer svg(files[1]);
        QVERIFY(svg.isValid());
        QImage drawn(600, 500, QImage::Format_ARGB32);
        drawn.fill(Qt::white);
        {
            QPainter painter(&drawn);
            svg.render(&painter);
        }
        QFile pdf(files[2]);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        QVERIFY(pdf.readAll().startsWith("%PDF-"));
        for (const QImage& picture : {png, drawn}) {
            // The image is the large dark square (the columns and rows with many black pixels:
            // the colour bar's black end is short); the bright one inside it is the spot.
            QRect dark, bright;
            std::vector<int> columns(picture.width()), rows(picture.height());
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x)
                    if (qGray(picture.pixel(x, y)) < 10) ++columns[x], ++rows[y];
            for (int x = 0; x < picture.width(); ++x)
                for (int y = 0; y < picture.height(); ++y)
                    if (columns[x] > 100 && rows[y] > 100) dark |= QRect(x, y, 1, 1);
            for (int y = dark.top(); y <= dark.bottom(); ++y)
                for (int x = dark.left(); x <= dark.right(); ++x)
                    if (qGray(picture.pixel(x, y)) > 245) bright |= QRect(x, y, 1, 1);
            QVERIFY(dark.width() > 250);
            // The spot's centre: column 300 of the 399 shown, row 100 from the bottom.
            const double x = (bright.center().x() - dark.left() + 0.5) / dark.width();
            const double y = (dark.bottom() - bright.center().y() + 0.5) / dark.height();
            QVERIFY2(std::abs(x - 300.0 / 399) < 0.02 && std::abs(y - 1 + 299.0 / 399) < 0.03,
                     qPrintable(QString("%1 %2").arg(x).arg(y)));
        }
        if (!ScreenshotFolder().isEmpty()) png.save(ScreenshotFile("image-saved-picture.png"));
    }

    void typedParametersMoveTheOverlay() {
        Child<QCheckBox>("ROIExclusiveOr")->click();
        SelectTab(TROIKind::Ring);
        const TRGB32 black = BWColourScale()[0];
        const TRGB32 overlaid = black ^ 0x00FFFF00;
        QCOMPARE(PictureAt(0.15, 0), overlaid);
        QCOMPARE(PictureAt(-0.15, 0), overlaid);
        Type(Field("Ring.CenterX"), QStringLiteral("0.2"));
        QCOMPARE(FWindow->ImageROI().Signature(), std::string("RING, 0.2, 0, 0.1, 0.2, 1"));
        QCOMPARE(PictureAt(0.35, 0), overlaid);
        QCOMPARE(PictureAt(-0.15, 0), black); // nothing of the old ring remains
        QCOMPARE(PictureAt(0.2, 0), black);

        Type(Field("Ring.Outer R"), QStringLiteral("0.05"));
        QCOMPARE(Text("Ring.Inner R"), QStringLiteral("0.050"));
        QCOMPARE(Text("Ring.Outer R"), QStringLiteral("0.05"));
        QCOMPARE(FWindow->ImageROI().Area(), 0);
        QCOMPARE(PictureAt(0.35, 0), black);
        Type(Field("Ring.Inner R"), QStringLiteral("0.3"));
        QCOMPARE(Text("Ring.Outer R"), QStringLiteral("0.300"));

        const std::string before = FWindow->ImageROI().Signature();
        Type(Field("Ring.Inner R"), QStringLiteral("0"));
        QVERIFY(Yellow(Field("Ring.Inner R")));
        QCOMPARE(FWindow->ImageROI().Signature(), before);
        Type(Field("Ring.CenterY"), QStringLiteral("abc"));
        QVERIFY(Yellow(Field("Ring.CenterY")));
        QCOMPARE(FWindow->ImageROI().Signature(), before);
        Type(Field("Ring.CenterY"), QStringLiteral("-0.1"));
        QVERIFY(!Yellow(Field("Ring.CenterY")));
        QCOMPARE(FWindow->ImageROI().Signature(), std::string("RING, 0.2, -0.1, 0.3, 0.3, 1"));
        // Typing an outer radius never passes through 0 on its way: the inner one stays.
        Type(Field("Ring.Outer R"), QStringLiteral("0.45"));
        QCOMPARE(FWindow->ImageROI().Signature(), std::string("RING, 0.2, -0.1, 0.3, 0.45, 1"));

        // Another kind takes the geometry remembered; the radio buttons start unchecked.
        Child<QRadioButton>("Ring.CenterX.Mouse")->click();
        SelectTab(TROIKind::Circle);
        QCOMPARE(FWindow->ImageROI().Signature(), std::string("CIRCLE, 0.2, -0.1, 0.3, 1"));
        QCOMPARE(Text("Circle.Radius"), QStringLiteral("0.3"));
        SelectTab(TROIKind::Ring);
        QVERIFY(!Child<QRadioButton>("Ring.CenterX.Mouse")->isChecked());
        QCOMPARE(FWindow->Model().ROIEditor().MouseTarget(), TMouseTarget::None);
    }

    void zoomDraggedBothWaysAndOneToOne() {
        FWindow->AssignImage(RingImage());
        // The corners times 399 / 300, rounded: 30 gives 39.9 and so 40, 60 gives 80, 160 gives
        // 213 and 120 gives 160. The order is left, top, right, bottom.
        Drag({30, 60}, {160, 120}, Qt::LeftButton);
        // 399 picture pixels over 300 display pixels.
        QCOMPARE(FWindow->Model().ZoomRect(), (TZoomRect{40, 80, 213, 160}));
        // The display shows that part, each display pixel the picture pixel under its centre.
        const QImage shown = Display()->grab().toImage();
        const QImage picture = FWindow->Picture();
        QCOMPARE(shown.pixel(0, 0), picture.pixel(40, 80));
        // 150.5 / 300 * 173 + 40 = 126.8, cut to 126, and 150.5 / 300 * 80 + 80 = 120.1, cut to
        // 120. Display pixel 299 ends at 212 and 159, so the right and bottom limits are not
        // shown.
        QCOMPARE(shown.pixel(150, 150), picture.pixel(126, 120));
        QCOMPARE(shown.pixel(299, 299), picture.pixel(212, 159));

        Child<QPushButton>("Button1")->click();
        // The part becomes square with its shorter side, 80, about the same middle: (40 + 213) / 2
        // = 126.5 gives 86 to 166, and the rows stay.
        QCOMPARE(FWindow->Model().ZoomRect(), (TZoomRect{86, 80, 166, 160}));
        Shoot(*FWindow, "image-zoomed");

        // The right button drags the view; at the edge it stops and keeps its size.
        SendMouse(Display(), QEvent::MouseButtonPress, {100, 100}, Qt::RightButton,
                  Qt::RightButton);
        // Dragging to the right moves the view to the left until it meets column 0. The width of
        // 80 and the rows do not change. Press and release are sent separately so that the view
        // can be checked while the button is held.
        MoveTo({250, 100}, Qt::RightButton);
        QCOMPARE(FWindow->Model().ZoomRect(), (TZoomRect{0, 80, 80, 160}));
        SendMouse(Display(), QEvent::MouseButtonRelease, {250, 100}, Qt::RightButton, Qt::NoButton);

        // A left drag that goes to the left does not zoom in but brings back the whole picture.
        Drag({200, 200}, {100, 250}, Qt::LeftButton);
        QCOMPARE(FWindow->Model().ZoomRect(), (TZoomRect{0, 0, N - 1, N - 1}));
    }

    void slidersNeverMeetAndRedrawAfterTheTimer() {
        FWindow->AssignImage(RingImage());
        auto* slider1 = Child<QSlider>("TrackBar1");
        auto* slider2 = Child<QSlider>("TrackBar2");
        auto* timer = Child<QTimer>("Timer1");
        QCOMPARE(timer->interval(), 500);
        // The timer runs only once a slider has been moved.
        QVERIFY(!timer->isActive());
        slider2->setValue(60);
        slider1->setValue(60);
        // The first slider is stopped one step below the second: 60 would meet it, so it becomes
        // 59.
        QCOMPARE(slider1->value(), 59);
        slider2->setValue(30);
        // The second slider is stopped one step above the first in turn, so 30 becomes 60.
        QCOMPARE(slider2->value(), 60);
        QVERIFY(timer->isActive());
        // A copy, since the redraw changes the picture held by the model.
        const std::vector<TRGB32> before = FWindow->Model().Picture();
        // Calls the timer's work directly instead of waiting 500 ms; it also stops the timer.
        FWindow->RedrawAfterSliders();
        QVERIFY(!timer->isActive());
        // Black below 40 % of the largest value, white above 41 %.
        QVERIFY(FWindow->Model().Picture() != before);
        const double max = FWindow->Model().Max();
        const TImageData& image = FWindow->Model().Image();
        // A step of 997 takes about 160 samples and, having no factor in common with 400, wanders
        // through the columns instead of staying in a few.
        for (size_t i = 0; i < image.size(); i += 997) {
            // Image pixel i is drawn in picture row N - 1 - i / N because the picture is upside
            // down against the image. In the grey scale one byte is enough, here blue.
            const TRGB32 colour =
                FWindow->Model().Picture()[(N - 1 - i / N) * N + i % N] & 0x0000FF;
            // The limits are one percent wider than the 40 and 41 % on each side, which leaves
            // values close to the edge of the scale out of the check.
            if (image[i] < 0.39 * max) QCOMPARE(colour, 0u);
            if (image[i] > 0.42 * max) QCOMPARE(colour, 0xFFu);
        }
    }

    void energyReadOutFollowsTheFieldPreset() {
        auto* presets = Child<QComboBox>("ComboBox1");
        presets->setCurrentIndex(0);
        // The preset fills both the field and the range in the model that the read-out uses.
        QCOMPARE(Text("Edit5"), QStringLiteral("1.27"));
        QCOMPARE(FWindow->Model().Range(), 1.27);
        // Display (270, 150) is image position (270 / 300 * 399 / 400 - 0.5, 0.5 - 150 / 300 *
        // 399 / 400); the energy grows with the square of its distance from the centre.
        MoveTo({270, 150}, Qt::NoButton);
        // Gives x = 0.39775 and y = 0.00125. The square of the distance is 0.1582, and 0.1582 /
        // 0.16 * 1.27 is about 1.256 eV: the full range is reached at a distance of 0.4.
        const double x = 270.0 / 300 * 399 / 400 - 0.5, y = 0.5 - 150.0 / 300 * 399 / 400;
        QCOMPARE(FromQText(Child<QLabel>("Label3")->text()),
                 "Mouse position: (0.398,0.001), " +
                     FloatToStrFixed((x * x + y * y) / 0.16 * 1.27, 15, 3) + " eV");
        // The corner is 0.707 from the centre, well beyond 0.4, and no energy is given there.
        MoveTo({0, 0}, Qt::NoButton);
        QCOMPARE(Child<QLabel>("Label3")->text(),
                 QStringLiteral("Mouse position: (-0.500,0.500), n/a eV"));
        // Index -1 selects no preset; the field empties and the range goes to 0.
        presets->setCurrentIndex(-1);
        QCOMPARE(Text("Edit5"), QString());
        QCOMPARE(FWindow->Model().Range(), 0.0);
    }

    // What the window saves under its region is what SAVEIM writes for the same image with
    // CURRENT1, which follows the region drawn in the window.
    void savedImageEqualsSaveImOfTheScript() {
        // Brings the image the script plots into the window and collects the line the script
        // prints.
        TWindowHost host(*FWindow);
        // Lets the script reach the region in the window. The function captures this test and
        // gives out a pointer into FWindow, so it is taken out again at the end, before cleanup()
        // destroys the window.
        InstallWindowROILookup(
            [this](int Window) { return Window == 1 ? &FWindow->ImageROI() : nullptr; });
        // A fixed seed, so a run can be repeated.
        std::mt19937 random(7);
        std::normal_distribution<double> spread(0, 60);
        TEventFileWriter file;
        file.Version(20160919);
        int64_t time = 1000000;
        for (int i = 0; i < 3000; ++i) {
            // The spread of 60 about 200 puts a few hits beyond the edge. Clamping moves them onto
            // the border pixels; otherwise row * N + column would name a wrong pixel or none.
            const int column = std::clamp(static_cast<int>(200 + spread(random)), 0, N - 1);
            const int row = std::clamp(static_cast<int>(200 + spread(random)), 0, N - 1);
            time += 40000;
            // An image event carries its pixel number as data, in the same row * N + column order
            // as TImageData.
            file.Event(time, 30, static_cast<uint32_t>(row * N + column));
        }
        file.Event(time + 40000000, 5).EndMarker();
        FDir->Write("run.vqd", file.Text());

        // The region is drawn before the script runs, because the script reads it through
        // CURRROI[1].
        SelectTab(TROIKind::Ring);
        Child<QRadioButton>("Ring.CenterX.Mouse")->click();
        MoveTo({160, 140}, Qt::NoButton, Qt::ShiftModifier);
        Child<QRadioButton>("Ring.Outer R.Mouse")->click();
        // 100 display pixels straight above the centre give an outer radius of 100 / 300 * 399 /
        // 400 = 0.3325.
        MoveTo({160, 40}, Qt::NoButton, Qt::ShiftModifier);

        TScript script;
        const std::string dir = FDir->Path() + "/";
        // RunText() returns the closing message, so a script error shows up here as the text that
        // differs.
        QCOMPARE(
            QString::fromStdString(RunText(
                script, "ELECTRON:=ADDEVENT[IM1, 0, 0, NIL, TOFSTART, IM1]\n"
                        "ADDCOINCCRIT[ELECTRON]\n"
                        "LOAD[" +
                            dir +
                            ", run.vqd, 0, 10, 0.05]\n"
                            "PLOTIMAGE[IM1RES[1], IM1]\n"
                            "SAVEIM[IM1RES[1], CURRROI[1], 1, " +
                            dir +
                            "script, im, 2]\n"
                            "PRINTLN[ROITOTEXT[CURRROI[1]], IMAGEINT[IM1RES[1], CURRROI[1]]]")),
            QStringLiteral("Normal termination."));
        QVERIFY(FWindow->Model().Sum() > 2000); // the image arrived in the window
        // An empty region would make the comparisons below agree without proving anything.
        QVERIFY(FWindow->Model().ROICounts() > 100);
        QCOMPARE(host.OutputLines.size(), size_t(1));
        const std::string& line = host.OutputLines[0];
        // PRINTLN separates its values with a tab: the text of the region comes before it and the
        // counts after it.
        QCOMPARE(line.substr(0, line.find('\t')), FWindow->Model().ROIText());
        QCOMPARE(StrToFloat(line.substr(line.find('\t') + 1)), FWindow->Model().ROICounts());

        TFileDialogRequest asked;
        // Answers the file dialog in place of a user and keeps the request for the checks below.
        // The earlier handler goes back right after the click.
        const TFileDialogSeam previous = SetFileDialogSeam([&](const TFileDialogRequest& Request) {
            asked = Request;
            return ToQText(*FDir / "window.img");
        });
        Child<QPushButton>("BitBtn4")->click();
        SetFileDialogSeam(previous);
        QCOMPARE(asked.Title, QStringLiteral("Save image data"));
        QCOMPARE(asked.DefaultSuffix, QStringLiteral("img"));
        QCOMPARE(asked.Kind, TFileDialogRequest::Save);
        const std::string saved = ReadWholeFile(*FDir / "window.img");
        // Byte for byte the same file. SAVEIM joined the names "script" and "im" with a dot.
        QCOMPARE(saved, ReadWholeFile(*FDir / "script.im.img"));
        // Makes sure that the two equal files contain the section on the region at all.
        QVERIFY(saved.find("Image ROI\r\n") != std::string::npos);
        InstallWindowROILookup(nullptr);
        QVERIFY(FErrors->Errors.empty());
    }

    void saveCancelledWritesNothing() {
        // A path left empty is the answer of a user who cancels.
        const TFileDialogSeam previous =
            SetFileDialogSeam([](const TFileDialogRequest&) { return QString(); });
        FWindow->SaveImageUnderROI();
        SetFileDialogSeam(previous);
        // The folder is empty altogether: no image, and no settings file either while the window
        // still lives.
        QVERIFY(std::filesystem::is_empty(FDir->Path()));
    }

    void clipboardAndProjection() {
        // Takes the series the projection plots; its calls and points are checked below.
        TFakeScriptHost host;
        FWindow->AssignImage(RingImage());
        SelectTab(TROIKind::Circle);
        Child<QPushButton>("BitBtn5")->click();
        // Checked before the next click, which replaces the clipboard text with the picture.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("CIRCLE, 0, 0, 0.1, 1"));
        Child<QPushButton>("BitBtn6")->click();
        const QImage copied = QGuiApplication::clipboard()->image();
        QCOMPARE(copied.size(), QSize(N, N));
        // The clipboard may hand back another pixel format, and images of different formats do not
        // compare as equal.
        QCOMPARE(copied.convertToFormat(QImage::Format_RGB32), FWindow->Picture());

        int projected = 0;
        // The callback has to come once per projection; the counter would show a second call.
        FWindow->SetProjected([&] { ++projected; });
        Child<QPushButton>("BitBtn2")->click();
        QCOMPARE(projected, 1);
        QVERIFY(std::find(host.Calls.begin(), host.Calls.end(), "GetNewSeries X project") !=
                host.Calls.end());
        QCOMPARE(host.Series.size(), size_t(4));
        double columns = 0;
        // Adding up the points of one projection gives the total under the region again, so it
        // must match the counts in Edit4, which has one decimal.
        for (const auto& [x, y] : host.Series[2]) columns += y;
        QCOMPARE(FloatToStrFixed(columns, 15, 1), FromQText(Text("Edit4")));
    }

    void keysSavedAndRestored() {
        // A second window beside the one from init(), with the same settings file, to show that
        // the window number keeps their keys apart.
        auto second = std::make_unique<TForm7>(nullptr, 2, Settings());
        QCOMPARE(second->objectName(), QStringLiteral("WImage2"));
        auto* tabs = second->findChild<QTabWidget*>(QStringLiteral("PageControl1"));
        tabs->setCurrentIndex(static_cast<int>(TROIKind::Ring));
        Type(second->findChild<QLineEdit*>(QStringLiteral("Ring.CenterX")), QStringLiteral("0.05"));
        Type(second->findChild<QLineEdit*>(QStringLiteral("Ring.Outer R")), QStringLiteral("0.35"));
        auto* subtract = second->findChild<QCheckBox*>(QStringLiteral("CheckBox2"));
        // isVisibleTo() asks whether the box would show if the window did; isVisible() would be
        // false here, as the window is hidden.
        QVERIFY(subtract->isVisibleTo(second.get()));
        subtract->click();
        QVERIFY(second->SubtractionRequested());
        tabs->setCurrentIndex(static_cast<int>(TROIKind::Circle));
        // The box stays ticked, but the request counts only while the box is offered.
        QVERIFY(!second->SubtractionRequested()); // the box is not shown on the Circle tab
        QVERIFY(!subtract->isVisibleTo(second.get()));
        // Destroying the window has its keys in the file, ready to be read below.
        second.reset();

        const TMemIniFile ini(Settings());
        QCOMPARE(ini.ReadString("WImage", "CenterX2", ""), std::string("0.05"));
        // The window number is added to the key: the outer radius is Radius2, so for window 2 it
        // reads Radius22.
        QCOMPARE(ini.ReadString("WImage", "Radius22", ""), std::string("0.35"));
        // The tick itself is saved, although the Circle tab was open and the request was off when
        // the window closed.
        QCOMPARE(ini.ReadString("WImage", "Subtract2", ""), std::string("1"));
        QVERIFY(!ini.ValueExists("WImage", "CenterX1")); // window 1 not written yet

        second = std::make_unique<TForm7>(nullptr, 2, Settings());
        // The Ring tab is opened to compare the ring and to have the box for the subtraction on
        // offer again.
        second->findChild<QTabWidget*>(QStringLiteral("PageControl1"))
            ->setCurrentIndex(static_cast<int>(TROIKind::Ring));
        // The centre and outer radius come from the file; the inner radius was not changed and is
        // still 0.1.
        QCOMPARE(second->ImageROI().Signature(), std::string("RING, 0.05, 0, 0.1, 0.35, 1"));
        QVERIFY(second->findChild<QCheckBox*>(QStringLiteral("CheckBox2"))->isChecked());
        QVERIFY(second->SubtractionRequested());
    }

    void screenshots() {
        // QSKIP leaves the test here and reports it as skipped, not as passed.
        if (ScreenshotFolder().isEmpty()) QSKIP("VESQUIN_SCREENSHOTS not set");
        FWindow->AssignImage(MeasuredRings());
        SelectTab(TROIKind::Ring);
        // The inner radius is typed first; 0.12 is below the default outer radius of 0.2, so
        // neither pushes the other. The region then encloses the bright ring at 0.15.
        Type(Field("Ring.Inner R"), QStringLiteral("0.12"));
        Type(Field("Ring.Outer R"), QStringLiteral("0.18"));
        Child<QComboBox>("ComboBox1")->setCurrentIndex(1);
        // Without Shift the move fills the position and energy read-out and leaves the region
        // where it is.
        MoveTo({220, 120}, Qt::NoButton);
        Shoot(*FWindow, "image-ring-bw");
        // Unticking the box turns the grey scale off; the cross below is taken in colour as well.
        Child<QCheckBox>("CheckBox1")->click();
        Shoot(*FWindow, "image-ring-colour");
        SelectTab(TROIKind::Cross);
        Shoot(*FWindow, "image-cross-colour");
    }

private:
    // Qt converts through UTF-8 in both directions, so texts outside ASCII survive the round trip.
    static std::string FromQText(const QString& Text) { return Text.toStdString(); }
    static QString ToQText(const std::string& Text) { return QString::fromStdString(Text); }
};

// Supplies main() with a QApplication for the widgets, the clipboard and grab().
QTEST_MAIN(ImageWindowTest)
#include "ImageWindowTest.moc"

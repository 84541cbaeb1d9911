// Pictures from a batch run: vesquin-run, with no display at all, writes the TOF chart of a
// script's series as a PNG and an SVG; the files are read back and the peak found where the
// series has it, the axis titles and the legend in the picture.

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString RunPath;

// The columns of Picture that hold a pixel of the blue Colour, and its topmost pixel.
struct TLine {
    int Left = -1, Right = -1; // first and last column with the colour
    int TopColumn = -1;        // the column of the topmost pixel
    int Top = 1 << 30;
};
TLine FindLine(const QImage& Picture, QColor Colour) {
    TLine line;
    for (int x = 0; x < Picture.width(); ++x)
        for (int y = 0; y < Picture.height(); ++y) {
            // A thin line is blended with the white around it: its pixels are bluish.
            const QColor c = Picture.pixelColor(x, y);
            if (c.alpha() < 128 || c.blue() - c.red() < (Colour.blue() - Colour.red()) / 3)
                continue;
            if (line.Left < 0) line.Left = x;
            line.Right = x;
            if (y < line.Top) {
                line.Top = y;
                line.TopColumn = x;
            }
        }
    return line;
}

// Dark pixels (text) in a rectangle of the picture.
int DarkPixels(const QImage& Picture, QRect Area) {
    int dark = 0;
    for (int x = Area.left(); x <= Area.right(); ++x)
        for (int y = Area.top(); y <= Area.bottom(); ++y) dark += qGray(Picture.pixel(x, y)) < 100;
    return dark;
}

} // namespace

class PictureFilesTest : public QObject {
    Q_OBJECT

private slots:
    void BatchRunWritesPicturesWithoutADisplay() {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        // A flat series of 30 with one point of 1000 at x = 12, on 0 ... 20.
        QFile script(home.filePath("pictures.scr"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("S:=NEWSERIES[\"peak\"]\r\n"
                     "FOR[I,0,119]\r\nADDXY[S,{I*0.1},30]\r\nNEXT\r\n"
                     "ADDXY[S,12,1000]\r\n"
                     "FOR[I,121,200]\r\nADDXY[S,{I*0.1},30]\r\nNEXT\r\n"
                     "PRINTLN[SAVEPICTURE[chart,TOF]]\r\n"
                     "PRINTLN[SAVEPICTURE[chart.svg,TOF,800,500]]\r\n");
        script.close();

        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* display : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(display));
        run.setProcessEnvironment(environment);
        run.setWorkingDirectory(home.path());
        run.start(RunPath, {"--home", home.path(), "pictures.scr"});
        QVERIFY(run.waitForFinished(60000));
        const QString errors = QString::fromUtf8(run.readAllStandardError());
        QVERIFY2(run.exitCode() == 0, qPrintable(errors));
        // The value of the command is the file written, ".png" added to a bare name.
        QCOMPARE(QString::fromUtf8(run.readAllStandardOutput()).split("\n", Qt::SkipEmptyParts),
                 QStringList({home.filePath("chart.png"), home.filePath("chart.svg")}));

        const QImage png(home.filePath("chart.png"));
        QCOMPARE(png.size(), QSize(1600, 1000));
        QSvgRenderer svg(home.filePath("chart.svg"));
        QVERIFY(svg.isValid());
        QImage drawn(800, 500, QImage::Format_ARGB32);
        drawn.fill(Qt::white);
        {
            QPainter painter(&drawn);
            svg.render(&painter);
        }
        const QColor series(0x1F, 0x77, 0xB4); // the first script series' colour
        for (const QImage& picture : {png, drawn}) {
            // The line runs from x = 0 at the plot's left edge to 20 at its right, below the
            // legend's swatch in the upper right corner; its top is the point at x = 12.
            const TLine line =
                FindLine(picture.copy(0, 0, picture.width() * 4 / 5, picture.height()), series);
            const TLine inPlot = FindLine(
                picture.copy(0, picture.height() / 5, picture.width(), picture.height()), series);
            QVERIFY(inPlot.Left >= 0 && inPlot.Right > inPlot.Left + picture.width() / 2);
            // The legend: its swatch in the upper fifth, right of the peak.
            const TLine legend = FindLine(
                picture.copy(picture.width() * 4 / 5, 0, picture.width(), picture.height() / 5),
                series);
            QVERIFY(legend.Left >= 0);
            const double x = double(line.TopColumn - inPlot.Left) / (inPlot.Right - inPlot.Left);
            QVERIFY2(std::abs(x - 0.6) < 0.01, qPrintable(QString::number(x)));
            QVERIFY(line.Top < picture.height() / 8);
            // The y title stands rotated at the left edge, beside the plot's middle.
            QVERIFY(DarkPixels(picture, QRect(0, picture.height() / 3, picture.width() / 40,
                                              picture.height() / 3)) > 20);
        }
        QFile text(home.filePath("chart.svg"));
        QVERIFY(text.open(QIODevice::ReadOnly));
        const QString content = QString::fromUtf8(text.readAll());
        QCOMPARE(content.count(">peak</text>"), 2); // the y title and the legend
    }
};

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    RunPath = QString::fromLocal8Bit(qgetenv("VESQUIN_RUN"));
    PictureFilesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "PictureFilesTest.moc"

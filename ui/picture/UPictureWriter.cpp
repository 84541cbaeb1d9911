/*
 * Draws a TOF chart or an image view through QPainter and saves it as a PNG, SVG or PDF file. A
 * save settles the format from the file name, then WritePicture checks the size, opens the target,
 * sets up a painter for that format and calls back into the matching draw function; a refused size
 * or failed write surfaces as EVesquinError. The draw functions take their fonts and margins from
 * the area they are given, so one layout serves the three formats. Their steps depend on each
 * other: margins give the plot rectangle, the rectangle gives the axis maps, and ticks and data
 * are placed through those maps.
 */
#include "ui/picture/UPictureWriter.h"

#include "core/UError.h"
#include "core/UNumberText.h"
#include "ui/analysis/UChartDecimation.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSvgGenerator>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>

namespace {

// Text is read as UTF-8, and its length is passed along, so a zero byte inside does not cut it
// short.
QString ToQ(const std::string& Text) {
    return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

const QColor TOFColour(0x1F, 0x3A, 0x93);
const QColor FitColour(0xD0, 0x1C, 0x1C);
const QColor ExtraColours[] = {QColor(0x1F, 0x77, 0xB4), QColor(0x2C, 0xA0, 0x2C),
                               QColor(0xFF, 0x7F, 0x0E), QColor(0x94, 0x67, 0xBD),
                               QColor(0x8C, 0x56, 0x4B), QColor(0x17, 0xBE, 0xCF)};
const QColor GridColour(0xE2, 0xE2, 0xE2);
const QColor TextColour(0x20, 0x20, 0x20);

// Digits counts significant digits. The g format drops trailing zeros and turns to an exponent
// once a number outgrows them: with 6 digits 1000 stays 1000, while 1000000 becomes 1e+06.
QString TickLabel(double Value, int Digits) {
    // Ticks at round values: a value a rounding step from zero is zero.
    return QString::asprintf("%.*g", Digits, Value);
}

// Ticks of an axis over Range: round values for a linear axis, decades for a logarithmic one.
struct TTick {
    // In the units of the axis, not in pixels; a TAxisMap turns it into a position when the tick
    // is drawn.
    double Value;
    QString Label;
};
// The result may be empty: for a logarithmic range that is not positive or not ascending, for one
// with no power of ten inside (2 to 5), or for a scale without a positive interval. Callers simply
// loop over what they get.
std::vector<TTick> Ticks(const TValueRange& Range, bool Log, int Divisions) {
    std::vector<TTick> ticks;
    if (Log) {
        if (!(Range.Min > 0) || !(Range.Max > Range.Min)) return ticks;
        // The 1e-9 keeps a decade lying exactly on an end of the range when log10 lands a rounding
        // error to the wrong side of it.
        const int first = static_cast<int>(std::ceil(std::log10(Range.Min) - 1e-9));
        const int last = static_cast<int>(std::floor(std::log10(Range.Max) + 1e-9));
        // Decades per tick, rounded up so that no more than Divisions ticks result. From 1 to 1e6
        // there are 7 decades; with 3 divisions the step is (7 + 2) / 3 = 3, giving ticks at 1,
        // 1000 and 1e6.
        const int step = std::max(1, (last - first + 1 + Divisions - 1) / std::max(1, Divisions));
        for (int e = first; e <= last; e += step)
            ticks.push_back({std::pow(10.0, e), TickLabel(std::pow(10.0, e), 6)});
        return ticks;
    }
    const TAxisScale scale = AxisScale(Range, Divisions);
    if (!(scale.TickInterval > 0)) return ticks;
    // The first multiple of the interval, counted from the anchor, that is not below the range.
    // With anchor 0, interval 5 and a minimum of 12, ceil(2.4) = 3 puts it at 15. The 1e-9 keeps a
    // tick that falls on the minimum itself.
    const double first =
        scale.TickAnchor +
        std::ceil((scale.Range.Min - scale.TickAnchor) / scale.TickInterval - 1e-9) *
            scale.TickInterval;
    // Each value is computed from first rather than by repeated adding, so rounding errors do not
    // pile up along the axis. The bound of 1000 ends the loop even if the interval is tiny against
    // the range.
    for (int i = 0; i < 1000; ++i) {
        double value = first + i * scale.TickInterval;
        if (value > scale.Range.Max + scale.TickInterval * 1e-9) break;
        // Without this a tick meant to be zero could be labelled with a leftover such as 1e-17.
        if (std::abs(value) < scale.TickInterval * 1e-9) value = 0;
        ticks.push_back({value, TickLabel(value, scale.Digits)});
    }
    return ticks;
}

// Maps values of an axis onto pixels, linearly or by their logarithm.
struct TAxisMap {
    // Min and Max must differ, since their distance is a divisor, and on a logarithmic axis both
    // must be positive. DrawTOFChart passes its ranges through Usable first for this reason.
    double Min, Max;
    double From, To; // pixels of Min and Max
    bool Log;
    // From may be larger than To, which is how a vertical axis grows upwards although pixels count
    // downwards. Logarithmic from 1 to 1000 on pixels 300 to 0, the value 10 lies a third of the
    // way: 300 + 1/3 * (0 - 300) = 200. Values outside the range map outside the pixels; nothing
    // is clamped here.
    double operator()(double Value) const {
        if (Log) {
            const double low = std::log10(Min), high = std::log10(Max);
            return From + (std::log10(Value) - low) / (high - low) * (To - From);
        }
        return From + (Value - Min) / (Max - Min) * (To - From);
    }
};

// Turns a reversed or empty range into one TAxisMap can divide by. The order matters: the ends are
// swapped first, so the tests that follow may take Max as the larger one.
TValueRange Usable(TValueRange Range, bool Log) {
    if (Range.Max < Range.Min) std::swap(Range.Min, Range.Max);
    if (Log) {
        if (!(Range.Max > 0)) Range.Max = 10;
        // Six decades are shown below the maximum when the minimum cannot be used: 0 to 1000
        // becomes 0.001 to 1000. Max is repaired before this line because Min is derived from it.
        if (!(Range.Min > 0) || !(Range.Min < Range.Max)) Range.Min = Range.Max / 1e6;
        return Range;
    }
    if (!(Range.Max > Range.Min)) {
        // An empty range is widened around its value, by at least 0.5 to each side: 5 to 5 becomes
        // 4.5 to 5.5. For large values the share of 1e-6 takes over, so 1e9 gets 1000 to each
        // side, where a fixed half would be lost among the digits of the labels.
        const double half = std::max(std::abs(Range.Min) * 1e-6, 0.5);
        Range = {Range.Min - half, Range.Max + half};
    }
    return Range;
}

// The painter's target, written to a file that replaces the old one only once whole.
void WritePicture(const std::string& FileName, TPictureFormat Format, int Width, int Height,
                  const std::function<void(QPainter&, const QRectF&)>& Draw) {
    // Checked before the file is opened, so a refused size leaves the disk untouched, and before
    // the image is allocated, whose memory grows with width times height.
    if (Width < PictureMinSide || Height < PictureMinSide || Width > PictureMaxSide ||
        Height > PictureMaxSide)
        throw EVesquinError("A picture of " + IntToStr(Width) + " x " + IntToStr(Height) +
                            " cannot be written: each side must be " + IntToStr(PictureMinSide) +
                            " to " + IntToStr(PictureMaxSide) + ".");
    // QSaveFile collects the output aside and puts it in place of the old file on commit().
    // Leaving this function earlier, also by an exception out of Draw, discards the new data and
    // keeps the old file.
    QSaveFile file(ToQ(FileName));
    if (!file.open(QIODevice::WriteOnly))
        throw EVesquinError("The picture " + FileName +
                            " cannot be written: " + file.errorString().toStdString());
    const QRectF area(0, 0, Width, Height);
    bool drawn = false;
    switch (Format) {
    case TPictureFormat::PNG: {
        QImage image(Width, Height, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        {
            // The inner block ends the painter before the image is encoded; an image should not be
            // read out while a painter is still active on it.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            Draw(painter, area);
        }
        // A moderate compression: a chart compresses well, and the last few percent cost time.
        drawn = image.save(&file, "PNG", 60);
        break;
    }
    case TPictureFormat::SVG: {
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(QSize(Width, Height));
        // Size and view box agree, so one unit of the drawing is one unit of the picture, as with
        // the pixels of a PNG.
        svg.setViewBox(area);
        svg.setTitle(QStringLiteral("Vesquin"));
        QPainter painter;
        // If the painter cannot begin, drawn stays false and the common check at the end throws.
        if (painter.begin(&svg)) {
            painter.fillRect(area, Qt::white);
            painter.setRenderHint(QPainter::Antialiasing);
            Draw(painter, area);
            // The painter has to end before commit(), because the generator completes its document
            // only then. The PDF branch depends on the same order.
            drawn = painter.end();
        }
        break;
    }
    case TPictureFormat::PDF: {
        QPdfWriter pdf(&file);
        pdf.setCreator(QStringLiteral("Vesquin"));
        pdf.setResolution(72); // a unit of the drawing is a point
        pdf.setPageSize(QPageSize(QSizeF(Width, Height), QPageSize::Point));
        // Without margins the painter's origin is the corner of the page, so the area starts there
        // as it does in the other formats.
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter;
        if (painter.begin(&pdf)) {
            painter.setRenderHint(QPainter::Antialiasing);
            Draw(painter, area);
            drawn = painter.end();
        }
        break;
    }
    }
    // commit() is not reached when drawing failed, so a half-made picture never replaces an
    // existing one.
    if (!drawn || !file.commit())
        throw EVesquinError("The picture " + FileName +
                            " cannot be written: " + file.errorString().toStdString());
}

// A font sized for a picture of this height, not below a readable size.
QFont PictureFont(const QRectF& Area, double Scale = 1) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(std::max(9, static_cast<int>(std::round(Area.height() / 55 * Scale))));
    return font;
}

// The origin is moved to Centre and then turned, so the text rectangle can be laid symmetrically
// around zero for both directions; a vertical title reads from bottom to top. The text is measured
// with the painter's current font, so the caller must set the font before calling.
void DrawAxisTitle(QPainter& Painter, const QString& Title, QPointF Centre, bool Vertical) {
    if (Title.isEmpty()) return;
    Painter.save();
    Painter.translate(Centre);
    if (Vertical) Painter.rotate(-90);
    const QFontMetricsF metrics(Painter.font());
    const double width = metrics.horizontalAdvance(Title);
    Painter.drawText(QRectF(-width / 2 - 2, -metrics.height() / 2, width + 4, metrics.height()),
                     Qt::AlignCenter, Title);
    Painter.restore();
}

} // namespace

// FileName is changed when it has no extension: .png is appended, and the caller must go on with
// the changed name. Other extensions than the three known ones throw, including the empty one of a
// name ending in a dot.
TPictureFormat PictureFormatOf(std::string& FileName) {
    const size_t slash = FileName.find_last_of("/\\");
    const size_t dot = FileName.find_last_of('.');
    // A dot in front of the last slash belongs to a directory: "run.1/chart" has no extension and
    // becomes "run.1/chart.png".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        FileName += ".png";
        return TPictureFormat::PNG;
    }
    std::string extension = FileName.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "png") return TPictureFormat::PNG;
    if (extension == "svg") return TPictureFormat::SVG;
    if (extension == "pdf") return TPictureFormat::PDF;
    throw EVesquinError("The picture " + FileName +
                        " cannot be written: pictures are .png, .svg or .pdf files.");
}

// Accepts forms such as "1600 x 1200", "1600x1200" or "1600,1200" by turning the separators into
// blanks first. A single number, a part that is no number or a side outside the limits gives
// nullopt; the limits are those WritePicture enforces, so an accepted size is not refused later.
std::optional<std::pair<int, int>> ReadPictureSize(const std::string& Text) {
    std::string text = Text;
    for (char& c : text)
        if (c == 'x' || c == 'X' || c == ',' || c == '*') c = ' ';
    // Two whole numbers separated by blanks.
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::nullopt;
    // The first blank after the first number ends the width; the rest of the text, leading blanks
    // included, is handed over as the height.
    const size_t gap = text.find(' ', first);
    if (gap == std::string::npos) return std::nullopt;
    int32_t width = 0, height = 0;
    if (!TryStrToInt(text.substr(first, gap - first), width) ||
        !TryStrToInt(text.substr(gap), height))
        return std::nullopt;
    const auto fits = [](int Side) { return Side >= PictureMinSide && Side <= PictureMaxSide; };
    if (!fits(width) || !fits(height)) return std::nullopt;
    return std::pair<int, int>{width, height};
}

// The two named series have fixed colours; other indexes count from 2 into ExtraColours and start
// over after its six entries, so 2 and 8 look alike.
QColor SeriesColour(int Index) {
    if (Index == TTOFChart::TOFSeriesIndex) return TOFColour;
    if (Index == TTOFChart::FitSeriesIndex) return FitColour;
    return ExtraColours[static_cast<size_t>(Index - 2) % std::size(ExtraColours)];
}

// The low alpha values, 40 and 32 of 255, make these tints rather than solid areas, so overlapping
// ranges remain visible through each other.
QColor MarkedRangeColour(TTOFChart::TMarkedRange Kind) {
    switch (Kind) {
    case TTOFChart::TMarkedRange::Integration:
        return QColor(0x2C, 0xA0, 0x2C, 40);
    case TTOFChart::TMarkedRange::Fit:
        return QColor(0xD0, 0x1C, 0x1C, 32);
    case TTOFChart::TMarkedRange::Background:
        return QColor(0x80, 0x80, 0x80, 40);
    }
    return {};
}

// On a logarithmic chart only Y is replaced: its lower end comes from the smallest positive value,
// since zero and negative counts have no logarithm. The scale is read from Chart.LogY(), while
// DrawTOFChart takes it as a parameter, so the two should agree when these ranges are passed on.
TAxisRanges FollowedChartRanges(const TTOFChart& Chart) {
    const std::optional<TAxisRanges> bounds = Chart.Bounds();
    TAxisRanges ranges = FollowedRanges(bounds);
    if (Chart.LogY())
        ranges.Y = FollowedLogRange(Chart.SmallestPositiveY(), bounds ? bounds->Y.Max : 1);
    return ranges;
}

// ---------------------------------------------------------------------------------------------
// The chart

void DrawTOFChart(QPainter& Painter, const QRectF& Area, const TTOFChart& Chart,
                  const TAxisRanges& Ranges, bool LogY) {
    Painter.save();
    const QFont font = PictureFont(Area);
    Painter.setFont(font);
    const QFontMetricsF metrics(font);
    const double line = metrics.height();
    const TValueRange x = Usable(Ranges.X, false);
    const TValueRange y = Usable(Ranges.Y, LogY);

    // The y ticks come first because their widest label sets the left margin, which sets the
    // plot's width, which in turn decides how many x ticks fit. One division is allowed per three
    // text lines: an area 1100 high with lines of 25 gets 14.
    const std::vector<TTick> yTicks = Ticks(y, LogY, std::max(2, int(Area.height() / (3 * line))));
    double labelWidth = 0;
    for (const TTick& tick : yTicks)
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(tick.Label));
    const QString title = ToQ(Chart.ScaleTitle());
    const double top = Area.top() + (title.isEmpty() ? line : 2.2 * line);
    const double left = Area.left() + labelWidth + 2.6 * line;
    const QRectF plot(QPointF(left, top),
                      QPointF(Area.right() - 1.2 * line, Area.bottom() - 3.2 * line));
    // Too small an area is left without any drawing. This exit needs its own restore() to balance
    // the save() at the top.
    if (plot.width() < 10 || plot.height() < 10) {
        Painter.restore();
        return;
    }
    const TAxisMap mapX{x.Min, x.Max, plot.left(), plot.right(), false};
    // Bottom and top are given in reverse so that larger values lie higher.
    const TAxisMap mapY{y.Min, y.Max, plot.bottom(), plot.top(), LogY};

    // x ticks: as many as their labels leave room for.
    std::vector<TTick> xTicks;
    // Fewer divisions are tried until each label has its width plus a line height of space. If
    // even one division does not fit, its ticks are used all the same.
    for (int divisions = 10; divisions >= 1; --divisions) {
        xTicks = Ticks(x, false, divisions);
        double widest = 0;
        for (const TTick& tick : xTicks)
            widest = std::max(widest, metrics.horizontalAdvance(tick.Label));
        if (xTicks.size() * (widest + line) <= plot.width()) break;
    }

    Painter.fillRect(plot, Qt::white);
    // Marked ranges under the lines.
    for (const TTOFChart::TMarked& marked : Chart.MarkedRanges()) {
        // A range reaching beyond the view is cut at the plot's edge, and one wholly outside
        // collapses onto an edge with a == b.
        const double a = std::clamp(mapX(marked.X.Min), plot.left(), plot.right());
        const double b = std::clamp(mapX(marked.X.Max), plot.left(), plot.right());
        // Skips the collapsed ranges outside the view but keeps an empty one inside it: a range
        // from 2 to 2 in a view of 0 to 10 is still drawn, one pixel wide.
        if (b <= a && !(marked.X.Min >= x.Min && marked.X.Max <= x.Max)) continue;
        Painter.fillRect(QRectF(QPointF(a, plot.top()), QPointF(std::max(b, a + 1), plot.bottom())),
                         MarkedRangeColour(marked.Kind));
    }
    // Grid.
    Painter.setPen(QPen(GridColour, 1));
    for (const TTick& tick : xTicks)
        Painter.drawLine(QPointF(mapX(tick.Value), plot.top()),
                         QPointF(mapX(tick.Value), plot.bottom()));
    for (const TTick& tick : yTicks)
        Painter.drawLine(QPointF(plot.left(), mapY(tick.Value)),
                         QPointF(plot.right(), mapY(tick.Value)));

    // The series, each thinned to the plot's width as the window thins it.
    Painter.save();
    // The extra pixel on each side keeps lines running along the edge from being cut. The clip
    // lasts until the matching restore(), so the frame and labels outside the plot are not
    // affected.
    Painter.setClipRect(plot.adjusted(-1, -1, 1, 1));
    const int columns = std::max(1, static_cast<int>(plot.width()));
    const double floor = LogFloor(y);
    for (int i = 0; i < Chart.SeriesCount(); ++i) {
        const TChartSeries& series = Chart.Series(i);
        if (!series.Checked() || series.Count() == 0) continue;
        const std::vector<TChartPoint> points =
            VisiblePoints(series.Points(), x.Min, x.Max, columns);
        // Lines thicken with the picture: at a height of 1400 a series is 2 wide and the fit 4,
        // while up to 700 they are 1 and 2.
        const double width =
            std::max(1.0, Area.height() / 700) * (i == TTOFChart::FitSeriesIndex ? 2 : 1);
        QPen pen(SeriesColour(i), width);
        pen.setJoinStyle(Qt::RoundJoin);
        pen.setCapStyle(Qt::RoundCap);
        Painter.setPen(pen);
        Painter.setBrush(Qt::NoBrush);
        // In short pieces: a wide line is stroked as one outline per call, and the outline of
        // thousands of overlapping vertical strokes costs far more than the pieces together.
        constexpr size_t Piece = 16;
        QPolygonF piece;
        // A piece of a single point draws nothing, which also covers the carried-over point that
        // may be left at the end of a series.
        const auto flush = [&] {
            if (piece.size() > 1) Painter.drawPolyline(piece);
            piece.clear();
        };
        for (const TChartPoint& p : points) {
            // A value that is not finite interrupts the line, leaving a gap instead of a join
            // across it.
            if (!std::isfinite(p.X) || !std::isfinite(p.Y)) {
                flush();
                continue;
            }
            // On a logarithmic axis zero and negative values are placed at the floor, because
            // their logarithm would give no usable position.
            const double value = LogY && !(p.Y > 0) ? floor : p.Y;
            // Far outside the plot a point only needs to lie beyond its edge.
            piece << QPointF(std::clamp(mapX(p.X), plot.left() - 1e4, plot.right() + 1e4),
                             std::clamp(mapY(value), plot.top() - 1e4, plot.bottom() + 1e4));
            if (static_cast<size_t>(piece.size()) == Piece) {
                // The last point is copied before flush() empties the piece and then opens the
                // next one, so the pieces join: the first covers points 0 to 15, the second 15 to
                // 30.
                const QPointF last = piece.back();
                flush();
                piece << last;
            }
        }
        flush();
        // A short series shows its points.
        if (series.Count() * 8 <= static_cast<size_t>(columns) && i != TTOFChart::FitSeriesIndex) {
            Painter.setBrush(SeriesColour(i));
            for (const TChartPoint& p : points)
                if (std::isfinite(p.X) && std::isfinite(p.Y))
                    Painter.drawEllipse(QPointF(mapX(p.X), mapY(LogY && !(p.Y > 0) ? floor : p.Y)),
                                        2.5 * width, 2.5 * width);
        }
    }
    // Ends the clipping and must come before the frame, ticks and labels, most of which lie
    // outside the plot.
    Painter.restore();

    // Frame, ticks and labels.
    Painter.setPen(QPen(TextColour, 1));
    Painter.setBrush(Qt::NoBrush);
    Painter.drawRect(plot);
    for (const TTick& tick : xTicks) {
        const double at = mapX(tick.Value);
        Painter.drawLine(QPointF(at, plot.bottom()), QPointF(at, plot.bottom() + line / 3));
        const double w = metrics.horizontalAdvance(tick.Label);
        Painter.drawText(QRectF(at - w / 2 - 2, plot.bottom() + line / 2, w + 4, line),
                         Qt::AlignCenter, tick.Label);
    }
    for (const TTick& tick : yTicks) {
        const double at = mapY(tick.Value);
        Painter.drawLine(QPointF(plot.left() - line / 3, at), QPointF(plot.left(), at));
        Painter.drawText(
            QRectF(plot.left() - labelWidth - line / 2, at - line / 2, labelWidth, line),
            Qt::AlignRight | Qt::AlignVCenter, tick.Label);
    }
    QFont bold = font;
    bold.setBold(true);
    // Set before the titles are drawn, since DrawAxisTitle measures with the painter's font;
    // metrics and line still belong to the regular one.
    Painter.setFont(bold);
    DrawAxisTitle(Painter, ToQ(Chart.XTitle()), QPointF(plot.center().x(), Area.bottom() - line),
                  false);
    DrawAxisTitle(Painter, ToQ(Chart.YTitle()),
                  QPointF(Area.left() + 0.8 * line, plot.center().y()), true);
    Painter.setFont(font);
    if (!title.isEmpty())
        Painter.drawText(QRectF(Area.left(), Area.top() + 0.4 * line, Area.width(), line),
                         Qt::AlignCenter, title);

    // The legend: each checked series' colour and name, in the upper right corner.
    std::vector<int> shown;
    // The same condition as in the drawing loop, so the legend lists just the series that were
    // drawn. Indexes are kept rather than names because the colour depends on them.
    for (int i = 0; i < Chart.SeriesCount(); ++i)
        if (Chart.Series(i).Checked() && Chart.Series(i).Count() > 0) shown.push_back(i);
    if (!shown.empty()) {
        double widest = 0;
        for (int i : shown)
            widest = std::max(widest, metrics.horizontalAdvance(ToQ(Chart.Series(i).Name())));
        // The box ends half a line from the plot's right edge. Its height has 0.2 of a line spare
        // above and below the rows: three series make it 3.4 lines high.
        const QRectF box(plot.right() - widest - 3.2 * line, plot.top() + line / 2,
                         widest + 2.7 * line, (shown.size() + 0.4) * line);
        Painter.setPen(QPen(GridColour, 1));
        Painter.setBrush(QColor(255, 255, 255, 220));
        Painter.drawRect(box);
        double row = box.top() + 0.2 * line;
        for (int i : shown) {
            Painter.setPen(QPen(SeriesColour(i), std::max(2.0, line / 6)));
            Painter.drawLine(QPointF(box.left() + 0.3 * line, row + line / 2),
                             QPointF(box.left() + 1.6 * line, row + line / 2));
            Painter.setPen(TextColour);
            Painter.drawText(QRectF(box.left() + 2 * line, row, widest + line, line),
                             Qt::AlignLeft | Qt::AlignVCenter, ToQ(Chart.Series(i).Name()));
            row += line;
        }
    }
    Painter.restore();
}

// FileName is a copy, so an appended .png applies to the file written but is not seen by the
// caller. The lambda may capture by reference because WritePicture calls it before returning.
void SaveTOFChartPicture(std::string FileName, const TTOFChart& Chart, const TAxisRanges& Ranges,
                         bool LogY, int Width, int Height) {
    const TPictureFormat format = PictureFormatOf(FileName);
    WritePicture(FileName, format, Width, Height, [&](QPainter& Painter, const QRectF& Area) {
        DrawTOFChart(Painter, Area, Chart, Ranges, LogY);
    });
}

// ---------------------------------------------------------------------------------------------
// Images

void DrawImageView(QPainter& Painter, const QRectF& Area, const TImageViewModel& View,
                   const std::string& Title) {
    Painter.save();
    const QFont font = PictureFont(Area, 1.2);
    Painter.setFont(font);
    const QFontMetricsF metrics(font);
    const double line = metrics.height();
    const int n = View.AxisLength();
    const TZoomRect& zoom = View.ZoomRect();
    // The display shows picture pixels Left ... Right - 1 and Top ... Bottom - 1.
    const QRectF source(zoom.Left, zoom.Top, std::max(1, zoom.Right - zoom.Left),
                        std::max(1, zoom.Bottom - zoom.Top));

    // Sample texts stand in for the real labels here: the number of ticks depends on the image's
    // width, which is known only after these margins are.
    const double labelWidth = metrics.horizontalAdvance(QStringLiteral("-0.000"));
    const double barLabels = metrics.horizontalAdvance(QStringLiteral("0.000E00"));
    const double top = Area.top() + 4.4 * line;
    const double bottom = Area.bottom() - 3.2 * line;
    const double left = Area.left() + labelWidth + 2.6 * line;
    // Right of the image: the rows' labels and title, then the colour bar and its labels.
    const double rowLabels = metrics.horizontalAdvance(QString::number(n));
    const double right = Area.right() - (rowLabels + barLabels + 6 * line);
    // The image keeps the shape of the part shown.
    double side = std::min(right - left, bottom - top);
    if (side < 10) {
        Painter.restore();
        return;
    }
    const double aspect = source.width() / source.height();
    QRectF image(left, top, side, side);
    if (aspect > 1)
        image.setHeight(side / aspect);
    else
        image.setWidth(side * aspect);
    image.moveTop(top + (bottom - top - image.height()) / 2);

    // The pixels at the picture's own resolution, without smoothing: each image pixel a sharp
    // square, in every format.
    const QImage whole(reinterpret_cast<const uchar*>(View.Picture().data()), n, n,
                       static_cast<qsizetype>(n) * 4, QImage::Format_RGB32);
    const QSize target(std::max(1, static_cast<int>(std::round(image.width()))),
                       std::max(1, static_cast<int>(std::round(image.height()))));
    QImage shown =
        whole.copy(source.toRect()).scaled(target, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // Makes sure of four bytes per pixel, which the QRgb writes below rely on.
    shown = shown.convertToFormat(QImage::Format_RGB32);
    if (View.ROIDrawing() == TROIDrawing::Outline) {
        // The outline is made for the scaled size and applied after scaling, so its pixels are not
        // enlarged along with the image. It is stored row by row, target.width() entries each.
        const std::vector<uint8_t> outline =
            ROIOutline(View.ImageROI(), n, source.left(), source.top(), source.width(),
                       source.height(), target.width(), target.height());
        for (int yy = 0; yy < target.height(); ++yy) {
            auto* pixels = reinterpret_cast<QRgb*>(shown.scanLine(yy));
            for (int xx = 0; xx < target.width(); ++xx)
                if (outline[static_cast<size_t>(yy) * target.width() + xx])
                    pixels[xx] = ROIOutlineRgb;
        }
    }
    Painter.drawImage(QRectF(image.topLeft(), QSizeF(target)), shown);
    // The rectangle takes over the rounded size just drawn, so the frame, ticks and colour bar
    // meet the actual edge of the pixels.
    image.setSize(QSizeF(target));
    Painter.setPen(QPen(TextColour, 1));
    Painter.setBrush(Qt::NoBrush);
    Painter.drawRect(image);

    // Normalised coordinates below and left, pixels above and right.
    const TValueRange xs{source.left() / n - 0.5, source.right() / n - 0.5};
    const TValueRange ys{0.5 - source.bottom() / n, 0.5 - source.top() / n};
    const TValueRange columns{source.left(), source.right()};
    const TValueRange rows{n - source.bottom(), n - source.top()};
    const TAxisMap mapX{xs.Min, xs.Max, image.left(), image.right(), false};
    const TAxisMap mapY{ys.Min, ys.Max, image.bottom(), image.top(), false};
    const TAxisMap mapColumn{columns.Min, columns.Max, image.left(), image.right(), false};
    const TAxisMap mapRow{rows.Min, rows.Max, image.bottom(), image.top(), false};
    // Derived from the width alone and shared by all four axes, with no fewer than 2 divisions.
    const int divisions = std::max(2, static_cast<int>(image.width() / (5 * line)));
    const auto horizontal = [&](const TAxisMap& Map, const TValueRange& Range, bool Below) {
        for (const TTick& tick : Ticks(Range, false, divisions)) {
            const double at = Map(tick.Value);
            const double edge = Below ? image.bottom() : image.top();
            const double out = Below ? line / 3 : -line / 3;
            Painter.drawLine(QPointF(at, edge), QPointF(at, edge + out));
            const double w = metrics.horizontalAdvance(tick.Label);
            Painter.drawText(
                QRectF(at - w / 2 - 2, Below ? edge + line / 2 : edge - 1.5 * line, w + 4, line),
                Qt::AlignCenter, tick.Label);
        }
    };
    const auto vertical = [&](const TAxisMap& Map, const TValueRange& Range, bool Left) {
        for (const TTick& tick : Ticks(Range, false, divisions)) {
            const double at = Map(tick.Value);
            const double edge = Left ? image.left() : image.right();
            Painter.drawLine(QPointF(edge, at), QPointF(edge + (Left ? -line / 3 : line / 3), at));
            if (Left)
                Painter.drawText(
                    QRectF(edge - labelWidth - line / 2, at - line / 2, labelWidth, line),
                    Qt::AlignRight | Qt::AlignVCenter, tick.Label);
            else
                Painter.drawText(QRectF(edge + line / 2, at - line / 2, 3 * line, line),
                                 Qt::AlignLeft | Qt::AlignVCenter, tick.Label);
        }
    };
    horizontal(mapX, xs, true);
    horizontal(mapColumn, columns, false);
    vertical(mapY, ys, true);
    vertical(mapRow, rows, false);
    DrawAxisTitle(Painter, QStringLiteral("x"),
                  QPointF(image.center().x(), image.bottom() + 2.3 * line), false);
    DrawAxisTitle(Painter, QStringLiteral("y"),
                  QPointF(Area.left() + 0.8 * line, image.center().y()), true);
    DrawAxisTitle(Painter, QStringLiteral("column"),
                  QPointF(image.center().x(), image.top() - 2.3 * line), false);

    // The colour bar with the counts of its scale.
    const TColourScale& scale = View.BlackAndWhite() ? BWColourScale() : ColourScale();
    const QRectF bar(image.right() + rowLabels + 3.4 * line, image.top(), line, image.height());
    // At least two rows, because the loop divides by the height less one.
    QImage gradient(1, std::max(2, static_cast<int>(bar.height())), QImage::Format_RGB32);
    // The top row gets the entry ColourScaleMax and the bottom row entry 0, so the bar brightens
    // or changes in the same direction as the count labels beside it rise.
    for (int yy = 0; yy < gradient.height(); ++yy)
        gradient.setPixel(0, yy,
                          scale[static_cast<size_t>((gradient.height() - 1 - yy) * ColourScaleMax /
                                                    (gradient.height() - 1))]);
    Painter.drawImage(bar, gradient);
    // Only a frame, since the brush was set to NoBrush earlier; a filled one would cover the
    // gradient.
    Painter.drawRect(bar);
    const TCountScale counts = View.CountScale();
    for (int i = 0; i <= 4; ++i) {
        // Five evenly spaced labels from Black to Full: 100 and 500 give 100, 200, 300, 400 and
        // 500, starting at the bottom of the bar.
        const double value = counts.Black + (counts.Full - counts.Black) * i / 4;
        const double at = bar.bottom() - bar.height() * i / 4;
        Painter.drawLine(QPointF(bar.right(), at), QPointF(bar.right() + line / 3, at));
        Painter.drawText(QRectF(bar.right() + line / 2, at - line / 2, barLabels + line, line),
                         Qt::AlignLeft | Qt::AlignVCenter, ToQ(CountScaleLabel(value)));
    }
    DrawAxisTitle(Painter, QStringLiteral("Counts"),
                  QPointF(bar.center().x(), bar.top() - 1.1 * line), false);
    DrawAxisTitle(Painter, QStringLiteral("row"),
                  QPointF(image.right() + rowLabels + 1.6 * line, image.center().y()), true);

    QFont bold = font;
    bold.setBold(true);
    Painter.setFont(bold);
    Painter.drawText(QRectF(Area.left(), Area.top() + 0.2 * line, Area.width(), line * 1.2),
                     Qt::AlignCenter, ToQ(Title));
    Painter.setFont(font);
    // What the region is, under the title.
    if (View.ImageROI().Area() > 0)
        Painter.drawText(QRectF(Area.left(), Area.top() + 1.3 * line, Area.width(), line),
                         Qt::AlignCenter, ToQ("ROI " + View.ROIText()));
    Painter.restore();
}

// Follows the same path as SaveTOFChartPicture, and here too a completed file name stays local to
// the call.
void SaveImagePicture(std::string FileName, const TImageViewModel& View, const std::string& Title,
                      int Width, int Height) {
    const TPictureFormat format = PictureFormatOf(FileName);
    WritePicture(FileName, format, Width, Height, [&](QPainter& Painter, const QRectF& Area) {
        DrawImageView(Painter, Area, View, Title);
    });
}

#pragma once
// Pictures of the TOF chart and of an image window as files: PNG (QImage), SVG (QSvgGenerator)
// and PDF (QPdfWriter), all three drawn by the same painter code, with the axes and their
// titles, the legend, the shaded ranges, the colour bar and the region as the windows show
// them. Drawing text needs a QGuiApplication; vesquin-run starts one on the offscreen platform
// when a script asks for a picture.

#include "ui/analysis/UImageView.h"
#include "ui/analysis/UTOFChart.h"

#include <QColor>
#include <string>

class QPainter;
class QRectF;

enum class TPictureFormat { PNG, SVG, PDF };

// The format a file name asks for by its extension (.png, .svg or .pdf, any case); a name
// without an extension gets ".png" (FileName is completed). Any other extension fails with an
// EVesquinError naming the file.
TPictureFormat PictureFormatOf(std::string& FileName);

// Sizes a picture may have, in pixels (points for a PDF).
constexpr int PictureMinSide = 50;
constexpr int PictureMaxSide = 10000;
// "1600 x 1000", "1600x1000" or "1600, 1000"; nothing for a text that is no such pair or a side
// outside PictureMinSide ... PictureMaxSide.
std::optional<std::pair<int, int>> ReadPictureSize(const std::string& Text);

// The colours of the chart's lines: the histogram, the fit, then one per script series in turn;
// and the shades of its marked ranges.
QColor SeriesColour(int Index);
QColor MarkedRangeColour(TTOFChart::TMarkedRange Kind);
// The region's outline in image pictures.
constexpr QRgb ROIOutlineRgb = 0xFF00FF00;

// The ranges the chart's axes show while they follow its series.
TAxisRanges FollowedChartRanges(const TTOFChart& Chart);

// The chart over Ranges, linear or logarithmic in y, drawn into Area.
void DrawTOFChart(QPainter& Painter, const QRectF& Area, const TTOFChart& Chart,
                  const TAxisRanges& Ranges, bool LogY);
// The same written to FileName (its format by the extension, see PictureFormatOf), Width x
// Height; replaces the file whole. Fails with an EVesquinError naming the file.
void SaveTOFChartPicture(std::string FileName, const TTOFChart& Chart, const TAxisRanges& Ranges,
                         bool LogY, int Width, int Height);

// The part of the image the view shows, with Title above it, its normalised coordinates and
// pixels on the edges, the colour bar with the counts of its scale, and the region as the view
// draws it.
void DrawImageView(QPainter& Painter, const QRectF& Area, const TImageViewModel& View,
                   const std::string& Title);
void SaveImagePicture(std::string FileName, const TImageViewModel& View, const std::string& Title,
                      int Width, int Height);

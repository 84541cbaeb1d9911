/*
 * Turns an image of counts into a coloured picture and keeps the region, sliders, zoom, mouse and
 * read-out state that goes with it. PlotImage turns values into colour indices with the current
 * sliders; Compose turns those indices and the region into picture pixels, so a change of palette
 * or region repeats only the second stage. Region edits go through the editor and then ROIChanged,
 * which renews the region's sum and the picture. Public calls that change state end by announcing
 * it through FChanges, which the private helpers leave to their callers.
 */
#include "ui/analysis/UImageView.h"

#include "backend/UIniFile.h"
#include "core/UError.h"
#include "core/UImageText.h"
#include "core/UNumberText.h"
#include "core/UPhotoelectronSpectrum.h"
#include "script/UScript.h"
#include "script/UScriptHost.h"

#include <algorithm>
#include <cmath>

namespace {

const char* const Section = "WImage";

// Laid over the picture inside the region: red and green inverted, as a yellow picture of the
// region combined by exclusive-or.
constexpr TRGB32 ROIOverlay = 0x00FFFF00;

// Sum of the values of the pixels inside the region.
double SumInside(const TImageData& Image, const TImageROI& ROI) {
    double sum = 0;
    const int size = static_cast<int>(Image.size());
    for (int i = 0; i < size; ++i)
        if (ROI.GetBits(i)) sum += Image[i];
    return sum;
}

std::string OneDecimal(double Value) {
    return FloatToStrFixed(Value, 15, 1);
}

std::string ThreeDecimals(double Value) {
    return FloatToStrFixed(Value, 15, 3);
}

} // namespace

// The index and picture buffers get their size here and are never resized. AssignImage refuses
// images of another size, which keeps the loops of PlotImage and Compose within bounds. The zero
// image must exist before PlotImage runs, because that dereferences FImage.
TImageViewModel::TImageViewModel(int AxisLength)
    : FAxisLength(AxisLength), FZoom(AxisLength),
      FPositionText("Mouse position: (0.000, 0.000), n/a eV") {
    const size_t pixels = static_cast<size_t>(AxisLength) * AxisLength;
    FImage = std::make_shared<const TImageData>(pixels, 0.0);
    FScaleIndices.assign(pixels, 0);
    FPicture.assign(pixels, 0);
    PlotImage();
}

// --- The image ---

void TImageViewModel::AssignImage(std::shared_ptr<const TImageData> Image) {
    const size_t pixels = static_cast<size_t>(FAxisLength) * FAxisLength;
    // Checked before any member changes, so a refused or null image leaves the current one, its
    // picture and the assignment count as they were.
    if (!Image || Image->size() != pixels)
        throw EVesquinError("The image has " + IntToStr(Image ? Image->size() : 0) +
                            " pixels, but the image window shows " + IntToStr(FAxisLength) + " x " +
                            IntToStr(FAxisLength) +
                            ". Please restart the Vesquin program after changing the image "
                            "size.");
    // Lives until the end of the call and so spans PlotImage, which announces by itself; listeners
    // are to be told once per call.
    const TModelChanges::TChange change(FChanges);
    FImage = std::move(Image);
    ++FAssignments;
    PlotImage();
}

void TImageViewModel::AssignImage(const TImageData& Image) {
    AssignImage(std::make_shared<const TImageData>(Image));
}

void TImageViewModel::PlotImage() {
    const TImageData& image = *FImage;
    // max_element returns the end iterator for an empty image, which must not be dereferenced.
    FMax = image.empty() ? 0 : *std::max_element(image.begin(), image.end());
    FSum = 0;
    // CountScale reports the range the picture was coloured with, so the sliders are recorded
    // here. Moving a slider later does not alter the reported range until the next plot.
    FPlottedSlider1 = FSlider1;
    FPlottedSlider2 = FSlider2;
    if (FMax > 0) {
        // One pass for the indices and both sums: large images are read at memory speed.
        const TScaleIndexer index(FMax, FSlider1, FSlider2);
        const TImageROI& roi = ImageROI();
        double sum = 0;
        double inside = 0;
        const int size = static_cast<int>(image.size());
        for (int i = 0; i < size; ++i) {
            const double value = image[i];
            sum += value;
            if (roi.GetBits(i)) inside += value;
            FScaleIndices[i] = static_cast<uint16_t>(index(value));
        }
        FSum = sum;
        FROICounts = inside;
    } else {
        // Without a positive maximum there is no range to scale by. FSum stays 0 even if the
        // values are negative, while the region's counts are still their true sum.
        std::fill(FScaleIndices.begin(), FScaleIndices.end(), 0); // black in both scales
        FROICounts = SumInside(image, ImageROI());
    }
    Compose();
    FChanges.Announce();
}

// Rebuilds every picture pixel from the stored indices, never from the previous picture, so
// repeated calls cannot invert a region twice. It does not announce.
void TImageViewModel::Compose() {
    const TColourScale& scale = FBlackAndWhite ? BWColourScale() : ColourScale();
    const TImageROI& roi = ImageROI();
    const size_t n = static_cast<size_t>(FAxisLength);
    // A region made for another image size would land on the wrong pixels: none is laid over.
    const bool overlay = FROIDrawing == TROIDrawing::ExclusiveOr &&
                         roi.AxisLength() == FAxisLength && roi.Area() > 0;
    for (size_t pictureRow = 0; pictureRow < n; ++pictureRow) {
        // Flips the image vertically, since image row 0 belongs at the bottom. With n = 400,
        // picture row 0 starts at image index 399 * 400 = 159600, the last image row.
        const size_t first = (n - 1 - pictureRow) * n;
        const uint16_t* indices = FScaleIndices.data() + first;
        TRGB32* pixels = FPicture.data() + pictureRow * n;
        // Without an overlay the region need not be tested for each pixel.
        if (!overlay) {
            for (size_t column = 0; column < n; ++column) pixels[column] = scale[indices[column]];
            continue;
        }
        for (size_t column = 0; column < n; ++column) {
            const bool inside = roi.GetBits(static_cast<int>(first + column));
            // The mask leaves alpha and blue alone: white 0xFFFFFFFF becomes blue 0xFF0000FF
            // inside the region.
            pixels[column] = scale[indices[column]] ^ (inside ? ROIOverlay : 0);
        }
    }
}

// --- Colours ---

TCountScale TImageViewModel::CountScale() const {
    // The sliders count down from the maximum, so slider 2 sets the black end. With a maximum of
    // 200 and sliders at 20 and 90, black is 200 * 10 / 100 = 20 and full colour 200 * 80 / 100 =
    // 160.
    return {FMax * (SliderMax - FPlottedSlider2) / SliderMax,
            FMax * (SliderMax - FPlottedSlider1) / SliderMax};
}

void TImageViewModel::SetROIDrawing(TROIDrawing Drawing) {
    FROIDrawing = Drawing;
    Compose();
    FChanges.Announce();
}

std::string CountScaleLabel(double Count) {
    const double size = std::abs(Count);
    // Zero is kept out of the one-decimal case so that it reads "0"; the absolute value gives
    // small negative counts their decimal too.
    return FloatToStrFixed(Count, 4, size > 0 && size < 10 ? 1 : 0);
}

std::vector<uint8_t> ROIOutline(const TImageROI& Region, int AxisLength, double Left, double Top,
                                double Columns, double Rows, int Width, int Height) {
    // Negative sizes are raised to 0 before the multiplication, as they would otherwise convert to
    // huge unsigned lengths. Every early return then hands back a buffer of zeros in the requested
    // size.
    std::vector<uint8_t> outline(static_cast<size_t>(std::max(Width, 0)) * std::max(Height, 0), 0);
    if (Width <= 0 || Height <= 0 || Region.AxisLength() != AxisLength || Region.Area() == 0)
        return outline;
    const int n = AxisLength;
    // Which drawing pixels show a pixel of the region: one picture column per drawing column,
    // one picture row per drawing row.
    std::vector<int> columns(Width), rows(Height);
    // Samples at the middle of each drawing pixel: with Left 0, Columns 4 and Width 8, x = 3 gives
    // 3.5 * 4 / 8 = 1.75, so column 1. Clamping repeats the border pixels where the rectangle
    // reaches beyond the picture.
    for (int x = 0; x < Width; ++x)
        columns[x] =
            std::clamp(static_cast<int>(std::floor(Left + (x + 0.5) * Columns / Width)), 0, n - 1);
    for (int y = 0; y < Height; ++y)
        rows[y] =
            std::clamp(static_cast<int>(std::floor(Top + (y + 0.5) * Rows / Height)), 0, n - 1);
    std::vector<uint8_t> inside(outline.size());
    for (int y = 0; y < Height; ++y) {
        // Picture rows count from the top and region bits from the bottom row, the same flip as in
        // Compose.
        const int first = (n - 1 - rows[y]) * n;
        for (int x = 0; x < Width; ++x)
            inside[static_cast<size_t>(y) * Width + x] = Region.GetBits(first + columns[x]);
    }
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            const size_t at = static_cast<size_t>(y) * Width + x;
            // Pixels inside are never marked, so the line lies just outside the region.
            if (inside[at]) continue;
            // The edge tests also stop a neighbour from wrapping round: at x = 0, at - 1 would be
            // the last pixel of the row above. Where the region reaches the drawing's edge, no
            // line is drawn along that edge.
            outline[at] = (x > 0 && inside[at - 1]) || (x + 1 < Width && inside[at + 1]) ||
                          (y > 0 && inside[at - Width]) || (y + 1 < Height && inside[at + Width]);
        }
    return outline;
}

void TImageViewModel::SetBlackAndWhite(bool Value) {
    // The indices do not depend on the palette, so composing is enough and no replot is needed.
    FBlackAndWhite = Value;
    Compose();
    FChanges.Announce();
}

int TImageViewModel::MoveSlider1(int Position) {
    Position = std::clamp(Position, 0, SliderMax);
    // Slider 1 stays below slider 2: with slider 2 at 60, a request for 75 ends at 59. As slider 2
    // is never below 1, the result cannot fall under 0.
    FSlider1 = Position >= FSlider2 ? FSlider2 - 1 : Position;
    FChanges.Announce();
    return FSlider1;
}

int TImageViewModel::MoveSlider2(int Position) {
    Position = std::clamp(Position, 0, SliderMax);
    // The mirror of MoveSlider1: slider 1 is at most 99, so one above it still lies within
    // SliderMax.
    FSlider2 = Position <= FSlider1 ? FSlider1 + 1 : Position;
    FChanges.Announce();
    return FSlider2;
}

// --- Numbers ---

std::string TImageViewModel::MaxText() const {
    return OneDecimal(FMax);
}

std::string TImageViewModel::SumText() const {
    return OneDecimal(FSum);
}

std::string TImageViewModel::ROIAreaText() const {
    return IntToStr(ImageROI().Area());
}

std::string TImageViewModel::ROICountsText() const {
    return OneDecimal(FROICounts);
}

// --- The region ---

void TImageViewModel::SelectROIKind(TROIKind Kind) {
    FEditor.SelectKind(Kind);
    ROIChanged();
    FChanges.Announce();
}

void TImageViewModel::TypeROIParameter(TROIParameter Parameter, const std::string& Text) {
    // The field's text and whether it is accepted change also when the region does not.
    if (FEditor.TypeParameter(Parameter, Text)) ROIChanged();
    FChanges.Announce();
}

void TImageViewModel::SetMouseTarget(TMouseTarget Target) {
    FEditor.SetMouseTarget(Target);
    FChanges.Announce();
}

void TImageViewModel::SetSubtractChecked(bool Value) {
    FSubtract = Value;
    FChanges.Announce();
}

// The maximum, total and colour indices do not depend on the region, so only its sum and the
// picture are renewed. Call it after the editor has changed, and announce afterwards.
void TImageViewModel::ROIChanged() {
    FROICounts = SumInside(*FImage, ImageROI());
    Compose();
}

// --- Energy read-out ---

// The presets are those of the spectrum of an inversion, which converts radii as the read-out
// does.
std::string TImageViewModel::RangePresetText(int Index) {
    const std::vector<TFieldPreset>& presets = FieldPresets();
    return Index >= 0 && Index < static_cast<int>(presets.size()) ? presets[Index].Range : "";
}

std::vector<std::string> TImageViewModel::RangePresetCaptions() {
    std::vector<std::string> captions;
    for (const TFieldPreset& preset : FieldPresets()) captions.push_back(preset.Caption);
    return captions;
}

void TImageViewModel::SetRangeText(const std::string& Text) {
    // Text that is no number sets 0, which turns the energy read-out off. The stored position text
    // keeps its old energy until the next processed mouse move.
    if (!TryStrToFloat(Text, FRange)) FRange = 0;
    FChanges.Announce();
}

std::string TImageViewModel::PositionTextAt(TDoublePoint Position) const {
    std::string energy = "n/a";
    if (FRange > 0) {
        const TROIParams& params = FEditor.Params();
        // The radius is measured from the region's centre parameters, whatever kind of region is
        // selected.
        const double d = std::hypot(Position.X - params.CenterX, Position.Y - params.CenterY);
        // Energy grows with the square of the radius and equals the range at 0.4. With a range of
        // 2, a distance of 0.2 gives 0.25 * 2 = 0.500 eV; from 0.6 outwards the read-out stays
        // "n/a".
        if (d < 0.6) energy = ThreeDecimals((d / 0.4) * (d / 0.4) * FRange);
    }
    return "Mouse position: (" + ThreeDecimals(Position.X) + "," + ThreeDecimals(Position.Y) +
           "), " + energy + " eV";
}

// --- Zoom ---

void TImageViewModel::SetDisplaySize(int Width, int Height) {
    FZoom.SetDisplaySize(Width, Height);
    FChanges.Announce();
}

void TImageViewModel::RestoreAspectRatio() {
    FZoom.RestoreAspectRatio();
    FChanges.Announce();
}
std::pair<int, int> TImageViewModel::PixelAt(TDoublePoint Position) const {
    const int n = FAxisLength;
    const auto pixel = [n](double Coordinate) {
        // Image coordinates run from -0.5 to 0.5. With n = 400, 0 maps to pixel 200, and 0.5 would
        // map to 400, which the clamp brings back to 399.
        return std::clamp(static_cast<int>(std::floor((Coordinate + 0.5) * n)), 0, n - 1);
    };
    return {pixel(Position.X), pixel(Position.Y)};
}

std::string TImageViewModel::ViewText() const {
    // The display shows picture pixels Left ... Right - 1 and Top ... Bottom - 1 (the top row
    // of the picture is the image's last).
    const TZoomRect& r = FZoom.Rect();
    // A double, so that the divisions below keep their fractions.
    const double n = FAxisLength;
    // The right and bottom edges are exclusive; the maximum keeps an empty rectangle from showing
    // a last pixel before its first.
    const int lastColumn = std::max(r.Left, r.Right - 1);
    const int lastRow = std::max(r.Top, r.Bottom - 1);
    // The y limits swap because the picture's top is the image's high end: Top 100 and Bottom 300
    // of 400 give y -0.250 to 0.250 and rows 100 to 299.
    return "View x " + ThreeDecimals(r.Left / n - 0.5) + " … " + ThreeDecimals(r.Right / n - 0.5) +
           ", y " + ThreeDecimals(0.5 - r.Bottom / n) + " … " + ThreeDecimals(0.5 - r.Top / n) +
           "\ncolumns " + IntToStr(r.Left) + "–" + IntToStr(lastColumn) + ", rows " +
           IntToStr(FAxisLength - 1 - lastRow) + "–" + IntToStr(FAxisLength - 1 - r.Top);
}

// --- Mouse ---

void TImageViewModel::MousePress(int X, int Y) {
    // X0, Y0 stay at the press position for the zoom rectangle, while X1, Y1 follow each processed
    // move for panning.
    FX0 = FX1 = X;
    FY0 = FY1 = Y;
    FFocusRect = TZoomRect{X, Y, X, Y};
    FChanges.Announce();
}

bool TImageViewModel::MouseMove(int X, int Y, const TMouseState& State, uint32_t Tick) {
    // Unsigned subtraction gives the right interval even when the tick counter wraps: from
    // 0xFFFFFFF0 to 0x10 is 32 ms. FMoved lets the first move through, as there is no earlier tick
    // to compare with.
    if (FMoved && Tick - FLastMouseMove < MouseMoveInterval) return false;
    FMoved = true;
    FLastMouseMove = Tick;

    // Taken before any panning, so the read-outs and a Shift-drag in this move refer to the view
    // as it was when the move arrived.
    const TDoublePoint position = FZoom.ImagePosition(X, Y);
    FPositionText = PositionTextAt(position);
    const auto [column, row] = PixelAt(position);
    FPixelText = "Pixel (" + IntToStr(column) + ", " + IntToStr(row) + ") = " +
                 FloatToStrGeneral((*FImage)[static_cast<size_t>(row) * FAxisLength + column]);
    if (State.Left && FFocusRect) FFocusRect = TZoomRect{FX0, FY0, X, Y};
    // Pans by the distance since the last processed move. Skipped moves leave FX1 and FY1 alone,
    // so their distance is included in the next one.
    if (State.Right) FZoom.Pan(FX1 - X, FY1 - Y);
    if (State.Shift) {
        // The anisotropy divides by the row; on the top row it has no value.
        const std::optional<double> anisotropy =
            Y != 0 ? std::optional<double>(FZoom.AspectAt(X, Y)) : std::nullopt;
        if (FEditor.DragTo(position, anisotropy)) ROIChanged();
    }
    FX1 = X;
    FY1 = Y;
    FChanges.Announce();
    return true;
}

void TImageViewModel::MouseRelease(int X, int Y, bool LeftButton) {
    FFocusRect.reset();
    // Uses the release position itself, not the last processed move, which may lag behind because
    // of the skipped ones.
    if (LeftButton) FZoom.Drag(FX0, FY0, X, Y);
    FChanges.Announce();
}

// --- Buttons ---

void TImageViewModel::SaveImage(const std::string& FileName) const {
    SaveImageText(FileName, *FImage, &ImageROI(), true, 2);
}

void TImageViewModel::Project() const {
    ShowROIProjection(ScriptHost(), *FImage, &ImageROI());
}

// --- Persisted choices ---

void TImageViewModel::ReadSettings(const TMemIniFile& Ini, int Window) {
    const std::string n = IntToStr(Window);
    const TROIParams defaults = DefaultROIParams();
    TROIParams params;
    params.CenterX = Ini.ReadFloat(Section, "CenterX" + n, defaults.CenterX);
    params.CenterY = Ini.ReadFloat(Section, "CenterY" + n, defaults.CenterY);
    params.Radius = Ini.ReadFloat(Section, "Radius" + n, defaults.Radius);
    params.Radius2 = Ini.ReadFloat(Section, "Radius2" + n, defaults.Radius2);
    params.Anisotropy = Ini.ReadFloat(Section, "Anisotropy" + n, defaults.Anisotropy);
    params.Width = Ini.ReadFloat(Section, "Width" + n, defaults.Width);
    FSubtract = Ini.ReadBool(Section, "Subtract" + n, false);
    // Any stored value other than 1, or a missing key, means the outline. This is set before
    // ROIChanged below, whose Compose reads it.
    FROIDrawing = Ini.ReadInteger(Section, "ROIDrawing" + n, 0) == 1 ? TROIDrawing::ExclusiveOr
                                                                     : TROIDrawing::Outline;
    // The editor must hold the new parameters before ROIChanged sums and draws the region.
    FEditor.SetParams(params);
    ROIChanged();
    FChanges.Announce();
}

// Keys and number formats must match ReadSettings, which replaces a missing key with its default.
// The sliders, palette, region kind and energy range are not stored.
void TImageViewModel::WriteSettings(TMemIniFile& Ini, int Window) const {
    const std::string n = IntToStr(Window);
    const TROIParams& params = FEditor.Params();
    Ini.WriteFloat(Section, "CenterX" + n, params.CenterX);
    Ini.WriteFloat(Section, "CenterY" + n, params.CenterY);
    Ini.WriteFloat(Section, "Radius" + n, params.Radius);
    Ini.WriteFloat(Section, "Radius2" + n, params.Radius2);
    Ini.WriteFloat(Section, "Anisotropy" + n, params.Anisotropy);
    Ini.WriteFloat(Section, "Width" + n, params.Width);
    Ini.WriteBool(Section, "Subtract" + n, FSubtract);
    Ini.WriteInteger(Section, "ROIDrawing" + n, FROIDrawing == TROIDrawing::ExclusiveOr ? 1 : 0);
}

/*
 * Turns a region's geometric parameters into a mask of one byte per pixel, and converts regions to
 * and from signature text. Recreate splits a text into fields, picks the class by the first one
 * and passes the numbers to its constructor, which calls BuildMask. Each geometric BuildMask hands
 * a point test to FillMask, which writes the bits, counts the area and marks the cached picture
 * stale; Bitmap redraws that picture only when asked. Setters store a value and build the mask
 * again, so bits, area and parameters stay in step. Copy and Signature work from the parameters,
 * not from the bits.
 */
#include "core/UROI.h"

#include "core/UError.h"
#include "core/UNumberText.h"
#include "core/UServices.h"
#include "core/UText.h"

#include <array>
#include <cmath>

namespace {

// Normalised coordinate of column or row Index in an image of side N.
double PixelCoordinate(int Index, int N) {
    // The guard keeps N = 1 from dividing 0 by 0. With N = 5 the indices 0 to 4 give -0.5, -0.25,
    // 0, 0.25 and 0.5.
    return N > 1 ? static_cast<double>(Index) / (N - 1) - 0.5 : 0.0;
}

// Each number brings its own leading comma, so the result can be appended directly to the kind
// word.
std::string Numbers(std::initializer_list<double> Values) {
    std::string text;
    for (double v : Values) text += ", " + FloatToStrGeneral(v);
    return text;
}

bool IsSignatureSeparator(char C) {
    return C == '\t' || C == ' ' || C == ',' || C == ';';
}

// Fields of a signature text; see the top of UROI.h for the rules.
std::vector<std::string> SplitSignature(const std::string& Text) {
    // Quoted and bare stretches that touch form one field: ab"c d"e gives abc de. A quote that is
    // never closed runs to the end of the text.
    std::vector<std::string> fields;
    size_t i = 0;
    const size_t n = Text.size();
    while (i < n) {
        if (IsSignatureSeparator(Text[i])) {
            ++i;
            continue;
        }
        std::string field;
        while (i < n && !IsSignatureSeparator(Text[i])) {
            const char c = Text[i++];
            if (c != '"' && c != '\'') {
                field += c;
                continue;
            }
            // Quoted up to the matching quote; a doubled quote stands for one.
            while (i < n) {
                // Only the quote character that opened the stretch can end it, so the other kind
                // and all separators are taken literally. Inside single quotes, a''b yields a'b.
                if (Text[i] != c) {
                    field += Text[i++];
                } else if (i + 1 < n && Text[i + 1] == c) {
                    field += c;
                    i += 2;
                } else {
                    ++i;
                    break;
                }
            }
        }
        // An empty pair of quotes leaves no field, so the numbers after it move up one place.
        if (!field.empty()) fields.push_back(std::move(field));
    }
    return fields;
}

// Gives the caller a region of its own, so it never holds on to the window's object. A window
// without a region yields nullptr even when a circle is asked for; the exception is kept for a
// region that is not a ring.
std::unique_ptr<TImageROI> CopyOfWindowROI(int Window, bool AsCircle) {
    const TImageROI* roi = WindowROI(Window);
    if (!roi) return nullptr;
    if (!AsCircle) return roi->Copy();
    auto ring = dynamic_cast<const TImageROIRing*>(roi);
    if (!ring) throw EVesquinError("Only ring ROI can be converted to circle");
    return ring->CopyAsCircle();
}

} // namespace

// --- TImageROI ---

TImageROI::TImageROI() : FAxisLength(CurrentAxisLength()) {
    // The length is checked before it is used to size the mask. The cast to size_t comes before
    // the multiplication, so the product is not computed in int.
    CheckAxisLength(FAxisLength);
    FBits.assign(static_cast<size_t>(FAxisLength) * FAxisLength, 0);
}

TImageROI::~TImageROI() = default;

// Like the overrides, this runs a normal constructor, so the copy takes the axis length current at
// the time of copying, which need not be the source's.
std::unique_ptr<TImageROI> TImageROI::Copy() const {
    return std::make_unique<TImageROI>();
}

std::string TImageROI::Signature() const {
    return "BASE";
}

// Nothing to do here, as the constructor has already cleared the bits and the area starts at 0.
void TImageROI::BuildMask() {}

// The image is square, so one coordinate table serves both columns and rows. The bit pointer
// advances once per pixel, row by row, which matches the pixel index row * N + column.
template <class TInside> void TImageROI::FillMask(TInside Inside) {
    const int n = FAxisLength;
    std::vector<double> coordinates(n);
    for (int i = 0; i < n; ++i) coordinates[i] = PixelCoordinate(i, n);
    int area = 0;
    uint8_t* bit = FBits.data();
    for (int row = 0; row < n; ++row) {
        const double y = coordinates[row];
        for (int column = 0; column < n; ++column, ++bit) {
            const bool inside = Inside(coordinates[column], y);
            *bit = inside;
            area += inside;
        }
    }
    FArea = area;
    // Without this, Bitmap would go on returning the picture of the previous mask.
    FBitmapValid = false;
}

void TImageROI::SetAllBits(bool Value) {
    std::fill(FBits.begin(), FBits.end(), Value);
    FArea = Value ? static_cast<int>(FBits.size()) : 0;
    FBitmapValid = false;
}

// The reference points at the object's own cache: it lasts as long as the region, and its contents
// are redrawn by the first call after a change.
const TROIBitmap& TImageROI::Bitmap() const {
    if (FBitmapValid) return FBitmap;
    const int n = FAxisLength;
    FBitmap.Width = FBitmap.Height = n;
    FBitmap.Pixels.resize(FBits.size());
    for (int pictureRow = 0; pictureRow < n; ++pictureRow) {
        // Mask row 0 is y = -0.5 but picture row 0 is the top, so rows are read in reverse: with n
        // = 400, picture row 0 comes from mask row 399.
        const uint8_t* bits = FBits.data() + static_cast<size_t>(n - 1 - pictureRow) * n;
        uint32_t* pixels = FBitmap.Pixels.data() + static_cast<size_t>(pictureRow) * n;
        for (int column = 0; column < n; ++column)
            pixels[column] = bits[column] ? ROIInsideColor : ROIOutsideColor;
    }
    FBitmapValid = true;
    return FBitmap;
}

std::unique_ptr<TImageROI> TImageROI::Recreate(const std::string& Signature) {
    const std::vector<std::string> fields = SplitSignature(Signature);
    if (fields.empty()) return nullptr;
    // Field k lands in p[k - 1], in the order the constructors take their arguments. Missing
    // fields keep the initial 0, and a failed parse is set back to 0 explicitly.
    std::array<double, 5> p{};
    for (size_t k = 1; k < fields.size() && k <= p.size(); ++k)
        if (!TryStrToFloat(fields[k], p[k - 1])) p[k - 1] = 0;

    const std::string kind = UpperCase(fields[0]);
    if (kind == "CURRENT1") return CopyOfWindowROI(1, false);
    if (kind == "CURRENT2") return CopyOfWindowROI(2, false);
    if (kind == "CURRENT1ASCIRCLE") return CopyOfWindowROI(1, true);
    if (kind == "CURRENT2ASCIRCLE") return CopyOfWindowROI(2, true);
    if (kind == "BASE") return std::make_unique<TImageROI>();
    if (kind == "ALL") return std::make_unique<TImageROIAll>();
    if (kind == "CIRCLE") return std::make_unique<TImageROICircle>(p[0], p[1], p[2], p[3]);
    if (kind == "RING") return std::make_unique<TImageROIRing>(p[0], p[1], p[2], p[3], p[4]);
    if (kind == "CROSS") return std::make_unique<TImageROICross>(p[0], p[1], p[2]);
    return nullptr; // NOROI and every unknown kind
}

// --- TImageROIAll ---

TImageROIAll::TImageROIAll() {
    // A virtual call in a constructor reaches the version of the class being constructed, so each
    // concrete class has to make this call itself.
    BuildMask();
}

std::unique_ptr<TImageROI> TImageROIAll::Copy() const {
    return std::make_unique<TImageROIAll>();
}

std::string TImageROIAll::Signature() const {
    return "ALL";
}

void TImageROIAll::BuildMask() {
    SetAllBits(true);
}

// --- TImageROICircle ---

TImageROICircle::TImageROICircle(double CenterX, double CenterY, double Radius, double Anisotropy,
                                 TNoMask)
    : FCenterX(CenterX), FCenterY(CenterY), FRadius(Radius), FAnisotropy(Anisotropy) {}

TImageROICircle::TImageROICircle(double CenterX, double CenterY, double Radius, double Anisotropy)
    : TImageROICircle(CenterX, CenterY, Radius, Anisotropy, TNoMask{}) {
    // Rings use the TNoMask constructor instead, because a call from here could not reach the
    // ring's BuildMask and would only fill a mask that is then overwritten.
    BuildMask();
}

// BuildMask is virtual, so on a ring this setter and the ones below rebuild the ring, not a plain
// ellipse.
void TImageROICircle::SetCenterX(double Value) {
    FCenterX = Value;
    BuildMask();
}

void TImageROICircle::SetCenterY(double Value) {
    FCenterY = Value;
    BuildMask();
}

void TImageROICircle::SetRadius(double Value) {
    FRadius = Value;
    BuildMask();
}

void TImageROICircle::SetAnisotropy(double Value) {
    FAnisotropy = Value;
    BuildMask();
}

// Sets both coordinates before a single rebuild, where the two separate setters would fill the
// mask twice.
void TImageROICircle::SetCenter(TDoublePoint Value) {
    FCenterX = Value.X;
    FCenterY = Value.Y;
    BuildMask();
}

std::unique_ptr<TImageROI> TImageROICircle::Copy() const {
    return std::make_unique<TImageROICircle>(FCenterX, FCenterY, FRadius, FAnisotropy);
}

std::string TImageROICircle::Signature() const {
    return "CIRCLE" + Numbers({FCenterX, FCenterY, FRadius, FAnisotropy});
}

// Has to run before the mask arithmetic, which divides by the squared semi-axes. It changes the
// stored fields, so Signature writes 0.1 for a radius given as 0.
void TImageROICircle::ApplyDefaults() {
    if (FAnisotropy == 0) FAnisotropy = 1;
    if (FRadius == 0) FRadius = 0.1;
}

void TImageROICircle::BuildMask() {
    ApplyDefaults();
    const double cx = FCenterX, cy = FCenterY;
    const double rx = FRadius * FAnisotropy, ry = FRadius;
    const double inverseRx2 = 1 / (rx * rx), inverseRy2 = 1 / (ry * ry);
    FillMask([=](double x, double y) {
        // The edge counts as inside. The box test also matters for signs, which squaring would
        // hide: a negative radius or anisotropy makes a lower bound exceed its upper one, and the
        // region is empty.
        return cx - rx <= x && x <= cx + rx && cy - ry <= y && y <= cy + ry &&
               (x - cx) * (x - cx) * inverseRx2 + (y - cy) * (y - cy) * inverseRy2 <= 1;
    });
}

// --- TImageROIRing ---

TImageROIRing::TImageROIRing(double CenterX, double CenterY, double Radius, double Radius2,
                             double Anisotropy)
    : TImageROICircle(CenterX, CenterY, Radius, Anisotropy, TNoMask{}), FRadius2(Radius2) {
    BuildMask();
}

void TImageROIRing::SetRadius2(double Value) {
    FRadius2 = Value;
    BuildMask();
}

std::unique_ptr<TImageROI> TImageROIRing::Copy() const {
    return std::make_unique<TImageROIRing>(FCenterX, FCenterY, FRadius, FRadius2, FAnisotropy);
}

std::string TImageROIRing::Signature() const {
    return "RING" + Numbers({FCenterX, FCenterY, FRadius, FRadius2, FAnisotropy});
}

std::unique_ptr<TImageROICircle> TImageROIRing::CopyAsCircle() const {
    return std::make_unique<TImageROICircle>(FCenterX, FCenterY, FRadius, FAnisotropy);
}

void TImageROIRing::BuildMask() {
    ApplyDefaults();
    // The default does not look at the inner radius, so Radius 0.3 with Radius2 0 becomes 0.3 and
    // 0.2, an empty ring.
    if (FRadius2 == 0) FRadius2 = 0.2;
    const double cx = FCenterX, cy = FCenterY;
    const double rx = FRadius * FAnisotropy, ry = FRadius;
    const double outerRx = FRadius2 * FAnisotropy, outerRy = FRadius2;
    const double rx2 = rx * rx, ry2 = ry * ry;
    const double outerRx2 = outerRx * outerRx, outerRy2 = outerRy * outerRy;
    FillMask([=](double x, double y) {
        const double dx2 = (x - cx) * (x - cx), dy2 = (y - cy) * (y - cy);
        // The outer edge belongs to the ring, the inner edge does not. With radii 0.1 and 0.2,
        // anisotropy 1 and centre 0, the point (0.15, 0) gives 0.5625 and 2.25 and is inside;
        // (0.05, 0) gives 0.25 for the inner ellipse and falls in the hole.
        return cx - outerRx <= x && x <= cx + outerRx && cy - outerRy <= y && y <= cy + outerRy &&
               dx2 / outerRx2 + dy2 / outerRy2 <= 1 && dx2 / rx2 + dy2 / ry2 > 1;
    });
}

// --- TImageROICross ---

TImageROICross::TImageROICross(double CenterX, double CenterY, double Width)
    : FCenterX(CenterX), FCenterY(CenterY), FWidth(Width) {
    BuildMask();
}

void TImageROICross::SetCenterX(double Value) {
    FCenterX = Value;
    BuildMask();
}

void TImageROICross::SetCenterY(double Value) {
    FCenterY = Value;
    BuildMask();
}

void TImageROICross::SetWidth(double Value) {
    FWidth = Value;
    BuildMask();
}

void TImageROICross::SetCenter(TDoublePoint Value) {
    FCenterX = Value.X;
    FCenterY = Value.Y;
    BuildMask();
}

std::unique_ptr<TImageROI> TImageROICross::Copy() const {
    return std::make_unique<TImageROICross>(FCenterX, FCenterY, FWidth);
}

std::string TImageROICross::Signature() const {
    return "CROSS" + Numbers({FCenterX, FCenterY, FWidth});
}

void TImageROICross::BuildMask() {
    const double cx = FCenterX, cy = FCenterY, w = FWidth;
    // Either band is enough. Width 0 marks only pixels exactly on a centre line: centred at 0, N =
    // 401 has such a row and column, while N = 400 has none. A negative width marks nothing.
    FillMask([=](double x, double y) { return std::fabs(x - cx) <= w || std::fabs(y - cy) <= w; });
}

#pragma once
// Image regions of interest: one bit per pixel of an AxisLength x AxisLength image, built once
// from a few geometric parameters, plus a one-line signature text that rebuilds the region.
//
// Pixel p has column p mod N and row p div N (N = AxisLength) and the normalised coordinates
// x = column / (N - 1) - 0.5 and y = row / (N - 1) - 0.5, so the image spans -0.5 ... +0.5 in
// both directions with y growing upwards on screen. (With N = 1 the only pixel sits at 0, 0.)
//
// Signatures: "BASE", "ALL", "CIRCLE, cx, cy, r, a", "RING, cx, cy, r, r2, a",
// "CROSS, cx, cy, w", numbers in the general number form. Recreate also understands "NOROI"
// (no region) and CURRENT1, CURRENT2, CURRENT1ASCIRCLE, CURRENT2ASCIRCLE (a copy of the region
// image window 1 or 2 holds). It splits the text at tabs, blanks, "," and ";" (runs of them
// count as one; " or ' quote a field) and compares the kind without regard to case. A number
// field that is missing or is not a number reads as 0, which the region then treats like any
// 0: a circle's or ring's radius becomes 0.1 and its anisotropy 1, a ring's outer radius 0.2,
// while a cross keeps width 0. Fields after the sixth are ignored. Unknown kinds and empty
// texts give no region (nullptr); no text makes Recreate fail except a CURRENTnASCIRCLE whose
// window holds a region that is not a ring.

#include "core/UTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The display picture of a region: Width x Height pixels, top row first, 0xRRGGBB.
struct TROIBitmap {
    int Width = 0;
    int Height = 0;
    std::vector<uint32_t> Pixels;
};

constexpr uint32_t ROIInsideColor = 0xFFFF00;  // yellow
constexpr uint32_t ROIOutsideColor = 0x000000; // black

// The empty region, and the base of all others.
class TImageROI {
public:
    TImageROI(); // AxisLength from the installed image size store, all bits clear
    virtual ~TImageROI();
    TImageROI(const TImageROI&) = delete;
    TImageROI& operator=(const TImageROI&) = delete;

    int Area() const { return FArea; }
    int AxisLength() const { return FAxisLength; }
    int Size() const { return static_cast<int>(FBits.size()); }

    // Whether pixel Index is inside; any index outside the image is outside the region.
    bool GetBits(int Index) const {
        return static_cast<unsigned>(Index) < FBits.size() && FBits[Index];
    }

    virtual std::unique_ptr<TImageROI> Copy() const;
    virtual std::string Signature() const;

    // Yellow on black, rows from y = +0.5 down to y = -0.5 so that it overlays the image as shown.
    const TROIBitmap& Bitmap() const;

    // A new region from a signature text, or nullptr for none (see the top of this file).
    static std::unique_ptr<TImageROI> Recreate(const std::string& Signature);

protected:
    // Recomputes the bits and the area from the parameters; called after every change.
    virtual void BuildMask();

    // Sets every bit to Inside(x, y) of its pixel's normalised coordinates and counts the area.
    template <class TInside> void FillMask(TInside Inside);
    void SetAllBits(bool Value);

private:
    std::vector<uint8_t> FBits;
    int FAxisLength = 0;
    int FArea = 0;
    mutable TROIBitmap FBitmap; // drawn from the bits when first asked for after a change
    mutable bool FBitmapValid = false;
};

// Every pixel.
class TImageROIAll : public TImageROI {
public:
    TImageROIAll();
    std::unique_ptr<TImageROI> Copy() const override;
    std::string Signature() const override;

protected:
    void BuildMask() override;
};

// An ellipse with horizontal semi-axis Radius * Anisotropy and vertical semi-axis Radius.
// Radius 0 is taken as 0.1 and Anisotropy 0 as 1; the replaced values stay in the object.
class TImageROICircle : public TImageROI {
public:
    TImageROICircle(double CenterX, double CenterY, double Radius, double Anisotropy);

    double CenterX() const { return FCenterX; }
    double CenterY() const { return FCenterY; }
    double Radius() const { return FRadius; }
    double Anisotropy() const { return FAnisotropy; }
    TDoublePoint Center() const { return {FCenterX, FCenterY}; }
    void SetCenterX(double Value);
    void SetCenterY(double Value);
    void SetRadius(double Value);
    void SetAnisotropy(double Value);
    void SetCenter(TDoublePoint Value);

    std::unique_ptr<TImageROI> Copy() const override;
    std::string Signature() const override;

protected:
    struct TNoMask {};
    // For derived classes, which build their own mask once they are complete.
    TImageROICircle(double CenterX, double CenterY, double Radius, double Anisotropy, TNoMask);
    void BuildMask() override;
    void ApplyDefaults();

    double FCenterX, FCenterY, FRadius, FAnisotropy;
};

// The area outside the ellipse of Radius and inside the ellipse of Radius2, both with the same
// centre and Anisotropy. Radius2 0 is taken as 0.2; Radius >= Radius2 leaves the ring empty.
class TImageROIRing : public TImageROICircle {
public:
    TImageROIRing(double CenterX, double CenterY, double Radius, double Radius2, double Anisotropy);

    double Radius2() const { return FRadius2; }
    void SetRadius2(double Value);

    std::unique_ptr<TImageROI> Copy() const override;
    std::string Signature() const override;
    // The inner ellipse as a circle region.
    std::unique_ptr<TImageROICircle> CopyAsCircle() const;

protected:
    void BuildMask() override;

private:
    double FRadius2;
};

// A horizontal and a vertical band, each 2 * Width wide, crossing at the centre.
class TImageROICross : public TImageROI {
public:
    TImageROICross(double CenterX, double CenterY, double Width);

    double CenterX() const { return FCenterX; }
    double CenterY() const { return FCenterY; }
    double Width() const { return FWidth; }
    TDoublePoint Center() const { return {FCenterX, FCenterY}; }
    void SetCenterX(double Value);
    void SetCenterY(double Value);
    void SetWidth(double Value);
    void SetCenter(TDoublePoint Value);

    std::unique_ptr<TImageROI> Copy() const override;
    std::string Signature() const override;

protected:
    void BuildMask() override;

private:
    double FCenterX, FCenterY, FWidth;
};

#pragma once
// What an image window's "Invert" does, without the window: the choices (Legendre orders,
// detector blur, centre found or the region's, spectrum bins), the inversion of the image
// shown, the inverted image (the distribution in the plane of the axis) as a picture beside
// the raw one, coloured like it, and the photoelectron spectrum and anisotropies with their
// errors as series of the TOF window, against the energy of the window's range, or against
// the radius while no range is set.

#include "core/UAbelInversion.h"
#include "ui/analysis/UColorTable.h"

#include <memory>
#include <string>
#include <vector>

class TMemIniFile;

class TImageViewInversion {
public:
    explicit TImageViewInversion(int AxisLength);

    // The choices of orders, "0, 2" first.
    static std::vector<std::string> OrdersCaptions();
    static std::vector<int> OrdersOf(int Choice);
    int OrdersChoice() const { return FOrdersChoice; }
    void SetOrdersChoice(int Choice);
    // The detector's blur in image units, as typed; a text that is no number from 0 up is
    // kept but not accepted (the field shows it), and the blur stays.
    const std::string& BlurText() const { return FBlurText; }
    bool BlurAccepted() const { return FBlurAccepted; }
    void SetBlurText(const std::string& Text);
    double Blur() const { return FBlur; }
    // Found from the image's symmetry, or the region's centre.
    bool AutoCentre() const { return FAutoCentre; }
    void SetAutoCentre(bool Value) { FAutoCentre = Value; }
    // Bins of the spectrum, 1 ... 10000; as for the blur.
    const std::string& BinsText() const { return FBinsText; }
    bool BinsAccepted() const { return FBinsAccepted; }
    void SetBinsText(const std::string& Text);
    int Bins() const { return FBins; }

    // Inverts Image about the region's centre RegionCentre (image units) or the one found;
    // fails with the inversion's EVesquinError, keeping the inversion shown before.
    void Invert(const TImageData& Image, TDoublePoint RegionCentre);
    bool Inverted() const { return FInversion != nullptr; }
    const TAbelInversion& Inversion() const { return *FInversion; }
    // What the window says about it: centre, orders, blur and the counts fitted.
    std::string SummaryText() const;
    // Forgets the inversion (a new image was assigned).
    void Clear();

    // The inverted image as a picture laid out as the image's (top row first), coloured with
    // the scale and sliders of the raw one; black while there is none.
    const std::vector<TRGB32>& Picture() const { return FPicture; }
    void Recolour(bool BlackAndWhite, int Slider1, int Slider2);

    // The series of the TOF window (2D-plot mode): counts per eV with their errors, then each
    // anisotropy parameter per bin with its error (for the bins whose counts are more than
    // three of their standard errors: between the bands it would be noise over noise); per image
    // unit of radius while Range is not above 0. The chart's axes fit the series ticked in its
    // list, so unticking the spectrum shows the anisotropy at its own scale. Returns the new
    // series' indices.
    std::vector<int> PlotSpectrum(double Range) const;

    // Section "WImage", keys suffixed with the window number.
    void ReadSettings(const TMemIniFile& Ini, int Window);
    void WriteSettings(TMemIniFile& Ini, int Window) const;

private:
    int FAxisLength;
    int FOrdersChoice = 0;
    std::string FBlurText = "0";
    bool FBlurAccepted = true;
    double FBlur = 0;
    bool FAutoCentre = true;
    std::string FBinsText = "100";
    bool FBinsAccepted = true;
    int FBins = 100;
    std::shared_ptr<const TAbelInversion> FInversion;
    TImageData FSlice;
    std::vector<TRGB32> FPicture;
    bool FBlackAndWhite = true;
    int FSlider1 = 0, FSlider2 = 100;
};

#pragma once
// The photoelectron spectrum of an inverted velocity-map image: the radius of a Newton sphere
// as a kinetic energy, with the conversion the image window's read-out uses (the energy grows
// with the square of the distance from the centre; Range eV at a distance of 0.4 image units),
// the particles per energy bin divided by its width (counts per eV: the Jacobian dr/dE is in
// the bins' radii) and the anisotropy parameters of each bin, all with their standard errors.

#include "core/UAbelInversion.h"

#include <string>
#include <vector>

// The image window's field presets: an extraction field and the range it gives.
struct TFieldPreset {
    const char* Caption; // "120 V/cm"
    const char* Range;   // "1.27" (eV at 0.4)
};
const std::vector<TFieldPreset>& FieldPresets();

// A range from a text: a number, or a preset's caption (case and blanks do not matter, so
// "120V/cm" is 120 V/cm); false when it is neither or not above 0.
bool ReadEnergyRange(const std::string& Text, double& Range);

// Energies of distances from the centre in image units, and back.
double EnergyOfRadius(double Radius, double Range);
double RadiusOfEnergy(double Energy, double Range);

struct TSpectrumBin {
    double From = 0, To = 0;             // eV (image units in a radial spectrum)
    double RadiusFrom = 0, RadiusTo = 0; // image units
    TValueError Counts;                  // particles in the bin
    TValueError Density;                 // counts per eV (per image unit in a radial spectrum)
    std::vector<TValueError> Beta;       // per order of the inversion; 1 for order 0
};

// Bins equally wide in energy from 0 to MaxEnergy (0: the energy of the largest radius the
// inversion knows). Fails (EVesquinError) for a range or bin count it cannot use.
std::vector<TSpectrumBin> EnergySpectrum(const TAbelInversion& Inversion, double Range, int Bins,
                                         double MaxEnergy = 0);

// The same in bins equally wide in radius (image units), from 0 to the largest radius the
// inversion knows: for an image whose energy scale is not known.
std::vector<TSpectrumBin> RadialSpectrum(const TAbelInversion& Inversion, int Bins);

// The spectrum as a text table, a header line and one line per bin, TAB-separated, lines ended
// by CR LF: the bin's centre, ends (eV) and radii (image units), its counts and counts per eV
// with their standard errors, and each order's beta with its standard error.
std::string SpectrumTable(const TAbelInversion& Inversion, const std::vector<TSpectrumBin>& Bins);

#pragma once
// What the simulator is asked to produce: the light source and detector rates, the ion masses
// and their time-of-flight calibration, the electron image, the extra channels, clock restarts.

#include "core/UTypes.h"

#include <array>
#include <cstdint>
#include <vector>

// One ion species; Weight is its share among the true coincidences (relative, any scale).
struct TSimMass {
    double Mass = 40;
    double Weight = 1;
    bool operator==(const TSimMass&) const = default;
};

// A band of a velocity-map image: electrons whose speeds (in image units, the radius their
// sphere projects to) are normally distributed about Radius with standard deviation Width, and
// whose directions follow 1 + sum over l of Beta[l - 1] P_l(cos theta), theta measured from the
// light's polarisation, which lies in the detector plane along the image's y axis. Weight is
// the band's share among the bands' electrons (relative, any scale).
struct TSimVMIBand {
    double Radius = 0.2;
    double Width = 0.005;
    double Weight = 1;
    std::array<double, 4> Beta{0, 2, 0, 0}; // beta_1 ... beta_4
    bool operator==(const TSimVMIBand&) const = default;
};

struct TVqdSimConfig {
    uint64_t Seed = 1;

    // Size: a number of event records, or, when DurationSeconds > 0, a measurement time.
    int64_t Events = 1000000;
    double DurationSeconds = 0;

    double ElectronRateHz = 150e3; // electrons on imaging detector 1
    double IonRateHz = 50e3;       // all ions on imaging detector 2, true ones included
    double TrueFraction = 1.0 / 3; // share of the ions that follow a detected electron

    std::vector<TSimMass> Masses{{18, 1}, {28, 4}, {32, 1}, {40, 2}};
    // Time of flight is proportional to the square root of the mass, through this point.
    double ReferenceMass = 40;
    double ReferenceTOF_us = 14;
    double TOFJitter_us = 0.01; // standard deviation of an ion's time of flight

    // Electron image in normalised coordinates (-0.5 ... 0.5): rings around the centre of the
    // given radii and Gaussian width, plus a share of hits spread evenly over a disc.
    std::vector<double> RingRadii{0.08, 0.17, 0.29};
    double RingWidth = 0.008;
    double ElectronBackground = 0.3;
    double IonSpotSigma = 0.03; // ions land in a Gaussian spot at the centre
    int32_t AxisLength = 400;
    // A velocity-map image instead of the rings: the electrons not in the background come from
    // these bands, each a Newton sphere projected onto the detector about VMICentre (image
    // units), blurred by a Gaussian of standard deviation VMIBlur (image units).
    std::vector<TSimVMIBand> VMIBands;
    double VMIBlur = 0;
    TDoublePoint VMICentre;

    std::vector<int> TimingChannels{1, 2, 16}; // channel numbers 1 ... 16 (codes 0 ... 15)
    double TimingRateHz = 100;                 // per timing channel
    // A pulser firing at random (a Poisson process, unrelated to the light source) on one
    // timing channel, for measuring the false coincidences by random starts; 0 Hz: none.
    int PulserChannel = 3;
    double PulserRateHz = 0;
    // Half width of the window around each mass's time of flight in which the truth counts the
    // false electron-ion and the pulser-ion pairs, us.
    double TruthWindow_us = 0.05;
    // A measurement start at time 0, then one each period; 0 gives the first one only.
    double MeasStartPeriodSeconds = 1;

    int Restarts = 0;             // clock restarts, spread evenly over the measurement
    double RestartBack_us = 1000; // how far the clock goes back (at most to 0)

    // The beam is lost from BeamLossSeconds on (below 0: never) for BeamLossLength seconds (0:
    // to the end): no electrons and no ions then, the timing channels and measurement starts
    // go on, as when the light source or the detector's high voltage is gone.
    double BeamLossSeconds = -1;
    double BeamLossLength = 0;

    TDateTime MeasStart = 45365.395833333333; // 2024-03-14 09:30
    int64_t Identifier = 0;                   // 0: derived from the seed

    bool operator==(const TVqdSimConfig&) const = default;
};

// Fails with a message naming the offending setting.
void ValidateSimConfig(const TVqdSimConfig& Config);

// The electron image's angular distribution of a band at cos(theta) = X: 1 + sum of
// Beta[l - 1] P_l(X).
double VMIAngularDistribution(const TSimVMIBand& Band, double X);

// Time of flight of an ion of this mass, us.
double IonTOF_us(const TVqdSimConfig& Config, double Mass);

// The truth window of a mass, [First, Last) in ticks of the pair's time difference: its time
// of flight less and plus TruthWindow_us, each rounded to a tick.
struct TTickWindow {
    int64_t First = 0;
    int64_t Last = 0;
};
TTickWindow TruthWindow(const TVqdSimConfig& Config, double Mass);

/*
 * Checks a simulator configuration before a run and derives values from it. ValidateSimConfig goes
 * through the settings in turn and throws EVesquinError at the first one that fails, so later
 * checks can rely on earlier ones. IonTOF_us turns a mass into a flight time and TruthWindow puts
 * a tick window around it, while VMIAngularDistribution gives the unnormalised direction density
 * that validation tests for negative values. The functions keep no state and leave the
 * configuration unchanged.
 */
#include "tools/vqdsim/UVqdSimConfig.h"

#include "core/UError.h"
#include "core/UNumberText.h"

#include <cmath>

namespace {

// Both bounds are allowed values. The condition is written positively and then negated, so a NaN
// or an infinity is refused as well as a number outside the range.
void RequireRange(double Value, double Low, double High, const char* What) {
    if (!(std::isfinite(Value) && Value >= Low && Value <= High))
        throw EVesquinError(std::string(What) + " must lie between " + FloatToStrGeneral(Low) +
                            " and " + FloatToStrGeneral(High) + ", not " +
                            FloatToStrGeneral(Value));
}

// Zero is refused here, unlike in a RequireRange that starts at 0.
void RequirePositive(double Value, const char* What) {
    if (!(std::isfinite(Value) && Value > 0))
        throw EVesquinError(std::string(What) + " must be a number above 0, not " +
                            FloatToStrGeneral(Value));
}

// Cap for a single weight. It lies far enough below the largest double, about 1.8e308, that adding
// up a list of weights stays finite.
constexpr double Huge = 1e300;

} // namespace

void ValidateSimConfig(const TVqdSimConfig& Config) {
    if (Config.Events < 0) throw EVesquinError("The number of events must not be negative");
    // Zero passes because it means that the run is sized by Events instead.
    RequireRange(Config.DurationSeconds, 0, 1e7, "The duration (s)");
    RequireRange(Config.ElectronRateHz, 0, 1e9, "The electron rate (Hz)");
    RequireRange(Config.IonRateHz, 0, 1e9, "The ion rate (Hz)");
    RequireRange(Config.TrueFraction, 0, 1, "The fraction of true coincidences");
    // With the defaults 50e3 x 1/3 is about 16.7e3 true ions per second, well below 150e3
    // electrons. An ion rate of 300e3 with a fraction of 0.6 needs 180e3 electrons and is refused.
    if (Config.IonRateHz * Config.TrueFraction > Config.ElectronRateHz)
        throw EVesquinError("Every true ion needs its electron: ion rate x true fraction (" +
                            FloatToStrGeneral(Config.IonRateHz * Config.TrueFraction) +
                            " Hz) must not exceed the electron rate (" +
                            FloatToStrGeneral(Config.ElectronRateHz) + " Hz)");
    if (Config.Masses.empty() && Config.IonRateHz > 0)
        throw EVesquinError("Ions need at least one mass");
    double weights = 0;
    for (const TSimMass& mass : Config.Masses) {
        RequirePositive(mass.Mass, "A mass");
        RequireRange(mass.Weight, 0, Huge, "The weight of a mass");
        weights += mass.Weight;
    }
    if (!Config.Masses.empty() && weights <= 0)
        throw EVesquinError("At least one mass needs a weight above 0");
    // IonTOF_us divides by the reference mass, so this check has to come before the loop that
    // computes the flight times.
    RequirePositive(Config.ReferenceMass, "The reference mass");
    RequirePositive(Config.ReferenceTOF_us, "The reference time of flight (us)");
    for (const TSimMass& mass : Config.Masses)
        RequireRange(IonTOF_us(Config, mass.Mass), 0, 1e6, "A time of flight (us)");
    // A negative start means no beam loss, and the length is then left unchecked.
    if (Config.BeamLossSeconds >= 0) {
        RequireRange(Config.BeamLossSeconds, 0, 1e7, "The start of the beam loss (s)");
        RequireRange(Config.BeamLossLength, 0, 1e7, "The length of the beam loss (s)");
    }
    RequireRange(Config.TOFJitter_us, 0, 1e3, "The time-of-flight jitter (us)");
    for (double radius : Config.RingRadii) RequireRange(radius, 0, 0.5, "A ring radius");
    RequireRange(Config.RingWidth, 0, 0.5, "The ring width");
    RequireRange(Config.ElectronBackground, 0, 1, "The electron background fraction");
    double bandWeights = 0;
    for (const TSimVMIBand& band : Config.VMIBands) {
        RequireRange(band.Radius, 0, 0.5, "A velocity-map band's radius");
        RequireRange(band.Width, 0, 0.5, "A velocity-map band's width");
        RequireRange(band.Weight, 0, Huge, "A velocity-map band's weight");
        // The test below steps X from -1 to 1 by 0.001. Beta {0, 2, 0, 0} gives exactly 0 at X =
        // 0, since P_2(0) = -0.5, so the small tolerance keeps rounding from refusing such a
        // limiting case. A second parameter of 2.1 gives -0.05 there and fails.
        for (double beta : band.Beta) RequireRange(beta, -10, 10, "An anisotropy parameter");
        // The angular distribution must nowhere be negative; it is a polynomial of degree 4,
        // so a fine grid finds any dip below zero.
        for (int i = 0; i <= 2000; ++i)
            if (VMIAngularDistribution(band, -1 + i / 1000.0) < -1e-12)
                throw EVesquinError("The anisotropy parameters of the band at radius " +
                                    FloatToStrGeneral(band.Radius) +
                                    " give a negative angular distribution");
        bandWeights += band.Weight;
    }
    if (!Config.VMIBands.empty() && bandWeights <= 0)
        throw EVesquinError("At least one velocity-map band needs a weight above 0");
    RequireRange(Config.VMIBlur, 0, 0.5, "The velocity-map image's blur");
    RequireRange(Config.VMICentre.X, -0.25, 0.25, "The velocity-map image's centre x");
    RequireRange(Config.VMICentre.Y, -0.25, 0.25, "The velocity-map image's centre y");
    RequireRange(Config.IonSpotSigma, 0, 0.5, "The ion spot width");
    // The scale from image units to pixels is AxisLength - 1, which would be 0 for a single pixel.
    if (Config.AxisLength < 2 || Config.AxisLength > 4096)
        throw EVesquinError("The image size must lie between 2 and 4096 pixels, not " +
                            IntToStr(Config.AxisLength));
    for (int channel : Config.TimingChannels)
        if (channel < 1 || channel > 16)
            throw EVesquinError("Timing channels are numbered 1 to 16, not " + IntToStr(channel));
    RequireRange(Config.TimingRateHz, 0, 1e9, "The timing channel rate (Hz)");
    RequireRange(Config.PulserRateHz, 0, 1e9, "The pulser rate (Hz)");
    if (Config.PulserChannel < 1 || Config.PulserChannel > 16)
        throw EVesquinError("The pulser's timing channel is numbered 1 to 16, not " +
                            IntToStr(Config.PulserChannel));
    // The channels may coincide while the pulser is off, because its rate of 0 gives it no events
    // to confuse with the others.
    if (Config.PulserRateHz > 0)
        for (int channel : Config.TimingChannels)
            if (channel == Config.PulserChannel)
                throw EVesquinError("The pulser's channel " + IntToStr(channel) +
                                    " also carries timing-channel events; give it a channel "
                                    "of its own");
    RequireRange(Config.TruthWindow_us, 0, 1e3, "The truth window (us)");
    RequireRange(Config.MeasStartPeriodSeconds, 0, 1e7, "The measurement start period (s)");
    if (Config.Restarts < 0) throw EVesquinError("The number of restarts must not be negative");
    RequireRange(Config.RestartBack_us, 0, 1e12, "The restart step back (us)");
}

// P_1 to P_4 are the Legendre polynomials. They stay within -1 and 1 for X in that range, which
// the rejection bound in VMIElectronPixel depends on.
double VMIAngularDistribution(const TSimVMIBand& Band, double X) {
    const double p1 = X, p2 = (3 * X * X - 1) / 2, p3 = (5 * X * X * X - 3 * X) / 2,
                 p4 = (35 * X * X * X * X - 30 * X * X + 3) / 8;
    return 1 + Band.Beta[0] * p1 + Band.Beta[1] * p2 + Band.Beta[2] * p3 + Band.Beta[3] * p4;
}

// With the default reference of 14 us at mass 40, mass 10 arrives after 14 x sqrt(10 / 40) = 7 us.
double IonTOF_us(const TVqdSimConfig& Config, double Mass) {
    return Config.ReferenceTOF_us * std::sqrt(Mass / Config.ReferenceMass);
}

// For mass 40 with the defaults and ticks of 25 ps, 13.95 us and 14.05 us give the window from
// 558000 up to, but not including, 562000. A half width of 0 makes both ends equal, so the window
// is empty.
TTickWindow TruthWindow(const TVqdSimConfig& Config, double Mass) {
    const double tof = IonTOF_us(Config, Mass);
    return {static_cast<int64_t>(std::nearbyint((tof - Config.TruthWindow_us) / TickMicroseconds)),
            static_cast<int64_t>(std::nearbyint((tof + Config.TruthWindow_us) / TickMicroseconds))};
}

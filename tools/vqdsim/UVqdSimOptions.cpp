/*
 * Turns the simulator's command line into a checked TVqdSimCommand, and builds the help text and
 * the JSON report of the truth. The table from Options() serves both parsing and help: an entry's
 * setter writes its value into the command, and its optional default function reads from a
 * TVqdSimConfig. ParseVqdSimArguments runs the setters in the order given, then makes the checks
 * that involve several options and ends with ValidateSimConfig. VqdSimTruthJson takes the settings
 * from the truth's own Config, whose masses and bands must match the truth's lists index by index.
 */
#include "tools/vqdsim/UVqdSimOptions.h"

#include "core/UError.h"
#include "core/UNumberText.h"
#include "tools/vqdsim/UJsonText.h"

#include <cmath>
#include <functional>
#include <numbers>

namespace {

using TSetter = std::function<void(TVqdSimCommand&, const std::string&)>;
using TDefault = std::function<std::string(const TVqdSimConfig&)>;

// One row of the option table. The three texts are plain pointers, so they must outlive the table;
// string literals do.
struct TOption {
    const char* Name;
    const char* Value; // placeholder in the help text
    const char* Help;
    TDefault Default; // empty: no default shown
    // Parses the text and stores the result in the command; the setters that parse numbers throw
    // EVesquinError when the text does not fit.
    TSetter Set;
};

// Empty text gives no parts, which is how an empty list is entered. Otherwise empty parts are
// kept: "a,,b" gives "a", "" and "b", and a trailing separator adds an empty last part, which the
// number parsers then get to judge.
std::vector<std::string> SplitList(const std::string& Text, char Separator) {
    std::vector<std::string> parts;
    if (Text.empty()) return parts;
    size_t start = 0;
    for (;;) {
        const size_t end = Text.find(Separator, start);
        // When no separator is left, end is npos and the length is a huge number. substr cuts it
        // at the end of the text, so the last part needs no case of its own.
        parts.push_back(Text.substr(start, end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// Option serves just for the error message, so that the user sees which argument was wrong.
double ParseNumber(const std::string& Option, const std::string& Text) {
    double value = 0;
    if (!TryStrToFloat(Text, value))
        throw EVesquinError(Option + ": '" + Text + "' is not a number");
    return value;
}

// The 64-bit counterpart of ParseInt, needed for event counts, seeds and identifiers that do not
// fit in 32 bits.
int64_t ParseWhole(const std::string& Option, const std::string& Text) {
    int64_t value = 0;
    if (!TryStrToInt64(Text, value))
        throw EVesquinError(Option + ": '" + Text + "' is not a whole number");
    return value;
}

int ParseInt(const std::string& Option, const std::string& Text) {
    int32_t value = 0;
    if (!TryStrToInt(Text, value))
        throw EVesquinError(Option + ": '" + Text + "' is not a whole number");
    return value;
}

// "A:B" or "A"; B is Fallback when absent.
std::pair<double, double> ParsePair(const std::string& Option, const std::string& Text,
                                    double Fallback) {
    // The number of parts decides the form. "40" with a fallback of 1 gives {40, 1}, "28:4" gives
    // {28, 4}, and both empty text and three parts reach the error below.
    const std::vector<std::string> parts = SplitList(Text, ':');
    if (parts.size() == 1) return {ParseNumber(Option, parts[0]), Fallback};
    if (parts.size() == 2) return {ParseNumber(Option, parts[0]), ParseNumber(Option, parts[1])};
    throw EVesquinError(Option + ": '" + Text + "' is not NUMBER or NUMBER:NUMBER");
}

// Writes the list in the form that --masses reads, so the default in the help text can be copied
// to the command line. The default masses come out as 18:1,28:4,32:1,40:2.
std::string MassList(const std::vector<TSimMass>& Masses) {
    std::string text;
    for (size_t i = 0; i < Masses.size(); ++i)
        text += (i ? "," : "") + FloatToStrGeneral(Masses[i].Mass) + ":" +
                FloatToStrGeneral(Masses[i].Weight);
    return text;
}

// Binds a numeric option to a config field.
template <typename TField>
TOption NumberOption(const char* Name, const char* Value, const char* Help,
                     TField TVqdSimConfig::*Field) {
    // The returned functions hold the member pointer and the name pointer by value, so they stay
    // usable after NumberOption returns. Name has to point to text that lives as long as the
    // table.
    return {Name, Value, Help,
            [Field](const TVqdSimConfig& c) {
                return FloatToStrGeneral(static_cast<double>(c.*Field));
            },
            [Field, Name](TVqdSimCommand& cmd, const std::string& text) {
                // The field's type picks the parser at compile time. Floating-point fields take
                // any number, wider integers such as Events and Seed go through the 64-bit parser,
                // and AxisLength or Restarts through the 32-bit one. The unsigned Seed is
                // therefore entered as a signed number and converted.
                if constexpr (std::is_floating_point_v<TField>)
                    cmd.Config.*Field = ParseNumber(Name, text);
                else if constexpr (sizeof(TField) > 4)
                    cmd.Config.*Field = static_cast<TField>(ParseWhole(Name, text));
                else
                    cmd.Config.*Field = ParseInt(Name, text);
            }};
}

// Binds a comma-separated list option to a config field of numbers or channel numbers.
template <typename TItem>
TOption ListOption(const char* Name, const char* Help, std::vector<TItem> TVqdSimConfig::*Field) {
    return {Name, "LIST", Help,
            [Field](const TVqdSimConfig& c) {
                // The separator goes in front of an item once there is text already, so the list
                // has no leading or trailing comma and an empty field gives empty text.
                std::string text;
                for (const TItem& item : c.*Field)
                    text += (text.empty() ? "" : ",") + FloatToStrGeneral(item);
                return text;
            },
            [Field, Name](TVqdSimCommand& cmd, const std::string& text) {
                (cmd.Config.*Field).clear();
                // The field was cleared first, so the given list replaces the default instead of
                // adding to it. Empty text leaves the loop without a pass and the field empty:
                // --rings= means no rings.
                for (const std::string& item : SplitList(text, ',')) {
                    if constexpr (std::is_floating_point_v<TItem>)
                        (cmd.Config.*Field).push_back(ParseNumber(Name, item));
                    else
                        (cmd.Config.*Field).push_back(ParseInt(Name, item));
                }
            }};
}

// The table is built on the first call and kept for the rest of the program, so the pointers that
// FindOption returns stay valid. The help text lists the options in this order.
const std::vector<TOption>& Options() {
    static const std::vector<TOption> options = {
        {"--output",
         "FILE",
         "the event data file to write (required); an existing file is replaced",
         {},
         [](TVqdSimCommand& cmd, const std::string& text) { cmd.Output = text; }},
        NumberOption("--events", "N", "size of the file in event records", &TVqdSimConfig::Events),
        {"--duration",
         "SECONDS",
         "simulate a measurement of this length instead of a number of events",
         {},
         [](TVqdSimCommand& cmd, const std::string& text) {
             // ParseVqdSimArguments recognises this option by its name to tell a given duration
             // from the default 0, so renaming it here means renaming it there too.
             cmd.Config.DurationSeconds = ParseNumber("--duration", text);
         }},
        NumberOption("--electron-rate", "HZ", "rate of electrons on imaging detector 1 (code 30)",
                     &TVqdSimConfig::ElectronRateHz),
        NumberOption("--ion-rate", "HZ",
                     "rate of all ions on imaging detector 2 (code 31), true coincidences included",
                     &TVqdSimConfig::IonRateHz),
        NumberOption("--true-fraction", "F",
                     "share of the ions that follow a detected electron by their time of flight; "
                     "the others arrive uncorrelated",
                     &TVqdSimConfig::TrueFraction),
        {"--masses", "LIST",
         "ion masses in u, comma-separated, each optionally with its relative share of the true "
         "coincidences as MASS:WEIGHT",
         [](const TVqdSimConfig& c) { return MassList(c.Masses); },
         [](TVqdSimCommand& cmd, const std::string& text) {
             // The four default masses go first. With "18,28:4" the list becomes mass 18 with
             // weight 1, the fallback, and mass 28 with weight 4. Signs and sizes are left to
             // ValidateSimConfig.
             cmd.Config.Masses.clear();
             for (const std::string& item : SplitList(text, ',')) {
                 const auto [mass, weight] = ParsePair("--masses", item, 1);
                 cmd.Config.Masses.push_back({mass, weight});
             }
         }},
        {"--tof-reference", "MASS:US",
         "time of flight of one mass; the others scale with the square root of the mass",
         [](const TVqdSimConfig& c) {
             return FloatToStrGeneral(c.ReferenceMass) + ":" + FloatToStrGeneral(c.ReferenceTOF_us);
         },
         [](TVqdSimCommand& cmd, const std::string& text) {
             // ParsePair would accept a single number and fill in its fallback of 0 as the time,
             // so the two parts are required beforehand.
             if (SplitList(text, ':').size() != 2)
                 throw EVesquinError("--tof-reference: '" + text + "' is not MASS:US");
             const auto [mass, tof] = ParsePair("--tof-reference", text, 0);
             cmd.Config.ReferenceMass = mass;
             cmd.Config.ReferenceTOF_us = tof;
         }},
        NumberOption("--tof-jitter", "US", "standard deviation of an ion's time of flight",
                     &TVqdSimConfig::TOFJitter_us),
        ListOption("--rings",
                   "radii of the electron rings, comma-separated, in image units (the image spans "
                   "-0.5 to 0.5); empty for none",
                   &TVqdSimConfig::RingRadii),
        NumberOption("--ring-width", "W", "standard deviation of a ring's radius, image units",
                     &TVqdSimConfig::RingWidth),
        NumberOption("--electron-background", "F",
                     "share of the electrons spread evenly over the detector instead of on a ring",
                     &TVqdSimConfig::ElectronBackground),
        NumberOption("--ion-spot", "SIGMA",
                     "standard deviation of the ion spot at the image centre, image units",
                     &TVqdSimConfig::IonSpotSigma),
        NumberOption("--image-size", "N",
                     "side length of the images in pixels (must equal the program's ImageSize)",
                     &TVqdSimConfig::AxisLength),
        {"--vmi-bands",
         "LIST",
         "a velocity-map image instead of the rings: bands, comma-separated, each "
         "RADIUS:WIDTH:WEIGHT:BETA2 or RADIUS:WIDTH:WEIGHT:BETA1:BETA2:BETA3:BETA4. The "
         "electrons of a band fly on Newton spheres, their speeds normally distributed about "
         "RADIUS with standard deviation WIDTH (image units: the radius a sphere projects to), "
         "their directions as 1 + sum of BETAl Pl(cos theta) about the image's y axis; WEIGHT is "
         "the band's relative share. The spheres are projected onto the detector; the "
         "electron background share still spreads hits evenly over the detector disc",
         {},
         [](TVqdSimCommand& cmd, const std::string& text) {
             // Giving the option without bands leaves the list empty, and ElectronPixel then draws
             // rings as usual.
             cmd.Config.VMIBands.clear();
             for (const std::string& item : SplitList(text, ',')) {
                 const std::vector<std::string> fields = SplitList(item, ':');
                 if (fields.size() != 4 && fields.size() != 7)
                     throw EVesquinError("--vmi-bands: '" + item +
                                         "' is not RADIUS:WIDTH:WEIGHT:BETA2 or "
                                         "RADIUS:WIDTH:WEIGHT:BETA1:BETA2:BETA3:BETA4");
                 TSimVMIBand band;
                 band.Radius = ParseNumber("--vmi-bands", fields[0]);
                 band.Width = ParseNumber("--vmi-bands", fields[1]);
                 band.Weight = ParseNumber("--vmi-bands", fields[2]);
                 // A new TSimVMIBand starts with a second parameter of 2, so the array is zeroed
                 // before the given values go in. In the short form "0.2:0.005:1:1.5" the last
                 // field is beta_2 and lands in Beta[1], giving {0, 1.5, 0, 0}; the long form
                 // fills the array from fields 3 to 6.
                 band.Beta = {0, 0, 0, 0};
                 if (fields.size() == 4)
                     band.Beta[1] = ParseNumber("--vmi-bands", fields[3]);
                 else
                     for (int l = 0; l < 4; ++l)
                         band.Beta[l] = ParseNumber("--vmi-bands", fields[3 + l]);
                 cmd.Config.VMIBands.push_back(band);
             }
         }},
        NumberOption("--vmi-blur", "SIGMA",
                     "standard deviation of the detector's blur of the velocity-map image, "
                     "image units",
                     &TVqdSimConfig::VMIBlur),
        {"--vmi-centre", "X:Y", "centre of the velocity-map image, image units",
         [](const TVqdSimConfig& c) {
             return FloatToStrGeneral(c.VMICentre.X) + ":" + FloatToStrGeneral(c.VMICentre.Y);
         },
         [](TVqdSimCommand& cmd, const std::string& text) {
             // As with --tof-reference, a lone number is refused here, because ParsePair would
             // otherwise set y to 0 without a word.
             if (SplitList(text, ':').size() != 2)
                 throw EVesquinError("--vmi-centre: '" + text + "' is not X:Y");
             const auto [x, y] = ParsePair("--vmi-centre", text, 0);
             cmd.Config.VMICentre = {x, y};
         }},
        ListOption("--timing-channels",
                   "timing channels 1 to 16 that see events, comma-separated; empty for none",
                   &TVqdSimConfig::TimingChannels),
        NumberOption("--timing-rate", "HZ", "event rate of each timing channel",
                     &TVqdSimConfig::TimingRateHz),
        NumberOption("--pulser-rate", "HZ",
                     "rate of a pulser firing at random on its own timing channel, for measuring "
                     "the false coincidences by random starts; 0 for none",
                     &TVqdSimConfig::PulserRateHz),
        NumberOption("--pulser-channel", "N",
                     "timing channel 1 to 16 of the pulser; not one of --timing-channels",
                     &TVqdSimConfig::PulserChannel),
        NumberOption("--truth-window", "US",
                     "half width of the window around each mass's time of flight in which the "
                     "truth counts the false electron-ion pairs and the pulser-ion pairs",
                     &TVqdSimConfig::TruthWindow_us),
        NumberOption("--meas-start-period", "SECONDS",
                     "a measurement start (code 29) at time 0 and then once per period; 0 for the "
                     "first only",
                     &TVqdSimConfig::MeasStartPeriodSeconds),
        NumberOption("--restarts", "N",
                     "clock restarts of the converter, spread evenly over the measurement",
                     &TVqdSimConfig::Restarts),
        NumberOption("--restart-back", "US",
                     "how far the clock goes back at a restart (at most to 0); events below the "
                     "largest earlier time stamp are skipped by a reader",
                     &TVqdSimConfig::RestartBack_us),
        {"--beam-loss",
         "AT[:SECONDS]",
         "the beam is lost AT seconds into the measurement, for SECONDS (default to the end): no "
         "electrons and no ions then; timing channels and measurement starts go on",
         {},
         [](TVqdSimCommand& cmd, const std::string& text) {
             // "5" gives a length of 0, which stands for a loss up to the end of the measurement,
             // while "5:2" ends it after two seconds.
             const auto [at, length] = ParsePair("--beam-loss", text, 0);
             // A negative start is the configuration's own mark for no beam loss, so passing one
             // through would switch the loss off instead of reporting an error. The negated
             // comparisons refuse NaN too.
             if (!(at >= 0) || !(length >= 0))
                 throw EVesquinError("--beam-loss: '" + text + "' must not be negative");
             cmd.Config.BeamLossSeconds = at;
             cmd.Config.BeamLossLength = length;
         }},
        {"--block", "SECONDS",
         "with --realtime: the events are written in blocks of this much measurement time",
         [](const TVqdSimConfig&) { return FloatToStrGeneral(TRealtimeOptions().BlockSeconds); },
         [](TVqdSimCommand& cmd, const std::string& text) {
             cmd.Pace.BlockSeconds = ParseNumber("--block", text);
             // The limits are tested here because ValidateSimConfig receives the configuration
             // alone and does not see the pace.
             if (!(cmd.Pace.BlockSeconds > 0 && cmd.Pace.BlockSeconds <= 3600))
                 throw EVesquinError("--block must lie above 0 and at most 3600 seconds");
         }},
        {"--pause",
         "LIST",
         "with --realtime: pauses of the writing as AT:SECONDS, comma-separated: AT seconds into "
         "the measurement the file stops growing for SECONDS",
         {},
         [](TVqdSimCommand& cmd, const std::string& text) {
             // A repeated --pause replaces the earlier list. Pauses are stored in the order given,
             // without sorting.
             cmd.Pace.Pauses.clear();
             for (const std::string& item : SplitList(text, ',')) {
                 if (SplitList(item, ':').size() != 2)
                     throw EVesquinError("--pause: '" + item + "' is not AT:SECONDS");
                 const auto [at, seconds] = ParsePair("--pause", item, 0);
                 if (!(at >= 0) || !(seconds >= 0) || seconds > 1e6)
                     throw EVesquinError("--pause: '" + item + "' must not be negative");
                 cmd.Pace.Pauses.push_back({at, seconds});
             }
         }},
        NumberOption("--seed", "N", "seed of the random numbers; the same seed gives the same file",
                     &TVqdSimConfig::Seed),
        NumberOption("--identifier", "N",
                     "identifier of the measurement written to the header; 0 derives it from the "
                     "seed",
                     &TVqdSimConfig::Identifier),
    };
    return options;
}

// Words of Text on lines of at most Width characters, each line indented.
std::string Wrapped(const std::string& Text, size_t Indent, size_t Width) {
    // The indent counts towards Width: an indent of 6 and a width of 79 leave 73 characters for
    // words.
    std::string out, line;
    for (size_t start = 0; start < Text.size();) {
        size_t end = Text.find(' ', start);
        if (end == std::string::npos) end = Text.size();
        const std::string word = Text.substr(start, end - start);
        // The extra 1 is the space before the word. An empty line does not trigger a break, so a
        // word too long for the width gets a line to itself and sticks out rather than leaving a
        // blank line before it.
        if (!line.empty() && Indent + line.size() + 1 + word.size() > Width) {
            out += std::string(Indent, ' ') + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        // After the last word this is one past the end of the text, which ends the loop.
        start = end + 1;
    }
    return line.empty() ? out : out + std::string(Indent, ' ') + line + "\n";
}

// Names must match in full, with no abbreviations. An unknown name gives a null pointer, and the
// caller turns that into an error.
const TOption* FindOption(const std::string& Name) {
    for (const TOption& option : Options())
        if (Name == option.Name) return &option;
    return nullptr;
}

} // namespace

// Options take effect from left to right, so a repeated one overrides its earlier value. A bad
// option or value throws even when --help is also present, because help is acted on after the
// loop.
TVqdSimCommand ParseVqdSimArguments(const std::vector<std::string>& Args) {
    TVqdSimCommand command;
    // These flags record which options were given. The finished command cannot show it, since an
    // option may have been set to its default value.
    bool events = false, duration = false, paced = false;
    for (size_t i = 0; i < Args.size(); ++i) {
        std::string name = Args[i], value;
        if (name == "--help" || name == "-h") {
            command.Help = true;
            continue;
        }
        if (name == "--realtime") {
            command.Realtime = true;
            continue;
        }
        // The split is at the first equals sign, so --output=a=b names the file a=b. Names with a
        // single dash are not split, which means that -o takes its value from the next argument.
        const size_t equals = name.find('=');
        const bool inlineValue = name.rfind("--", 0) == 0 && equals != std::string::npos;
        if (inlineValue) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        const TOption* option = FindOption(name == "-o" ? "--output" : name);
        if (!option) throw EVesquinError("Unknown option " + name + " (see --help)");
        if (!inlineValue) {
            if (i + 1 >= Args.size()) throw EVesquinError("Option " + name + " needs a value");
            // The next argument is taken as the value whatever it looks like, so a negative number
            // such as -5 works. Advancing i keeps it from being read as an option itself.
            value = Args[++i];
        }
        option->Set(command, value);
        // The comparison uses the table's name, so --events=5 and --events 5 count alike.
        events |= std::string(option->Name) == "--events";
        duration |= std::string(option->Name) == "--duration";
        paced |= std::string(option->Name) == "--block" || std::string(option->Name) == "--pause";
    }
    // Returning before the remaining checks lets --help work without an output file.
    if (command.Help) return command;
    // Tested after the loop, so --realtime may stand before or after the options that need it.
    if (paced && !command.Realtime) throw EVesquinError("--block and --pause need --realtime");
    if (events && duration) throw EVesquinError("Give either --events or --duration, not both");
    // ValidateSimConfig accepts 0 because that is the mark for a run sized by events. A duration
    // of 0 that was asked for would silently become such a run, so it is refused here.
    if (duration && command.Config.DurationSeconds <= 0)
        throw EVesquinError("--duration must be above 0");
    if (command.Output.empty()) throw EVesquinError("No output file given (--output FILE)");
    // Settings are validated together at the end because some limits tie several options, such as
    // the ion rate, the true fraction and the electron rate. Checking inside the setters would
    // make the result depend on their order.
    ValidateSimConfig(command.Config);
    return command;
}

std::string VqdSimHelpText() {
    // The defaults shown are read from a freshly made configuration, so a changed initialiser in
    // TVqdSimConfig appears in the help text without an edit here.
    const TVqdSimConfig defaults;
    std::string text =
        "Usage: vqdsim --output FILE [options]\n"
        "\n"
        "Writes a simulated event data file (.vqd, version 20160919, 25 ps ticks) of a\n"
        "photoelectron-photoion coincidence measurement with a continuous light source:\n"
        "electrons on imaging detector 1 in velocity-map rings, ions of the given masses on\n"
        "imaging detector 2, part of them true partners of an electron arriving after their\n"
        "time of flight, timing-channel and measurement-start events, optional clock\n"
        "restarts, and every header and trailer record. The same options and seed always\n"
        "give the same file.\n"
        "\n"
        "Options (VALUE may also be given as --option=VALUE):\n";
    for (const TOption& option : Options()) {
        std::string help = option.Help;
        // An empty function tests as false, and such options show no default. For --image-size the
        // text ends with (default 400).
        if (option.Default) help += " (default " + option.Default(defaults) + ")";
        text += "  " + std::string(option.Name) + " " + option.Value + "\n" + Wrapped(help, 6, 79);
    }
    // --realtime, -o and --help are handled in ParseVqdSimArguments and have no row of their own
    // in the table, so their help is written out by hand.
    text += "  --realtime\n" +
            Wrapped("write the file at the pace of the measurement, as an acquisition does: the "
                    "header at once, the events in blocks as the measurement time passes, the end "
                    "marker and the trailer at the end",
                    6, 79) +
            "  -o FILE\n      the same as --output\n"
            "  -h, --help\n      show this text\n"
            "\n"
            "Printed on standard output, as JSON: the ground truth of the file written: events\n"
            "in total and per channel code (channel_counts[code]), electrons, ions, background\n"
            "ions, pulser events, for each mass its time of flight and the number of true\n"
            "coincidences a reader can sort (true_coincidences: neither event skipped after a\n"
            "restart, no restart between them) and of those written (true_written), their\n"
            "mean at the simulated rates and measurement time (expected_true: ion rate x true\n"
            "fraction x time x the mass's share), the false electron-ion pairs and the\n"
            "pulser-ion pairs whose time difference lies within the truth window of the time\n"
            "of flight (false_coincidences, pulser_coincidences; an ion paired with an electron\n"
            "that is not its partner is a false pair) and their means (expected_false,\n"
            "expected_pulser: the start rate x ion rate x window width x time), the clock\n"
            "restarts, the events a reader skips because their time stamp is below an earlier\n"
            "one (skipped_events, the reader's restart count), the header and trailer values,\n"
            "the seed and all parameters. With velocity-map bands, vmi holds their truth: the\n"
            "centre and blur (image units and pixels), per band its parameters, its share of\n"
            "the bands' electrons, the electrons drawn from it and their mean (electrons x\n"
            "(1 - background) x share), and the radial distribution of all electrons' speeds\n"
            "(per pixel of radius, from 0 in steps of one pixel, normalised to 1).\n";
    return text;
}

namespace {

// The velocity-map truth: the bands, what was drawn from them, and the distribution of the
// speeds, per pixel of radius.
std::string VMITruthJson(const TVqdSimTruth& Truth) {
    // The band list must not be empty and its weights must add up to more than 0, because the
    // shares divide by their sum. VqdSimTruthJson checks the first, ValidateSimConfig requires the
    // second.
    const TVqdSimConfig& c = Truth.Config;
    // This is the same scale that ToPixelAxis uses: 399 for an image of 400 pixels, so a radius of
    // 0.2 becomes 79.8 pixels.
    const double pixels = c.AxisLength - 1; // pixels per image unit
    const double background = c.ElectronBackground;
    double total = 0;
    for (const TSimVMIBand& band : c.VMIBands) total += band.Weight;
    // The sum counts background and band electrons alike, since the expected number per band below
    // takes the background share off again. Of 1000 electrons with a background of 0.3, a band
    // with a quarter of the weight expects 1000 x 0.7 x 0.25 = 175.
    int64_t electrons = Truth.VMIBackgroundElectrons;
    for (int64_t n : Truth.VMIBandElectrons) electrons += n;
    std::vector<std::string> bands;
    for (size_t i = 0; i < c.VMIBands.size(); ++i) {
        const TSimVMIBand& band = c.VMIBands[i];
        const double share = band.Weight / total;
        std::vector<std::string> betas;
        for (double beta : band.Beta) betas.push_back(JsonNumber(beta));
        bands.push_back(
            JsonObject({{"radius", JsonNumber(band.Radius)},
                        {"width", JsonNumber(band.Width)},
                        {"radius_pixels", JsonNumber(band.Radius * pixels)},
                        {"width_pixels", JsonNumber(band.Width * pixels)},
                        {"weight", JsonNumber(band.Weight)},
                        {"share", JsonNumber(share)},
                        {"beta", JsonArray(betas)},
                        {"electrons", JsonInteger(Truth.VMIBandElectrons[i])},
                        {"expected_electrons",
                         JsonNumber(static_cast<double>(electrons) * (1 - background) * share)}},
                       3));
    }
    // Speeds of a band: normal, cut at 0; the background's uniform disc of radius a is the
    // projection of a 3-D density proportional to 1 / sqrt(a^2 - r^2), whose speeds are
    // distributed as 4 r^2 / (pi a^2 sqrt(a^2 - r^2)).
    std::vector<std::string> distribution;
    // The factor has to equal DiscRadius in UVqdSimImages.cpp, or the curve would describe another
    // disc than the one the background hits are drawn from. At 400 pixels the radius is 179.55.
    const double disc = 0.45 * pixels;
    // For 400 pixels this gives 201 values, for radii 0 to 200. The distribution describes the
    // speeds before blur and centre shift, so neither enters here.
    for (int r = 0; r <= c.AxisLength / 2; ++r) {
        double p = 0;
        for (const TSimVMIBand& band : c.VMIBands) {
            const double mean = band.Radius * pixels, sd = band.Width * pixels;
            // A band of width 0 has no finite density and would divide by zero, so it adds nothing
            // to the curve.
            if (!(sd > 0)) continue;
            // The part of the normal distribution above 0. VMIElectronPixel redraws speeds that
            // are not positive, so dividing by this part restores the area lost at the cut: for a
            // mean of 0 it is 0.5 and the density doubles.
            const double kept = 0.5 * std::erfc(-mean / (sd * std::sqrt(2.0)));
            const double z = (r - mean) / sd;
            // A single band at 79.8 pixels with a deviation of 1.995 and a background of 0.3 gives
            // about 0.139 at r = 80: 0.7 times a peak of 0.2, barely lowered by z = 0.1.
            p += (1 - background) * band.Weight / total * std::exp(-z * z / 2) /
                 (sd * std::sqrt(2 * std::numbers::pi) * kept);
        }
        // The density grows without bound towards the edge of the disc and is undefined beyond it,
        // so the strict comparison keeps the root positive.
        if (r < disc)
            p += background * 4 * r * r /
                 (std::numbers::pi * disc * disc *
                  std::sqrt(disc * disc - static_cast<double>(r) * r));
        distribution.push_back(JsonNumber(p));
    }
    // Positions gain 0.5 before scaling because image units start at -0.5, while lengths such as
    // the blur are scaled alone. A centre at 0 lies at pixel 199.5 of a 400-pixel image.
    return JsonObject(
        {{"centre", JsonArray({JsonNumber(c.VMICentre.X), JsonNumber(c.VMICentre.Y)})},
         {"centre_pixels", JsonArray({JsonNumber((c.VMICentre.X + 0.5) * pixels),
                                      JsonNumber((c.VMICentre.Y + 0.5) * pixels)})},
         {"blur", JsonNumber(c.VMIBlur)},
         {"blur_pixels", JsonNumber(c.VMIBlur * pixels)},
         {"background_electrons", JsonInteger(Truth.VMIBackgroundElectrons)},
         {"bands", JsonList(bands, 2)},
         {"radial_distribution", JsonArray(distribution)}},
        1);
}

} // namespace

// Builds the report as one JSON object followed by a line break. Output is just the file name to
// be reported; nothing is opened or written here.
std::string VqdSimTruthJson(const TVqdSimTruth& Truth, const std::string& Output) {
    const TVqdSimConfig& c = Truth.Config;
    std::vector<std::string> counts, masses, rings, channels;
    for (int64_t count : Truth.ChannelCounts) counts.push_back(JsonInteger(count));
    // The weight comes from the configuration and the rest from the truth, paired by index, so
    // both lists must hold the same masses in the same order.
    for (size_t i = 0; i < Truth.Masses.size(); ++i) {
        const TSimMassTruth& m = Truth.Masses[i];
        masses.push_back(JsonObject({{"mass", JsonNumber(m.Mass)},
                                     {"weight", JsonNumber(c.Masses[i].Weight)},
                                     {"tof_us", JsonNumber(m.TOF_us)},
                                     {"true_coincidences", JsonInteger(m.TrueCoincidences)},
                                     {"true_written", JsonInteger(m.TrueWritten)},
                                     {"expected_true", JsonNumber(m.ExpectedTrue)},
                                     {"false_coincidences", JsonInteger(m.FalseCoincidences)},
                                     {"expected_false", JsonNumber(m.ExpectedFalse)},
                                     {"pulser_coincidences", JsonInteger(m.PulserCoincidences)},
                                     {"expected_pulser", JsonNumber(m.ExpectedPulser)}},
                                    2));
    }
    for (double radius : c.RingRadii) rings.push_back(JsonNumber(radius));
    for (int channel : c.TimingChannels) channels.push_back(JsonInteger(channel));
    // The settings are reported as stored, including their special values: beam_loss_s is -1 when
    // no loss was configured, and duration_s is 0 for a run sized by events.
    const TJsonMembers parameters = {
        {"events", JsonInteger(c.Events)},
        {"duration_s", JsonNumber(c.DurationSeconds)},
        {"electron_rate_hz", JsonNumber(c.ElectronRateHz)},
        {"ion_rate_hz", JsonNumber(c.IonRateHz)},
        {"true_fraction", JsonNumber(c.TrueFraction)},
        {"reference_mass", JsonNumber(c.ReferenceMass)},
        {"reference_tof_us", JsonNumber(c.ReferenceTOF_us)},
        {"tof_jitter_us", JsonNumber(c.TOFJitter_us)},
        {"ring_radii", JsonArray(rings)},
        {"ring_width", JsonNumber(c.RingWidth)},
        {"electron_background", JsonNumber(c.ElectronBackground)},
        {"ion_spot_sigma", JsonNumber(c.IonSpotSigma)},
        {"image_size", JsonInteger(c.AxisLength)},
        {"timing_channels", JsonArray(channels)},
        {"timing_rate_hz", JsonNumber(c.TimingRateHz)},
        {"pulser_channel", JsonInteger(c.PulserChannel)},
        {"pulser_rate_hz", JsonNumber(c.PulserRateHz)},
        {"truth_window_us", JsonNumber(c.TruthWindow_us)},
        {"meas_start_period_s", JsonNumber(c.MeasStartPeriodSeconds)},
        {"restarts", JsonInteger(c.Restarts)},
        {"restart_back_us", JsonNumber(c.RestartBack_us)},
        {"beam_loss_s", JsonNumber(c.BeamLossSeconds)},
        {"beam_loss_length_s", JsonNumber(c.BeamLossLength)},
    };
    // The events member here is the number in the truth, while the one inside parameters is the
    // number asked for. The seed is written as a signed number, the form in which --seed reads it,
    // so it can be passed back unchanged.
    TJsonMembers members = {
        {"file", JsonString(Output)},
        {"seed", IntToStr(static_cast<int64_t>(c.Seed))},
        {"version", JsonInteger(VersionCurrent)},
        {"events", JsonInteger(Truth.Events)},
        {"bytes", JsonInteger(static_cast<int64_t>(Truth.FileBytes))},
        {"channel_counts", JsonArray(counts)},
        {"electrons", JsonInteger(Truth.Electrons)},
        {"ions", JsonInteger(Truth.Ions)},
        {"background_ions", JsonInteger(Truth.BackgroundIons)},
        {"pulser_events", JsonInteger(Truth.PulserEvents)},
        {"true_coincidences", JsonInteger(Truth.TrueCoincidences)},
        {"masses", JsonList(masses, 1)},
        {"clock_restarts", JsonInteger(Truth.ClockRestarts)},
        {"skipped_events", JsonInteger(Truth.SkippedEvents)},
        {"meas_time_100ns", JsonInteger(Truth.MeasTime)},
        {"identifier", JsonInteger(Truth.Identifier)},
        {"meas_start", JsonNumber(c.MeasStart)},
        {"calibration", JsonObject({{"offset", JsonNumber(Truth.Calibration.Offset)},
                                    {"k", JsonNumber(Truth.Calibration.K)},
                                    {"d", JsonNumber(Truth.Calibration.d)}},
                                   1)},
        {"parameters", JsonObject(parameters, 1)},
    };
    // Without bands the member is left out altogether, so a reader of the report has to treat vmi
    // as optional.
    if (!c.VMIBands.empty()) members.push_back({"vmi", VMITruthJson(Truth)});
    return JsonObject(members) + "\n";
}

/*
 * Turns argument lists into simulator commands or error messages, and a run's truth into JSON
 * text, and compares both with literal expectations. The option tests stop at the parsed command
 * and simulate nothing. The truth test runs a small simulation into a string stream and searches
 * the JSON made from it, and the last test calls the JSON text functions directly. No state is
 * shared, so the tests can run in any order. Several expectations rest on the simulator's default
 * masses, flight time and channels, so changing a default means changing the texts here too.
 */
#include "core/UError.h"
#include "core/UNumberText.h"
#include "core/tests/TestSupport.h"
#include "tools/vqdsim/UJsonText.h"
#include "tools/vqdsim/UVqdSimOptions.h"

#include <gtest/gtest.h>
#include <sstream>

namespace {

// Args starts at the first option, without a program name, just as main passes it.
TVqdSimCommand Parse(std::vector<std::string> Args) {
    return ParseVqdSimArguments(Args);
}

} // namespace

TEST(VqdSimOptions, SetsTheConfigurationFromTheCommandLine) {
    // Both ways of giving a value are mixed on purpose: --events=500 carries it after the equals
    // sign, the others take the next argument.
    const TVqdSimCommand command = Parse({"-o",
                                          "out.vqd",
                                          "--events=500",
                                          "--electron-rate",
                                          "1e5",
                                          "--ion-rate",
                                          "2e4",
                                          "--true-fraction",
                                          "0.5",
                                          "--masses",
                                          "28:4,44",
                                          "--tof-reference",
                                          "28:11.5",
                                          "--rings",
                                          "0.1,0.25",
                                          "--image-size",
                                          "512",
                                          "--timing-channels",
                                          "",
                                          "--restarts",
                                          "2",
                                          "--restart-back",
                                          "50",
                                          "--seed",
                                          "42",
                                          "--pulser-rate",
                                          "5e4",
                                          "--pulser-channel",
                                          "5",
                                          "--truth-window",
                                          "0.02"});
    const TVqdSimConfig& c = command.Config;
    EXPECT_EQ(command.Output, "out.vqd");
    EXPECT_FALSE(command.Help);
    EXPECT_EQ(c.Events, 500);
    // Exact comparison of doubles holds here because the parsed text must give the same nearest
    // double as the literal, even for 0.02 further down.
    EXPECT_EQ(c.ElectronRateHz, 1e5);
    EXPECT_EQ(c.IonRateHz, 2e4);
    EXPECT_EQ(c.TrueFraction, 0.5);
    // A mass given without a weight gets weight 1: 28:4,44 becomes {28, 4} and {44, 1}.
    EXPECT_EQ(c.Masses, (std::vector<TSimMass>{{28, 4}, {44, 1}}));
    // One option fills two fields: 28:11.5 is split into the reference mass 28 and its flight time
    // 11.5 us.
    EXPECT_EQ(c.ReferenceMass, 28);
    EXPECT_EQ(c.ReferenceTOF_us, 11.5);
    EXPECT_EQ(c.RingRadii, (std::vector<double>{0.1, 0.25}));
    EXPECT_EQ(c.AxisLength, 512);
    EXPECT_TRUE(c.TimingChannels.empty());
    EXPECT_EQ(c.Restarts, 2);
    EXPECT_EQ(c.RestartBack_us, 50);
    EXPECT_EQ(c.Seed, 42u);
    EXPECT_EQ(c.PulserRateHz, 5e4);
    EXPECT_EQ(c.PulserChannel, 5);
    EXPECT_EQ(c.TruthWindow_us, 0.02);
    // What was not given keeps its default.
    EXPECT_EQ(c.TOFJitter_us, TVqdSimConfig().TOFJitter_us);
}

TEST(VqdSimOptions, RealtimeWritingAndTheBeamLoss) {
    const TVqdSimCommand plain = Parse({"-o", "a.vqd"});
    EXPECT_FALSE(plain.Realtime);
    // Without --beam-loss the time stays negative. The command line refuses negative times, so
    // this value cannot be mistaken for one that was given.
    EXPECT_LT(plain.Config.BeamLossSeconds, 0);
    const TVqdSimCommand command = Parse({"-o", "a.vqd", "--realtime", "--block=0.25", "--pause",
                                          "2:1.5,4:3", "--beam-loss", "3:0.5"});
    EXPECT_TRUE(command.Realtime);
    EXPECT_EQ(command.Pace.BlockSeconds, 0.25);
    // Pairs are kept in the order given, the moment first and the length second: 2:1.5 is a pause
    // of 1.5 s at 2 s.
    EXPECT_EQ(command.Pace.Pauses, (std::vector<TSimPause>{{2, 1.5}, {4, 3}}));
    EXPECT_EQ(command.Config.BeamLossSeconds, 3);
    EXPECT_EQ(command.Config.BeamLossLength, 0.5);
    EXPECT_EQ(Parse({"-o", "a.vqd", "--beam-loss", "7"}).Config.BeamLossLength, 0); // to the end
}

// Help is accepted without -o, although any other command line without an output file is refused.
// That is why main tests Help before it uses the rest of the command.
TEST(VqdSimOptions, HelpNeedsNothingElseAndNamesEveryOption) {
    EXPECT_TRUE(Parse({"--help"}).Help);
    const std::string help = VqdSimHelpText();
    for (const char* option :
         {"--output", "--events", "--duration", "--electron-rate", "--ion-rate", "--true-fraction",
          "--masses", "--seed", "--image-size", "--restarts", "--pulser-rate", "--pulser-channel",
          "--truth-window"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    // Defaults are shown as the simulator uses them.
    EXPECT_NE(help.find("(default 18:1,28:4,32:1,40:2)"), std::string::npos);
    // The reference mass and its flight time in us, written in the same form that --tof-reference
    // accepts.
    EXPECT_NE(help.find("(default 40:14)"), std::string::npos);
}

// Every case but the first names an output file, so the error for a missing output cannot stand in
// for the one under test.
TEST(VqdSimOptions, RejectsBadCommandLinesWithAClearMessage) {
    // Message is the whole expected text, not a part of it, so rewording an error in the parser or
    // the configuration check breaks its case here.
    struct TCase {
        std::vector<std::string> Args;
        std::string Message;
    };
    // The cases cover both malformed text and well-formed values that are out of range or
    // contradict each other. Channel 2 clashes with the default timing channels only when a pulser
    // rate is given, whereas channel 17 is refused even without one. In the last case -1 follows
    // --beam-loss and must be read as its value, not as another option, to reach the message about
    // negative numbers.
    const TCase cases[] = {
        {{"--events", "10"}, "No output file given (--output FILE)"},
        {{"-o", "a.vqd", "--frobnicate", "1"}, "Unknown option --frobnicate (see --help)"},
        {{"-o", "a.vqd", "--events"}, "Option --events needs a value"},
        {{"-o", "a.vqd", "--events", "ten"}, "--events: 'ten' is not a whole number"},
        {{"-o", "a.vqd", "--ion-rate", "fast"}, "--ion-rate: 'fast' is not a number"},
        {{"-o", "a.vqd", "--masses", "28:1:2"},
         "--masses: '28:1:2' is not NUMBER or NUMBER:NUMBER"},
        {{"-o", "a.vqd", "--tof-reference", "40"}, "--tof-reference: '40' is not MASS:US"},
        {{"-o", "a.vqd", "--events", "5", "--duration", "2"},
         "Give either --events or --duration, not both"},
        {{"-o", "a.vqd", "--duration", "0"}, "--duration must be above 0"},
        {{"-o", "a.vqd", "--true-fraction", "2"},
         "The fraction of true coincidences must lie between 0 and 1, not 2"},
        {{"-o", "a.vqd", "--timing-channels", "1,17"},
         "Timing channels are numbered 1 to 16, not 17"},
        {{"-o", "a.vqd", "--pulser-rate", "10", "--pulser-channel", "2"},
         "The pulser's channel 2 also carries timing-channel events; give it a channel of its "
         "own"},
        {{"-o", "a.vqd", "--pulser-channel", "17"},
         "The pulser's timing channel is numbered 1 to 16, not 17"},
        {{"-o", "a.vqd", "--pause", "1:2"}, "--block and --pause need --realtime"},
        {{"-o", "a.vqd", "--realtime", "--pause", "1"}, "--pause: '1' is not AT:SECONDS"},
        {{"-o", "a.vqd", "--realtime", "--pause", "1:-2"}, "--pause: '1:-2' must not be negative"},
        {{"-o", "a.vqd", "--realtime", "--block", "0"},
         "--block must lie above 0 and at most 3600 seconds"},
        {{"-o", "a.vqd", "--beam-loss", "-1"}, "--beam-loss: '-1' must not be negative"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ErrorOf([&] { ParseVqdSimArguments(c.Args); }), c.Message);
}

TEST(VqdSimOptions, GroundTruthJsonCarriesTheCountsOfTheRun) {
    TVqdSimConfig config;
    // Enough events for non-trivial counts while the run stays short and in memory.
    config.Events = 2000;
    std::ostringstream out;
    const TVqdSimTruth truth = TVqdSimulator(config).Write(out, "memory");
    const std::string json = VqdSimTruthJson(truth, "dir/\"quoted\".vqd");
    // The path is passed to the JSON function separately from the run, and its quotes must come
    // out escaped or the string would end early.
    EXPECT_NE(json.find("\"file\": \"dir/\\\"quoted\\\".vqd\""), std::string::npos);
    // The trailing comma ends the number, so a count such as 20001 would not match.
    EXPECT_NE(json.find("\"events\": 2000,"), std::string::npos);
    EXPECT_NE(json.find("\"electrons\": " + std::to_string(truth.Electrons) + ","),
              std::string::npos);
    EXPECT_NE(json.find("\"true_coincidences\": " + std::to_string(truth.TrueCoincidences) + ","),
              std::string::npos);
    EXPECT_NE(json.find("\"tof_us\": 14,"), std::string::npos); // mass 40
    // The default configuration has no pulser, yet the field is still written, as zero.
    EXPECT_NE(json.find("\"pulser_events\": 0,"), std::string::npos);
    // The default mass list ends with 40:2, so the last entry is mass 40; reordering the defaults
    // would break this.
    const TSimMassTruth& mass40 = truth.Masses.back();
    // One search string spans three lines, so it also fixes the order of the fields and their
    // indentation, and proves that the numbers stand together in one mass's object.
    EXPECT_NE(
        json.find("\"true_written\": " + std::to_string(mass40.TrueWritten) +
                  ",\n            \"expected_true\": " + FloatToStrGeneral(mass40.ExpectedTrue) +
                  ",\n            \"false_coincidences\": " +
                  std::to_string(mass40.FalseCoincidences) + ","),
        std::string::npos);
    // A cheap check of the nesting without a JSON parser. It counts characters inside strings too,
    // so it works only while no text in the output holds an unpaired brace or bracket.
    EXPECT_EQ(std::count(json.begin(), json.end(), '{'), std::count(json.begin(), json.end(), '}'));
    EXPECT_EQ(std::count(json.begin(), json.end(), '['), std::count(json.begin(), json.end(), ']'));
}

TEST(JsonText, EscapesWhatJsonCannotCarryPlainly) {
    EXPECT_EQ(JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(JsonString(std::string("tab\there\nnul\0", 13)),
              "\"tab\\u0009here\\u000anul\\u0000\"");
    // Characters beyond ASCII pass through unescaped. Their bytes are negative where char is
    // signed, so a plain signed test for control characters would wrongly catch them.
    EXPECT_EQ(JsonString("Å µs"), "\"Å µs\"");
    EXPECT_EQ(JsonNumber(1e20), "1E20");
    // JSON has no notation for infinity, so null takes its place and the document still parses.
    EXPECT_EQ(JsonNumber(std::numeric_limits<double>::infinity()), "null");
    EXPECT_EQ(JsonObject({}), "{}");
    EXPECT_EQ(JsonList({}, 0), "[]");
}

/*
 * Checks the way from the settings record to the dialog's texts and back, without the dialog.
 * SettingsFormOf makes the texts, ReadSettingsForm parses them or throws with a message, and
 * SameSettings compares the resulting records. The tests start from a fresh Stored() record, so a
 * change made for one case does not reach the next.
 */
#include "core/tests/TestSupport.h"
#include "ui/main/USettingsForm.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// The protection limit is 1e-5, which its text 1.00E-5 holds in full, and the root folder ends
// with the separator that reading a form adds. The record can therefore survive the round trip
// unchanged.
TRSettings Stored() {
    TRSettings s;
    s.HexD = 3;
    s.MinFreqSum = 0.1;
    s.DetProt = 1e-5;
    s.DetChannel = {4, 5, 6};
    s.Images[1] = {7, 6, 5, 4};
    s.EventsChecked[0] = s.EventsChecked[17] = true;
    s.RootFolder = "/data/";
    return s;
}

} // namespace

// The sign of DetProt carries the tick and its size the limit: -1e-5 shows as 1.00E-5 with the box
// clear. The text keeps two decimals, so 2.346e-7 shows as 2.35E-7. Zero counts as not ticked.
TEST(SettingsForm, ProtectionLimitShowsAsAbsoluteValueWithTheBoxForItsSign) {
    const struct {
        double DetProt;
        bool Ticked;
        const char* Text;
    } cases[] = {
        {1e-5, true, "1.00E-5"}, {-1e-5, false, "1.00E-5"}, {2.346e-7, true, "2.35E-7"},
        {0, false, "0.00E+0"},   {15, true, "1.50E+1"},
    };
    for (const auto& c : cases) {
        TRSettings s = Stored();
        s.DetProt = c.DetProt;
        const TSettingsForm form = SettingsFormOf(s);
        EXPECT_EQ(form.HVProtection, c.Ticked) << c.DetProt;
        EXPECT_EQ(form.DetProt, c.Text) << c.DetProt;
    }
    // Unticking stores the limit negated, and it shows the same way again.
    TSettingsForm form = SettingsFormOf(Stored());
    form.HVProtection = false;
    const TRSettings off = ReadSettingsForm(form, "/opt/vesquin");
    EXPECT_EQ(off.DetProt, -1e-5);
    EXPECT_FALSE(SettingsFormOf(off).HVProtection);
    EXPECT_EQ(SettingsFormOf(off).DetProt, "1.00E-5");
}

TEST(SettingsForm, UnchangedFieldsReadBackToTheSameRecord) {
    const TRSettings stored = Stored();
    TSettingsForm form = SettingsFormOf(stored);
    // The shortest text that reads back to the same double; further digits would only show its
    // binary rounding.
    EXPECT_EQ(form.MinFreqSum, "0.1");
    EXPECT_TRUE(SameSettings(ReadSettingsForm(form, "/opt/vesquin"), stored));
    // Dropping the final separator reads back the same; an empty folder is the program folder.
    form.RootFolder = "/data";
    EXPECT_TRUE(SameSettings(ReadSettingsForm(form, "/opt/vesquin"), stored));
    form.RootFolder = "";
    EXPECT_EQ(ReadSettingsForm(form, "/opt/vesquin").RootFolder, "/opt/vesquin/");
}

// Each function changes one field of a fresh record, so a field left out of SameSettings fails
// under its own index. The step of 1.4e-17 would slip through a comparison with a tolerance.
TEST(SettingsForm, EveryFieldCountsInTheComparisonBitForBit) {
    const std::function<void(TRSettings&)> changes[] = {
        [](TRSettings& s) { s.HexD = 4; },
        [](TRSettings& s) { s.RoentdekSize = 81; },
        [](TRSettings& s) { s.ImageSize = 401; },
        [](TRSettings& s) { s.MonoDelay = 1; },
        [](TRSettings& s) { s.EPICSTimeout = 1; },
        [](TRSettings& s) { s.TOFOnTheGoMax = 1; },
        [](TRSettings& s) { s.TOFOnTheGoBin = 1; },
        [](TRSettings& s) { s.DetVoltage[2] = -1; },
        [](TRSettings& s) { s.DetChannel[0] = 1; },
        [](TRSettings& s) { s.MinFreqSum = 0.1 + 1.4e-17; }, // the next double
        [](TRSettings& s) { s.DetProt = -s.DetProt; },
        [](TRSettings& s) { s.Images[0][3] = 0; },
        [](TRSettings& s) { s.EventsChecked[9] = true; },
        [](TRSettings& s) { s.RootFolder = "/Data/"; },
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        TRSettings changed = Stored();
        changes[i](changed);
        EXPECT_FALSE(SameSettings(Stored(), changed)) << "change " << i;
    }
    // The == operator takes 0.0 and -0.0 as equal; only a comparison of the bits tells them apart.
    TRSettings zero = Stored(), negativeZero = Stored();
    zero.MinFreqSum = 0.0;
    negativeZero.MinFreqSum = -0.0;
    EXPECT_FALSE(SameSettings(zero, negativeZero));
    EXPECT_TRUE(SameSettings(Stored(), Stored()));
}

TEST(SettingsForm, NumbersReadOnlyInTheProgramsOwnForm) {
    const struct {
        // A pointer to member lets one table reach different text fields. It cannot name a single
        // element of an array, so DetVoltage is tried separately below.
        std::string TSettingsForm::*Field;
        const char* Text;
        const char* Error;
    } cases[] = {
        {&TSettingsForm::MinFreqSum, "0,1", "'0,1' is not a valid floating point value"},
        {&TSettingsForm::DetProt, "1,00E-5", "'1,00E-5' is not a valid floating point value"},
        {&TSettingsForm::ImageSize, "400.0", "'400.0' is not a valid integer value"},
        {&TSettingsForm::HexD, "", "'' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        // Starts from a valid form each time, so the one bad field is the only possible cause of
        // the error.
        TSettingsForm form = SettingsFormOf(Stored());
        form.*c.Field = c.Text;
        EXPECT_EQ(ErrorOf([&] { ReadSettingsForm(form, "/opt"); }), c.Error);
    }
    TSettingsForm form = SettingsFormOf(Stored());
    form.DetVoltage[1] = "x";
    EXPECT_EQ(ErrorOf([&] { ReadSettingsForm(form, "/opt"); }), "'x' is not a valid integer value");
    form = SettingsFormOf(Stored());
    // Blanks around a number are accepted, and so is an exponent.
    form.MinFreqSum = " 2.5E-2 ";
    EXPECT_EQ(ReadSettingsForm(form, "/opt").MinFreqSum, 0.025);
}

// The result holds the detectors' indices in ascending order, not their channel numbers: detectors
// 0 and 2 both move to channel 9 and are listed as 0 and 2.
TEST(SettingsForm, ChangedDetectorChannelsAreListedOncePerChannel) {
    TRSettings changed = Stored();
    EXPECT_TRUE(ChangedDetectorChannels(Stored(), changed).empty());
    changed.DetChannel[0] = 9;
    changed.DetChannel[2] = 9;
    changed.DetVoltage[1] = 2000; // a voltage is no channel
    EXPECT_EQ(ChangedDetectorChannels(Stored(), changed), (std::vector<int>{0, 2}));
}

/*
 * Checks that TEPICS loads a tab-separated channel list and turns values into display text. Most
 * of the tests write a small list into a temporary folder and construct a table from it, since
 * loading and its failures happen in the constructor. The fixture tests load the installed default
 * list instead and compare it with the fixed IDs that the program relies on. VoltageSlot and
 * SupplyChannelToID supply the expected set-point and readback positions for that comparison.
 */
#include "backend/UEPICS.h"
#include "core/UError.h"
#include "core/UText.h"
#include "core/tests/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::HasSubstr;

namespace {

// A table of Count channels of one type keyword.
std::string UniformList(int Count, const std::string& Keyword) {
    // With one keyword on all lines, a value's text can differ between channels only through the
    // ID, which separates rules tied to IDs from rules tied to types.
    std::string text;
    for (int id = 0; id < Count; ++id)
        text += std::to_string(id) + "\tX:CH" + std::to_string(id) + "\tM\t" + Keyword +
                "\tChannel " + std::to_string(id) + "\tc" + std::to_string(id) + "\t1\n";
    return text;
}

// Gives the message of the error raised while loading Content, or an empty string when the list
// loads.
std::string LoadError(const std::string& Content) {
    TTempDir dir;
    return ErrorOf([&] { TEPICS table(0, 0, dir.Write("channels.dat", Content)); });
}

// The voltage window's 44 slots: name and set-point channel ID.
struct TVoltageSlot {
    std::string Name;
    // Index into the channel table, which is also the line's position in the list, counted from 0.
    int SetID;
};

TVoltageSlot VoltageSlot(int Slot) {
    const std::string letters = "ABCDEFGHIJKL";
    // These four must be picked out before the test for Slot < 16, which would otherwise name them
    // as A or B supplies. Slot 12 gives k = 2, so "+4kVK" with ID 229.
    if (Slot == 4 || Slot == 5 || Slot == 12 || Slot == 13) {
        const int k = Slot < 8 ? Slot - 4 : Slot - 10; // +4kV I..L
        return {std::string("+4kV") + letters[8 + k], 227 + k};
    }
    // Slot 0 is "1A" with ID 68, slot 15 is "8B" with ID 98.
    if (Slot < 16) return {std::to_string(Slot % 8 + 1) + (Slot < 8 ? "A" : "B"), 68 + 2 * Slot};
    if (Slot < 20) return {std::string("+6kV") + letters[Slot - 16], Slot + 111};
    if (Slot < 24) return {std::string("-6kV") + letters[Slot - 20], Slot + 111};
    if (Slot < 36) return {std::string("-4kV") + letters[Slot - 24], Slot + 183};
    return {std::string("+4kV") + letters[Slot - 36], Slot + 183};
}

} // namespace

TEST(EPICSTest, LinesSplitAtTabsWithPlaceholdersKeywordsAndQuotes) {
    TTempDir dir;
    // The four lines end in CR LF, CR LF, LF and a lone CR, so each kind of line end is covered.
    // The byte order mark is a literal of its own because the hex escape would otherwise swallow
    // the digit 0 after it.
    const std::string file =
        dir.Write("channels.dat", "\xEF\xBB\xBF"
                                  "0\tBL:ENERGY\tm\tdbf_enum\tEnergy\tE\t5\r\n"
                                  "1\tBL:P1\t\tX\tDBF_LONG\t\"Pressure\tone\"\tp1\t-2\textra\r\n"
                                  "2\t!spare\tM\tDBF_SHORT\tSpare\tSp\t0\n"
                                  "3\tBL:T\tM\tDBF_SHORT\tTemp\tT\t 7\r");
    TEPICS table(33, 137, file);
    ASSERT_EQ(table.Count(), 4);
    const auto& c = table.Channels();
    EXPECT_EQ(c[0].ChannelName, "BL:ENERGY");
    EXPECT_TRUE(c[0].Monitor);
    EXPECT_EQ(c[0].CA_Type, 3);
    EXPECT_EQ(c[0].WhoCares, 5);
    // Two tabs are one separator; a quoted tab stays in its field with the quotes.
    EXPECT_FALSE(c[1].Monitor);
    // DBF_LONG gives -1, while the lower-case dbf_enum above is recognised as 3. The eighth field,
    // "extra", is ignored.
    EXPECT_EQ(c[1].CA_Type, -1);
    EXPECT_EQ(c[1].Description, "\"Pressure\tone\"");
    EXPECT_EQ(c[1].Abbreviation, "p1");
    EXPECT_EQ(c[1].WhoCares, -2);
    // A name starting with "!" is replaced by this dummy channel, and the type becomes 6 although
    // the line says DBF_SHORT.
    EXPECT_EQ(c[2].ChannelName, "Z09QK-PC:DUMMY-RBV");
    EXPECT_EQ(c[2].CA_Type, 6);
    EXPECT_TRUE(c[2].Monitor);
    EXPECT_EQ(c[3].Serial, 3);
    EXPECT_EQ(c[3].CA_Type, 1);
    EXPECT_EQ(c[3].Value, -1.0);
    EXPECT_EQ(c[3].LowLimit, -1e99);
    EXPECT_EQ(c[3].HighLimit, 1e99);
    // Channels 0, 2 and 3 count; the replaced spare keeps its monitor flag.
    EXPECT_EQ(table.MonitorCount(), 3);
    EXPECT_EQ(table.DetChannels()[0], 33);
    EXPECT_EQ(table.DetChannels()[1], 137);
    // Lookups outside the table answer neutrally.
    EXPECT_EQ(table.GetDescription(4), "");
    EXPECT_EQ(table.GetCA_Type(-1), -1);
    EXPECT_FALSE(table.GetInputChannel(99));
}

TEST(EPICSTest, Utf16FileWithByteOrderMarkIsRead) {
    TTempDir dir;
    std::u16string units = u"\uFEFF";
    for (unsigned char c : std::string("0\tBL:E\tM\tDBF_DOUBLE\t")) units += c;
    units += u"\u00C5 energy\tE\t1\r\n";
    std::string bytes;
    // Low byte first, so the mark U+FEFF starts the file as FF FE. The description must come back
    // as UTF-8, with U+00C5 as the two bytes C3 85.
    for (char16_t u : units) bytes += {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
    TEPICS table(0, 0, dir.Write("channels.dat", bytes));
    ASSERT_EQ(table.Count(), 1);
    EXPECT_EQ(table.GetDescription(0), "\u00C5 energy");
}

TEST(EPICSTest, MalformedLinesFailNamingTheLine) {
    const std::string good = "0\tA\tM\tDBF_DOUBLE\tA\ta\t1\n";
    EXPECT_THAT(LoadError(good + "1\tB\tM\tDBF_DOUBLE\tB\tb\n"), HasSubstr("line 2 (channel 1)"));
    // An empty line between two entries is an error and not skipped. It carries no number, so the
    // channel in the message comes from the line's position.
    EXPECT_THAT(LoadError(good + "\n" + good), HasSubstr("line 2 (channel 1)"));
    EXPECT_THAT(LoadError(good + good + "2\tC\tM\tDBF_DOUBLE\tC\tc\t1.5\n"),
                HasSubstr("line 3 (channel 2): '1.5' is not a valid integer value"));
    // Both lines start with 0 and the list still loads: a repeated number in the first field is no
    // error.
    EXPECT_EQ(LoadError(good + good), "");
    TTempDir dir;
    EXPECT_THAT([&] { TEPICS(0, 0, dir / "channels.dat"); },
                testing::ThrowsMessage<EVesquinError>(HasSubstr(dir / "channels.dat")));
}

TEST(EPICSTest, ValueTextsFollowTheFirstMatchingRule) {
    TTempDir dir;
    // 160 channels reach past the last ID with a boundary below, 153, and up to 159 for the status
    // signals.
    TEPICS doubles(0, 0, dir.Write("d.dat", UniformList(160, "DBF_DOUBLE")));
    TEPICS enums(0, 0, dir.Write("e.dat", UniformList(160, "DBF_ENUM")));
    struct TCase {
        const TEPICS* Table;
        int ID;
        double Value;
        const char* Text;
    };
    // Channel 5 shows how the last rules divide: 0.005 is scientific because it is small, but 0 is
    // "0.000", whereas pressure channel 1 shows 0 as "0.000E+0". The expected "123.460" for
    // 123.456789 has five significant digits, filled up with a zero to three decimals.
    const TCase cases[] = {
        // whole numbers, ties to even, on the integer channels only
        {&doubles, 6, -3.5, "-4"},
        {&doubles, 7, 2.5, "2"},
        {&doubles, 18, 1500.5, "1500"},
        {&doubles, 65, 0.4, "0"},
        {&doubles, 135, 12.5, "12"},
        {&doubles, 152, 1e3, "1000"},
        {&doubles, 17, 2.5, "2.500"},
        {&doubles, 66, 2.5, "2.500"},
        {&doubles, 134, 2.5, "2.500"},
        {&doubles, 153, 2.5, "2.500"},
        {&enums, 40, 1, "1"}, // the integer rule comes before the type rules
        // photon energy
        {&doubles, 0, 1234.56789, "1234.5679"},
        {&enums, 0, 0.5, "0.5000"},
        // monochromator motion, whatever the type
        {&doubles, 11, 1, "Not moving"},
        {&doubles, 11, 0.999, "Moving"},
        {&enums, 11, 1, "Not moving"},
        // enumerations: valves below 110, status signals from 110 on
        {&enums, 1, 1, "Closed"},
        {&enums, 109, 0, "Open"},
        {&enums, 110, 1, "OK"},
        {&enums, 159, 2, "Fail"},
        // pressures always scientific, small values too
        {&doubles, 1, 2000, "2.000E+3"},
        {&doubles, 3, 1.2345e-7, "1.235E-7"},
        {&doubles, 1, 0, "0.000E+0"},
        {&doubles, 5, 0.005, "5.000E-3"},
        {&doubles, 5, -0.0012346, "-1.235E-3"},
        // the rest: three decimals below 1000, none above
        {&doubles, 5, 0, "0.000"},
        {&doubles, 8, 2.5, "2.500"},
        {&doubles, 8, 123.456789, "123.460"},
        {&doubles, 8, -999.5, "-999.500"},
        {&doubles, 8, 1234.4, "1234"},
        {&doubles, 8, -20000.7, "-20001"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.ID) + " " + std::to_string(c.Value));
        EXPECT_EQ(c.Table->EPICSToString(c.ID, c.Value), c.Text);
    }
}

TEST(EPICSTest, SupplyChannelNumbersMapToReadbackIDs) {
    // Up to 15 the ID is 18 + 3 * d, so 5 gives 33; from 16 on it is 137 + 2 * (d - 16), so 20
    // gives 145.
    const std::pair<int, int> cases[] = {{0, 18},   {1, 21},   {5, 33},  {15, 63},
                                         {16, 137}, {20, 145}, {23, 151}};
    for (auto [d, id] : cases) EXPECT_EQ(SupplyChannelToID(d), id) << d;
}

// The deployment list must keep every channel where the program gives its ID a meaning.
class DeploymentChannelListTest : public testing::Test {
protected:
    void SetUp() override {
        // The list must be installed before the table is built, because TEPICS reads it on
        // construction. In a fresh folder the call returns true.
        ASSERT_TRUE(InstallChannelList(FDir.Path()));
        FTable = std::make_unique<TEPICS>(SupplyChannelToID(1), SupplyChannelToID(2),
                                          FDir / "channels.dat");
    }
    TTempDir FDir;
    std::unique_ptr<TEPICS> FTable;
};

TEST_F(DeploymentChannelListTest, InstallingKeepsAnExistingList) {
    EXPECT_EQ(ReadWholeFile(FDir / "channels.dat"), DefaultChannelList());
    // This text is no valid list, which does no harm here: FTable was loaded in SetUp and is not
    // read again.
    FDir.Write("channels.dat", "own list");
    EXPECT_FALSE(InstallChannelList(FDir.Path()));
    EXPECT_EQ(ReadWholeFile(FDir / "channels.dat"), "own list");
}

TEST_F(DeploymentChannelListTest, FixedPositionsCarryTheirChannels) {
    const TEPICS& t = *FTable;
    // The highest set-point ID is 230, so fewer entries would leave a supply without its channel.
    ASSERT_GE(t.Count(), 231);
    EXPECT_THAT(t.GetDescription(0), HasSubstr("Photon energy"));
    for (int id : {1, 3, 5, 16, 108, 109, 115, 116, 117}) {
        EXPECT_THAT(LowerCase(t.GetDescription(id)),
                    testing::AnyOf(HasSubstr("pressure"), HasSubstr("vacuum")))
            << id;
        EXPECT_TRUE(t.GetInputChannel(id)) << id;
    }
    EXPECT_THAT(t.GetDescription(6), HasSubstr("Electron detector"));
    EXPECT_THAT(t.GetDescription(7), HasSubstr("Ion detector"));
    EXPECT_EQ(t.EPICSToString(6, 2399.6), "2400");
    EXPECT_THAT(t.GetDescription(11), HasSubstr("motion"));
    EXPECT_EQ(t.EPICSToString(11, 1), "Not moving");
    EXPECT_EQ(t.GetCA_Type(13), 3); // the "Light through?" condition watches the shutter
    EXPECT_EQ(t.EPICSToString(13, 1), "Closed");
    EXPECT_EQ(t.EPICSToString(110, 1), "OK");
    EXPECT_EQ(t.EPICSToString(1, 2.5e-7), "2.500E-7");
    EXPECT_EQ(t.EPICSToString(0, 64.1234567), "64.1235");
    // The loaded-parameters listing shows 100..124 (but 102) one per line.
    for (int id = 100; id <= 124; ++id)
        if (id != 102) {
            EXPECT_TRUE(t.GetInputChannel(id)) << id;
        }
    // Every enumeration lies outside the integer ranges, where its text rule applies.
    for (const TEPICSChannel& c : t.Channels()) {
        // Type 3 is an enumeration. The integer rule comes first, so an enumeration on ID 20 would
        // show 1 as "1" and not as "Closed".
        if (c.CA_Type != 3) continue;
        EXPECT_FALSE((c.Serial >= 18 && c.Serial <= 65) || (c.Serial >= 135 && c.Serial <= 152))
            << c.Serial;
    }
}

TEST_F(DeploymentChannelListTest, SupplySlotsHaveTheirSetPointAndReadbackChannels) {
    const TEPICS& t = *FTable;
    for (int slot = 0; slot < 44; ++slot) {
        const TVoltageSlot s = VoltageSlot(slot);
        SCOPED_TRACE(s.Name);
        EXPECT_EQ(t.GetDescription(s.SetID), "HV " + s.Name + " set voltage (V)");
        EXPECT_FALSE(t.GetInputChannel(s.SetID));
        // For the 4 kV supplies only the set point is checked. The other slots go on to their
        // readback, for example slot 3 with set point 74 and readback 27.
        if (slot >= 24 || slot == 4 || slot == 5 || slot == 12 || slot == 13) continue;
        // Detector voltages are read back where the supply channel number points.
        const int readback = SupplyChannelToID(slot);
        EXPECT_EQ(t.GetDescription(readback), "HV " + s.Name + " voltage (V)");
        EXPECT_TRUE(t.GetInputChannel(readback));
        EXPECT_EQ(t.EPICSToString(readback, 1999.5), "2000");
        // The loaded-parameters listing shows each supply as demand(voltage).
        if (slot < 16) {
            // The demand channel sits directly before the readback: 20 and 21 for slot 1.
            EXPECT_EQ(t.GetDescription(readback - 1), "HV " + s.Name + " demand voltage (V)");
        }
    }
    // SetUp passed supply channels 1 and 2, which map to 21 and 24.
    EXPECT_EQ(t.DetChannels()[0], 21);
    EXPECT_EQ(t.DetChannels()[1], 24);
}

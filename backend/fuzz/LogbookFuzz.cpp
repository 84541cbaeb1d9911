// Arbitrary bytes as a logbook through TLogbookBrowser: every entry type over the whole time
// range, then each entry's display text, browsing both ways, the attached files and the history
// of every channel met. Any failure must be an EVesquinError; crashes, leaks, hangs and undefined
// behaviour are findings.

#include "backend/UEPICS.h"
#include "backend/ULogbook.h"
#include "backend/ULogbookBrowser.h"
#include "core/UError.h"
#include "core/fuzz/FuzzSupport.h"
#include "core/tests/TestSupport.h"

#include <cmath>
#include <cstdint>
#include <set>

namespace {

constexpr int32_t AllTypes = (1 << LogEntryTypeCount) - 1;
constexpr size_t ChannelsFollowed = 8;

struct TFixture {
    TTempDir Scratch;
    // Channel descriptions and value formats as the program has them.
    TEPICS Channels{21, 24, (InstallChannelList(Scratch.Path()), Scratch / "channels.dat")};
};

void Browse(TLogbookBrowser& Browser, const std::string& Scratch) {
    std::set<int> channels;
    for (int i = 0; i < Browser.Count(); ++i) {
        (void)Browser.GetString(i);
        for (const TCAToLog& record : Browser.Entries()[i].EPICSData)
            if (channels.size() < ChannelsFollowed) channels.insert(record.ID);
        if (Browser.GetEntryType(i) == ltFileName &&
            Browser.GetEntryType(i + 1) == ltFileAttachment)
            Browser.SaveEntryFile(i, Scratch + "/attached");
    }
    int index = -1;
    std::string value;
    Browser.JumpEntries(AllTypes, 20000000, index, value);
    Browser.JumpEntries(0x2AAA, -3, index, value);
    Browser.JumpEntries(-1, 0, index, value);
    TEPICSTimes history;
    for (int id : channels) {
        Browser.EPICSData(id, -HUGE_VAL, HUGE_VAL, -1, history);
        Browser.EPICSData(id, Browser.MinTime(), Browser.MaxTime(), 1.0 / 86400, history);
    }
    (void)Browser.DamageText();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    static TFixture fixture;
    const std::string file = fixture.Scratch.Write("Vesquin.2024-03-15.log", InputText(Data, Size));
    try {
        TLogbookBrowser browser(file, AllTypes, -HUGE_VAL, HUGE_VAL, &fixture.Channels);
        Browse(browser, fixture.Scratch.Path());
    } catch (const EVesquinError&) {
    }
    return 0;
}

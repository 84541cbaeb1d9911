/*
 * Builds the text lines that describe a loaded measurement and keeps them for the window that
 * shows them. LoadedParamsListing collects lines in a TListing, which pairs the start and end
 * status with the channel table, and AddBeamlineStatus adds the blocks that the length of the
 * start status allows. TLoadedParams stores the format and the latest lines and tells its
 * listeners after each refill.
 */
#include "ui/analysis/UParamsListing.h"

#include "backend/UEPICS.h"
#include "core/UDateTime.h"
#include "core/UNumberText.h"
#include "core/UText.h"

namespace {

constexpr size_t LabelWidth = 22;

// A label followed by its value starts at the same column on every line; the width counts
// characters as the listing shows them.
std::string Padded(const std::string& Label) {
    // Counted in UTF-16 units because the size of a UTF-8 string is in bytes, which would pad a
    // label with "µ" one blank short. "Channel 1: " has 11 characters and gets 11 blanks; a label
    // of 22 or more gets none.
    const size_t length = Utf8ToUtf16(Label).size();
    return length >= LabelWidth ? Label : Label + std::string(LabelWidth - length, ' ');
}

// S0 and S1 are references, so the results must outlive the listing. Without a channel table both
// refer to the static empty array, and since FChannels is used only for elements of a non-empty
// S0, the null pointer is never followed.
class TListing {
public:
    // Without a channel table there is no status to describe.
    TListing(const TResultsList& Results, const TEPICS* Channels)
        : S0(Channels ? Results.BLStatus[0] : NoStatus),
          S1(Channels ? Results.BLStatus[1] : NoStatus), FChannels(Channels) {}

    std::vector<std::string> Lines;
    const TCAToLogArray& S0;
    const TCAToLogArray& S1;

    void Add(const std::string& Line) { Lines.push_back(Line); }
    // The start status of element K as the channel table writes it.
    std::string V(size_t K) const { return Text(S0[K]); }
    std::string Text(const TCAToLog& Entry) const {
        return FChannels->EPICSToString(Entry.ID, Entry.Value);
    }
    std::string Description(int ID) const { return FChannels->GetDescription(ID); }
    // A channel of the status: its description, the start value and the end value when the
    // end status has that element.
    void StatusLine(size_t K) {
        std::string line = Padded(Description(S0[K].ID) + ": ") + V(K);
        if (K < S1.size()) line += " vs. " + Text(S1[K]);
        Add(line);
    }

private:
    static inline const TCAToLogArray NoStatus;
    const TEPICS* FChannels;
};

// Needs at least 17 elements, which the caller checks, since elements 1 to 16 are read without a
// test. Later blocks each test n first, because V does not check its index.
void AddBeamlineStatus(TListing& L) {
    const size_t n = L.S0.size();
    for (size_t k = 1; k <= 16; ++k) L.StatusLine(k);
    for (size_t k = 0; k < n; ++k) {
        const int id = L.S0[k].ID;
        if (id >= 100 && id <= 124 && id != 102) L.StatusLine(k);
    }
    if (n >= 65) {
        // Supply 1 reads elements 17, 18, 41 and 42, supply 2 reads 20, 21, 44 and 45, and supply
        // 8 ends at 63. Supplies 6 and 7 are left out for a status long enough to have the 4 kV
        // lines below.
        for (size_t s = 1; s <= 8; ++s) {
            if ((s == 6 || s == 7) && n >= 163) continue;
            const size_t i = s - 1;
            L.Add(Padded("HV power supply " + IntToStr(static_cast<int64_t>(s)) + ": ") +
                  L.V(3 * i + 17) + "(" + L.V(3 * i + 18) + ") " + L.V(3 * i + 41) + "(" +
                  L.V(3 * i + 42) + ")");
        }
    }
    // Pairs of value and current: "v(a)(v(a+1)) v(a+2)(v(a+3)) ...".
    auto pairs = [&](size_t First, size_t Count) {
        std::string text;
        for (size_t j = 0; j < Count; ++j) {
            if (j) text += ' ';
            text += L.V(First + 2 * j) + "(" + L.V(First + 2 * j + 1) + ")";
        }
        return text;
    };
    // Four pairs from 88 end at 95 and four from 96 end at 103, hence the 104 elements.
    if (n >= 104) {
        L.Add(Padded("HV power supply +6kV: ") + pairs(88, 4));
        L.Add(Padded("HV power supply -6kV: ") + pairs(96, 4));
    }
    // The last of the twelve pairs from 139 ends at element 162, hence 163; the flows at 107 to
    // 114 lie below that.
    if (n >= 163) {
        L.Add(Padded("HV power supply +4kV: ") + pairs(115, 12));
        L.Add(Padded("HV power supply -4kV: ") + pairs(139, 12));
        std::string flows = Padded("MFC flows: ");
        for (size_t k = 107; k <= 114; ++k) flows += L.V(k) + " ";
        L.Add(flows);
    }
    auto described = [&](size_t K) { L.Add(Padded(L.Description(L.S0[K].ID) + ":") + L.V(K)); };
    if (n >= 166)
        for (size_t k = 163; k <= 165; ++k) described(k);
    if (n >= 167) described(166);
}

} // namespace

std::vector<std::string> LoadedParamsListing(const TResultsList& ResultsList,
                                             const TEPICS& Channels,
                                             const TDateTimeText& DateText) {
    return LoadedParamsListing(ResultsList, &Channels, DateText);
}

std::vector<std::string> LoadedParamsListing(const TResultsList& ResultsList,
                                             const TEPICS* Channels,
                                             const TDateTimeText& DateText) {
    const TResultsList& r = ResultsList;
    TListing listing(r, Channels);
    if (r.MeasStart > 0 && r.MeasStart < 100000)
        listing.Add(Padded("Measurement started: ") +
                    (DateText ? DateText(r.MeasStart) : FormatDateAndTime(r.MeasStart)));
    // MeasTime counts units of 100 ns: 600000000 gives 60.0 seconds.
    const double seconds = static_cast<double>(r.MeasTime) * 1e-7;
    if (r.MeasTime > 0) listing.Add(Padded("Measurement time: ") + FloatToStrFixed(seconds, 5, 1));
    if (r.Identifier > 0) listing.Add(Padded("Unique identifier: ") + IntToStr(r.Identifier));
    listing.Add(Padded("Clock restarts: ") + IntToStr(r.Restarts));

    const TCAToLogArray& s0 = listing.S0;
    const TCAToLogArray& s1 = listing.S1;
    if (!s0.empty()) {
        std::string line =
            Padded(listing.Description(0) + " ") + FloatToStrFixed(s0[0].Value, 8, 4);
        if (!s1.empty()) line += " vs. " + FloatToStrFixed(s1[0].Value, 8, 4);
        listing.Add(line);
    }

    // Also keeps the rate below from dividing by zero. 120000 counts in 60 seconds are written as
    // 2.000 kc/s; indices 30 and 31 are labelled Image 1 and Image 2.
    if (r.MeasTime > 0) {
        for (int i = 0; i < 32; ++i) {
            const uint32_t count = r.ChannelCounts[i];
            if (count == 0) continue;
            const std::string label =
                i <= 29 ? "Channel " + IntToStr(i + 1) + ": " : "Image " + IntToStr(i - 29) + ": ";
            listing.Add(Padded(label) + IntToStr(count) + " (" +
                        FloatToStrFixed(count / seconds / 1000, 8, 3) + " kc/s)");
        }
    }

    if (s0.size() >= 17) AddBeamlineStatus(listing);

    listing.Add("Calibration: " + FloatToStrGeneral(r.Calibration.d) + ", " +
                FloatToStrGeneral(r.Calibration.K) + ", " +
                FloatToStrGeneral(r.Calibration.Offset));
    // A member is not moved implicitly on return, so without std::move the lines would be copied.
    return std::move(listing.Lines);
}

TSizeChange SizeChangeOfTag(int Tag) {
    if (Tag <= 50) return {0, Tag};
    return {Tag - 100, 0};
}

// Neither rebuilds the lines nor tells the listeners; the format takes effect at the next
// FillParams. The table is kept as a plain pointer and must live as long as FillParams may use it.
void TLoadedParams::SetFormat(const TEPICS* Channels, TDateTimeText DateText) {
    FChannels = Channels;
    FDateText = std::move(DateText);
}

void TLoadedParams::FillParams(const TResultsList& ResultsList) {
    // The lines are replaced before the announcement, so a listener already reads the new ones. If
    // building them throws, the old lines stay and nobody is told.
    FLines = LoadedParamsListing(ResultsList, FChannels, FDateText);
    FChanges.Announce();
}

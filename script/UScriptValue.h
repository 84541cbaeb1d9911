#pragma once
// What a script value means beyond its text: whether it counts as true, and the handles
// ("~" kind "~" numbers) by which commands name the objects a run made. Every command family
// reads and writes them here, so that one handle or one condition means the same everywhere.

#include <cstdint>
#include <string>
#include <vector>

// A value is true when it is a number other than zero; any other text is false.
bool IsTrue(const std::string& Value);
// The value of a test: "1" or "0".
std::string TruthText(bool Value);

// The first number of a handle says what it names.
enum class THandleKind {
    Coincidence = 1, // a definition captured from the coincidence setup window
    Result = 2,      // a distribution of a loaded result: result, channel, slot
    ROI = 3,
    Series = 4,    // a series of the TOF window
    Event = 5,     // an event condition
    Inversion = 6, // an inverted velocity-map image
};

// The channel of a result handle that names the TOF distribution; the two images are named by
// their detectors' codes.
constexpr int TOFResultChannel = 100;
// True for the channels of the two images (IM1 and IM2 in scripts), which also number the
// two image windows.
bool IsImageChannel(int Channel);
// True for the TOF distribution and the two images.
bool IsDistributionChannel(int Channel);

// A handle text cut at its tildes (empty pieces dropped). Any text can be taken apart; the
// callers decide what a wrong kind or a missing number means for them.
class THandle {
public:
    explicit THandle(const std::string& Text);

    // True when the first piece is exactly the kind's number.
    bool Is(THandleKind Kind) const;
    // The pieces after the kind.
    size_t NumberCount() const { return FPieces.empty() ? 0 : FPieces.size() - 1; }
    const std::string& Number(size_t Index) const { return FPieces[Index + 1]; }
    // False when number Index is missing or not a whole number.
    bool TryNumber(size_t Index, int32_t& Value) const;
    // The first number as an index below Count, or -1.
    int IndexBelow(size_t Count) const;
    // All pieces, the kind first.
    const std::vector<std::string>& Pieces() const { return FPieces; }

private:
    std::vector<std::string> FPieces;
};

// "~" kind "~" index.
std::string MakeHandle(THandleKind Kind, int64_t Index);

// The numbers of a result handle. A number the handle lacks reads as -1, which no result,
// channel or slot has.
struct TResultHandle {
    int Result = -1;
    int Channel = -1;
    int Slot = -1;
};

// The result handle of result Result (counted from 0), with channel and slot as written.
std::string MakeResultHandle(int64_t Result, const std::string& Channel, const std::string& Slot);
// The TOF distribution of result Number (counted from 1) in slot 0, which a plain whole number
// stands for where a command takes a TOF distribution.
TResultHandle TOFResultHandle(int32_t Number);
// The numbers of a handle (whose kind the caller has checked) in the order result, channel,
// slot; one that is not a whole number fails with the number texts' message.
TResultHandle ReadResultHandle(const THandle& Handle);
// True for a result handle with exactly three whole numbers, read into Handle.
bool TryReadResultHandle(const std::string& Text, TResultHandle& Handle);

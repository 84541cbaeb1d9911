#pragma once
// Reads a logbook file (format in ULogbook.h) back: the entries of the selected types inside a
// time window, their display texts, browsing, attached files and channel histories.
//
// The file is read once into memory and walked in a single pass. Damage (an entry cut short, a
// length field that cannot be right, an undefined type, a text of odd size) never stops the
// reader from keeping the complete entries before it; what was wrong, and where, is reported
// through Damages().

#include "backend/UEPICS.h"
#include "core/UTypes.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct TLogEntry {
    TDateTime Time = 0;
    int32_t EntryType = 0;
    int32_t TypeIndex = 0;   // 1-based ordinal among the loaded entries of its type
    int64_t Identifier = 0;  // types 1 and 2 (8 bytes), type 12 (4 bytes, sign-extended)
    std::string StringData;  // text types 4, 6, 7, 9, 10, 13
    TCAToLogArray EPICSData; // types 3 and 5
    // Type 11: the attached bytes, inside the browser's copy of the file.
    std::span<const uint8_t> FileData;
};

struct TLogbookDamage {
    int64_t Offset = 0; // byte offset of the entry (or length field) concerned
    std::string Problem;
};

// Whether a file that a logbook is writing at the moment may be read.
enum class TLogbookSharing {
    RefuseWritten,
    // Read what the writer has completed so far, without a lock: the entry it is at is left
    // out (the file ends inside it) and that is not damage. Live() tells.
    ReadWhileWritten,
};

class TLogbookBrowser {
public:
    // Loads the entries whose type bit is set in ToLoad (types 0..13) and whose time t satisfies
    // StartTime <= t <= EndTime. Channels renders beamline values in display texts. Fails with
    // an EVesquinError naming the file when it cannot be read, or a logbook is writing to it and
    // Sharing refuses that.
    TLogbookBrowser(const std::string& FileName, int32_t ToLoad, TDateTime StartTime,
                    TDateTime EndTime, const TEPICS* Channels = GEPICS,
                    TLogbookSharing Sharing = TLogbookSharing::RefuseWritten);
    TLogbookBrowser(const TLogbookBrowser&) = delete;
    TLogbookBrowser& operator=(const TLogbookBrowser&) = delete;

    int Count() const { return static_cast<int>(FEntries.size()); }
    int BrowseIndex() const { return FBrowseIndex; }
    TDateTime MinTime() const { return FMinTime; } // 1 000 000 when nothing was loaded
    TDateTime MaxTime() const { return FMaxTime; } // 0 when nothing was loaded
    const std::vector<TLogEntry>& Entries() const { return FEntries; }
    // True when a logbook was writing the file while it was read.
    bool Live() const { return FLive; }

    int GetEntryCounts(int Type) const;
    // -1 for an index outside 0..Count-1.
    int GetEntryType(int Index) const;
    int GetEntryTypeIndex(int Index) const;
    // The display text; empty for an index outside 0..Count-1.
    std::string GetString(int Index) const;

    // Moves by JumpSize entries among those whose type bit is set in TypeMask (0: stay). Off
    // either end it stops at the last selected entry found on the way. EntryIndex is -1 and
    // the position unchanged when there is none in that direction.
    void JumpEntries(int32_t TypeMask, int JumpSize, int& EntryIndex, std::string& Value);

    // Writes the file attached by the type 10 entry at Index and the type 11 entry after it;
    // fails with "File not found in log." for anything else.
    void SaveEntryFile(int Index, const std::string& FileName) const;

    // The history of channel ID from the loaded type 3 and 5 entries inside the window, one
    // point per Resolution interval carrying its last sample (Resolution -1: every sample).
    void EPICSData(int ID, TDateTime StartTime, TDateTime EndTime, TDateTime Resolution,
                   TEPICSTimes& Values) const;

    const std::vector<TLogbookDamage>& Damages() const { return FDamages; }
    // One line per damage, naming the file and the byte offset; empty when the file was sound.
    std::string DamageText() const;

private:
    void Load(int32_t ToLoad, TDateTime StartTime, TDateTime EndTime);
    void TakePayload(TLogEntry& Entry, std::span<const uint8_t> Payload, int64_t Offset);
    void NoteDamage(int64_t Offset, std::string Problem);
    bool Selected(int Index, int32_t TypeMask) const;

    std::string FFileName;
    const TEPICS* FChannels;
    bool FLive = false;           // set while the file is read, before FBuffer
    std::vector<uint8_t> FBuffer; // the file; kept only while attachments point into it
    std::vector<TLogEntry> FEntries;
    std::array<int, 14> FEntryCounts{};
    int FBrowseIndex = 0;
    TDateTime FMinTime = 1000000;
    TDateTime FMaxTime = 0;
    std::vector<TLogbookDamage> FDamages;
    int64_t FUnlistedDamages = 0;
};

// The acquisition's class; only its rendering of TDC error words is used here.
class TTDC {
public:
    // Time, "\tTDC Error\t", the word as 8 hex digits, then channel (bits 24-29), error code
    // (bits 16-23) and count (bits 0-15), each after its tab-framed label.
    static std::string FormatTDCError(uint32_t Word, TDateTime Time);
};

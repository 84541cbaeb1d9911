/*
 * Reads a whole logbook into memory, splits it into entries and answers queries about them: the
 * text of an entry, jumps between entries of chosen types, attached files and the course of one
 * channel. The constructor does all the reading, and Load keeps only the entries whose type and
 * time were asked for, so indexes and counts refer to those. Damage is collected for DamageText
 * instead of thrown, which leaves the entries before it usable. Attachments are views into the
 * file buffer, so that buffer must live as long as they do.
 */
#include "backend/ULogbookBrowser.h"

#include "backend/ULogbook.h"
#include "core/UDateTime.h"
#include "core/UError.h"
#include "core/UFileDescriptor.h"
#include "core/UFileUtils.h"
#include "core/UNumberText.h"
#include "core/UText.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t MaxListedDamages = 100;
constexpr size_t CAToLogSize = 16; // ID, 4 bytes padding, value

// TakePayload decodes and GetString prints by this test and IsChannelType, so a new type of either
// kind has to be added here to be kept and shown.
bool IsTextType(int Type) {
    return Type == ltLabbookEntry || Type == ltAlarmMessage || Type == ltMessageToOperator ||
           Type == ltScriptStart || Type == ltFileName || Type == ltAddressBook;
}

bool IsChannelType(int Type) {
    return Type == ltBeamlineStatus || Type == ltEPICSChannelLog;
}

[[noreturn]] void FailToOpen(const std::string& FileName, const std::string& Reason) {
    throw EVesquinError("Cannot open logbook " + FileName + ": " + Reason);
}

// The whole file, read under a shared lock so that a file a logbook is writing is refused; or,
// with WhileWritten, read without a lock as far as it goes at this moment (Live is then set).
// The reader never takes a lock the writer is waiting for, so the writer goes on undisturbed.
std::vector<uint8_t> ReadLogbookFile(const std::string& FileName, bool WhileWritten, bool& Live) {
    const TFileDescriptor file(OpenFileDescriptor(FileName, O_RDONLY)); // closing releases the lock
    if (!file.Valid()) FailToOpen(FileName, std::strerror(errno));
    const int handle = file.Get();
    Live = false;
    // Readers can share this lock, but it clashes with the writer's exclusive one; LOCK_NB returns
    // at once instead of waiting. It is let go when this function returns, the bytes being in
    // memory by then.
    if (flock(handle, LOCK_SH | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) FailToOpen(FileName, std::strerror(errno));
        if (!WhileWritten) FailToOpen(FileName, "the running program is writing to it.");
        Live = true;
    }
    struct stat info;
    if (fstat(handle, &info) != 0) FailToOpen(FileName, std::strerror(errno));
    if (!S_ISREG(info.st_mode)) FailToOpen(FileName, "not a file");
    std::vector<uint8_t> bytes(static_cast<size_t>(info.st_size));
    const ssize_t got = ReadFull(handle, bytes.data(), bytes.size());
    if (got < 0) FailToOpen(FileName, std::strerror(errno));
    // The size was taken once, so what a writer adds later is left out; a shorter read cuts the
    // buffer to what came.
    bytes.resize(static_cast<size_t>(got));
    return bytes;
}

std::string Utf16LEText(std::span<const uint8_t> Bytes) {
    return Utf16ToUtf8(LoadUtf16(Bytes.data(), Bytes.size() / 2));
}

std::string ChannelLine(const TEPICS* Channels, const TCAToLog& Record) {
    std::string description = Channels ? Channels->GetDescription(Record.ID) : "";
    if (description.empty()) description = "Channel " + IntToStr(Record.ID);
    const std::string value = Channels ? Channels->EPICSToString(Record.ID, Record.Value)
                                       : FloatToStrGeneral(Record.Value);
    return description + " " + value;
}

} // namespace

// ReadLogbookFile sets FLive while FBuffer is being initialised. Members are initialised in the
// order the class declares them, so FLive must not be declared after FBuffer if it has an
// initialiser of its own.
TLogbookBrowser::TLogbookBrowser(const std::string& FileName, int32_t ToLoad, TDateTime StartTime,
                                 TDateTime EndTime, const TEPICS* Channels, TLogbookSharing Sharing)
    : FFileName(FileName), FChannels(Channels),
      FBuffer(ReadLogbookFile(FileName, Sharing == TLogbookSharing::ReadWhileWritten, FLive)) {
    Load(ToLoad, StartTime, EndTime);
    const bool attachmentsKept = FEntryCounts[ltFileAttachment] > 0;
    // Texts and channel values were copied out, so only attachments still need the buffer.
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    if (!attachmentsKept) std::vector<uint8_t>().swap(FBuffer);
}

void TLogbookBrowser::NoteDamage(int64_t Offset, std::string Problem) {
    if (FDamages.size() < MaxListedDamages)
        FDamages.push_back({Offset, std::move(Problem)});
    else
        ++FUnlistedDamages;
}

// Bit n of ToLoad selects entry type n, so 16 keeps labbook entries alone. Both time limits are
// included in the range.
void TLogbookBrowser::Load(int32_t ToLoad, TDateTime StartTime, TDateTime EndTime) {
    const uint8_t* data = FBuffer.data();
    const size_t size = FBuffer.size();
    size_t position = 0;
    while (position < size) {
        const TLogFrame frame = ParseLogFrame(data + position, size - position);
        // A log being written ends in the entry its writer is at: not damage, only not yet there.
        if (frame.Status == TLogFrame::CutShort) {
            if (!FLive) NoteDamage(position, "the file ends inside a length field.");
            return;
        }
        // Without a usable length the start of the next entry is unknown, so reading ends here,
        // also for a log being written.
        if (frame.Status == TLogFrame::TooSmall) {
            NoteDamage(position, "entry length " + IntToStr(frame.Length) + " is below 9.");
            return;
        }
        const size_t left = size - position - frame.FieldSize;
        if (static_cast<uint64_t>(frame.Length) > left) {
            if (FLive) return;
            NoteDamage(position, "entry of " + IntToStr(frame.Length) + " bytes cut short after " +
                                     IntToStr(static_cast<int64_t>(left)) + " bytes.");
            return;
        }
        const uint8_t* header = data + position + frame.FieldSize;
        const TDateTime time = LoadLE<double>(header);
        const int type = header[8];
        const std::span<const uint8_t> payload(
            header + LogEntryFixedSize, static_cast<size_t>(frame.Length) - LogEntryFixedSize);
        const int64_t entryOffset = static_cast<int64_t>(position);
        // Moves on before the tests below, whose continue would otherwise read the same entry
        // forever.
        position += frame.FieldSize + static_cast<size_t>(frame.Length);

        // Comes before the shift of ToLoad and the counters: the type byte can be as high as 255,
        // and shifting a 32-bit value that far is undefined.
        if (type >= LogEntryTypeCount) {
            NoteDamage(entryOffset, "undefined entry type " + IntToStr(type) + " skipped.");
            continue;
        }
        // A time that is not a number fails both comparisons and is never kept.
        if (!((ToLoad >> type) & 1) || !(StartTime <= time && time <= EndTime)) continue;

        TLogEntry& entry = FEntries.emplace_back();
        entry.Time = time;
        if (time > FMaxTime) FMaxTime = time;
        if (time < FMinTime) FMinTime = time;
        entry.EntryType = type;
        entry.TypeIndex = ++FEntryCounts[type];
        TakePayload(entry, payload, entryOffset);
    }
}

void TLogbookBrowser::TakePayload(TLogEntry& Entry, std::span<const uint8_t> Payload,
                                  int64_t Offset) {
    const int type = Entry.EntryType;
    if (IsTextType(type)) {
        if (Payload.size() % 2 != 0)
            NoteDamage(Offset, "text of odd size " + IntToStr(Payload.size()) +
                                   " bytes; its last byte is dropped.");
        Entry.StringData = Utf16LEText(Payload);
    } else if (IsChannelType(type)) {
        if (Payload.size() % CAToLogSize != 0)
            NoteDamage(Offset, "channel values of " + IntToStr(Payload.size()) +
                                   " bytes, not a multiple of 16; the rest is dropped.");
        // Whole records only: 40 bytes give 2 records and the last 8 are dropped.
        Entry.EPICSData.resize(Payload.size() / CAToLogSize);
        for (size_t i = 0; i < Entry.EPICSData.size(); ++i) {
            const uint8_t* record = Payload.data() + i * CAToLogSize;
            Entry.EPICSData[i] = {LoadLE<int32_t>(record), LoadLE<double>(record + 8)};
        }
    } else if ((type == ltMeasurementStart || type == ltMeasurementEnd) && Payload.size() == 8) {
        Entry.Identifier = LoadLE<int64_t>(Payload.data());
    } else if (type == ltTDCError && Payload.size() == 4) {
        // GetString casts this back to 32 unsigned bits, which gives the same word even with its
        // top bit set.
        Entry.Identifier = LoadLE<int32_t>(Payload.data());
    } else if (type == ltFileAttachment) {
        Entry.FileData = Payload;
    }
}

int TLogbookBrowser::GetEntryCounts(int Type) const {
    return Type >= 0 && Type < LogEntryTypeCount ? FEntryCounts[Type] : 0;
}

int TLogbookBrowser::GetEntryType(int Index) const {
    return Index >= 0 && Index < Count() ? FEntries[Index].EntryType : -1;
}

int TLogbookBrowser::GetEntryTypeIndex(int Index) const {
    return Index >= 0 && Index < Count() ? FEntries[Index].TypeIndex : -1;
}

std::string TLogbookBrowser::GetString(int Index) const {
    if (Index < 0 || Index >= Count()) return "";
    const TLogEntry& e = FEntries[Index];
    std::string text;
    // An entry with a time outside this range is still shown, but without the heading.
    if (e.Time > 0 && e.Time < 100000)
        text = FormatDateAndTime(e.Time) + " " + LogEntryTypeNames[e.EntryType];
    if (e.EntryType == ltMeasurementStart || e.EntryType == ltMeasurementEnd)
        text += "\r\nIdentifier: " + IntToStr(e.Identifier);
    else if (IsChannelType(e.EntryType))
        for (const TCAToLog& record : e.EPICSData) text += "\r\n" + ChannelLine(FChannels, record);
    else if (IsTextType(e.EntryType))
        text += "\r\n" + e.StringData;
    else if (e.EntryType == ltFileAttachment)
        text += "\r\nFile data, " + IntToStr(e.FileData.size()) + " bytes.";
    else if (e.EntryType == ltTDCError)
        text += "\r\n" + TTDC::FormatTDCError(static_cast<uint32_t>(e.Identifier), e.Time);
    return text;
}

bool TLogbookBrowser::Selected(int Index, int32_t TypeMask) const {
    return (static_cast<uint32_t>(TypeMask) >> FEntries[Index].EntryType) & 1;
}

// Walks from the current entry, counting only entries TypeMask selects. With types 4, 1, 4, 4,
// mask 16 and current index 0, a jump of 2 passes over index 1 and lands on 3. A jump past the
// last match stops at that match; with no match EntryIndex is -1 and the current entry stays. A
// jump of 0 reports the current entry if its type is selected.
void TLogbookBrowser::JumpEntries(int32_t TypeMask, int JumpSize, int& EntryIndex,
                                  std::string& Value) {
    EntryIndex = -1;
    Value.clear();
    if (JumpSize == 0) {
        if (FBrowseIndex < Count() && Selected(FBrowseIndex, TypeMask)) {
            EntryIndex = FBrowseIndex;
            Value = GetString(FBrowseIndex);
        }
        return;
    }
    const int step = JumpSize > 0 ? 1 : -1;
    int64_t left = JumpSize; // a jump of INT_MIN must not overflow when counted down
    for (int p = FBrowseIndex + step; left != 0 && p >= 0 && p < Count(); p += step) {
        if (!Selected(p, TypeMask)) continue;
        EntryIndex = p;
        left -= step;
    }
    if (EntryIndex >= 0) {
        FBrowseIndex = EntryIndex;
        Value = GetString(EntryIndex);
    }
}

void TLogbookBrowser::SaveEntryFile(int Index, const std::string& FileName) const {
    // GetEntryType gives -1 outside the list, so both indexes are covered. LogFile writes the two
    // entries as a pair; both types must have been loaded for them to stand next to each other
    // here.
    if (GetEntryType(Index) != ltFileName || GetEntryType(Index + 1) != ltFileAttachment)
        throw EVesquinError("File not found in log.");
    const std::span<const uint8_t> bytes = FEntries[Index + 1].FileData;
    WriteFileAtomically(
        FileName, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void TLogbookBrowser::EPICSData(int ID, TDateTime StartTime, TDateTime EndTime,
                                TDateTime Resolution, TEPICSTimes& Values) const {
    Values.clear();
    TDateTime lastStart = 0;
    for (const TLogEntry& e : FEntries) {
        if (!IsChannelType(e.EntryType) || !(StartTime <= e.Time && e.Time <= EndTime)) continue;
        for (const TCAToLog& record : e.EPICSData) {
            if (record.ID != ID) continue;
            // A record at least Resolution after the start of the last point opens a new point; an
            // earlier one overwrites it. Times 100, 104, 108 and 112 with Resolution 10 leave 108
            // and 112. The empty test gives the first record its point, as Values.back() needs
            // one.
            if (e.Time - lastStart >= Resolution || Values.empty()) {
                Values.emplace_back();
                lastStart = e.Time;
            }
            Values.back() = {e.Time, record.Value};
        }
    }
}

std::string TLogbookBrowser::DamageText() const {
    std::string text;
    for (const TLogbookDamage& d : FDamages)
        text += "Logbook " + FFileName + " is damaged at byte " + IntToStr(d.Offset) + ": " +
                d.Problem + "\n";
    if (FUnlistedDamages > 0)
        text += "Logbook " + FFileName + ": " + IntToStr(FUnlistedDamages) + " more damages.\n";
    return text;
}

// Bits 24 to 29 are the channel, 16 to 23 the error and 0 to 15 the count; the top two bits show
// only in the hex text. 05020010 reads as channel 5, error 2, count 16.
std::string TTDC::FormatTDCError(uint32_t Word, TDateTime Time) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", Word);
    return FormatDateAndTime(Time) + "\tTDC Error\t" + hex + "\tChannel:\t" +
           IntToStr((Word >> 24) & 63) + "\tError:\t" + IntToStr((Word >> 16) & 255) +
           "\tCount:\t" + IntToStr(Word & 65535);
}

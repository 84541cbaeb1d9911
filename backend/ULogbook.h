#pragma once
// The daily logbook: an append-only binary journal, one file per calendar day.
//
// File layout (little-endian, no header, no trailer), one entry after the other:
//   length  2 bytes unsigned, L = 9 + payload size, when L < 30000;
//           otherwise 0xFFFF followed by L as a 4-byte signed integer
//   time    8-byte double, local time as a day number
//   type    1 byte (TLogEntryType)
//   payload L - 9 bytes; texts are UTF-16LE without terminator
//
// The writer holds its file with an exclusive advisory lock (flock): a second writer and the
// reader are refused while a program logs into it.

#include "core/UByteCodec.h"
#include "core/UTypes.h"

#include <array>
#include <cstdint>
#include <string>

enum TLogEntryType : uint8_t {
    ltProgramStart = 0,
    ltMeasurementStart = 1,  // 8-byte measurement identifier
    ltMeasurementEnd = 2,    // 8-byte measurement identifier
    ltBeamlineStatus = 3,    // TCAToLog records, 16 bytes each
    ltLabbookEntry = 4,      // text
    ltEPICSChannelLog = 5,   // TCAToLog records, 16 bytes each
    ltAlarmMessage = 6,      // text
    ltMessageToOperator = 7, // text, CR LF pairs and tabs replaced by blanks
    ltProtection = 8,
    ltScriptStart = 9,     // text: name, CR LF, every line followed by CR LF
    ltFileName = 10,       // text: full path of an attached file
    ltFileAttachment = 11, // the attached file's bytes
    ltTDCError = 12,       // 4-byte TDC error word
    ltAddressBook = 13,    // text: every address-book line followed by CR LF
};
constexpr int LogEntryTypeCount = 14; // types 14 to 255 are undefined; readers skip them

// What readers show for each entry type; part of the format.
extern const std::array<const char*, LogEntryTypeCount> LogEntryTypeNames;

// The length field at the start of an entry, read from the Available bytes at Bytes.
struct TLogFrame {
    enum TStatus { Complete, CutShort, TooSmall } Status = CutShort;
    int FieldSize = 0;  // 2, or 6 for the long form
    int64_t Length = 0; // L: time, type and payload
};
TLogFrame ParseLogFrame(const uint8_t* Bytes, size_t Available);
constexpr int LogEntryFixedSize = 9; // time and type

// Folder + "/Vesquin." + IsoDate + ".log".
std::string LogbookFileName(const std::string& Folder, const std::string& IsoDate);

class TLogbook {
public:
    // Creates the missing folders, opens the file (or creates it, readable by its owner only,
    // and syncs its folder so that it outlives a power loss) and locks it exclusively.
    // Fails with an EVesquinError naming the file when it cannot be opened or another logbook
    // holds it. A tail left incomplete by a crash is moved to a side file first (see
    // SalvagedTail), so that the entries appended now stay readable.
    explicit TLogbook(const std::string& FileName);
    ~TLogbook();
    TLogbook(const TLogbook&) = delete;
    TLogbook& operator=(const TLogbook&) = delete;

    // Appends one entry with the Count bytes at Buffer as payload (none when Count <= 0),
    // stamped with the current local time. Each field is a write of its own; if a write fails,
    // the file is cut back to the entry's start before the error is passed on.
    void Log(const void* Buffer, uint8_t LogType, int32_t Count);
    // A text entry: UTF-16LE, Count = 2 x code units.
    void LogText(const std::string& Utf8Text, uint8_t LogType);
    // Reads FileName whole, then logs its path (type 10) and its bytes (type 11). Nothing is
    // logged when it cannot be read.
    void LogFile(const std::string& FileName);
    // Appends AccountName, a tab and FileName as one line to "vqd_list.txt" in the logbook's
    // folder.
    void NewMeasFile(const std::string& FileName, const std::string& AccountName);
    // Upper 32 bits: random 0..999999; lower 32 bits: the current time as a 32-bit float.
    static int64_t GetUniqueIdentifier();

    const std::string& FileName() const { return FFileName; }
    // Length of the file when it was opened: where this run's entries begin.
    int64_t StartPosition() const { return FStartPosition; }
    // The side file that received an incomplete tail found at opening; empty when there was none.
    const std::string& SalvagedTail() const { return FSalvagedTail; }

private:
    void WriteField(const void* Data, size_t Size);
    void SalvageIncompleteTail();

    std::string FFileName;
    int FHandle = -1;
    int64_t FStartPosition = 0;
    std::string FSalvagedTail;
};

// The program's current logbook; nullptr while there is none, and writers then skip logging.
extern TLogbook* GLogbook;

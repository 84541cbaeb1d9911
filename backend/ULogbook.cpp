/*
 * Appends length-framed binary entries to a locked journal file and repairs the file's end when it
 * is opened. The constructor creates the folder, opens and locks the file, cuts off an incomplete
 * tail and only then notes where this run's entries begin. After that each entry goes through Log,
 * which LogText and LogFile feed with converted text and file bytes. ParseLogFrame decodes the
 * length field that Log writes, so the two must change together. NewMeasFile and
 * GetUniqueIdentifier leave the journal itself alone.
 */
#include "backend/ULogbook.h"

#include "core/UByteCodec.h"
#include "core/UDateTime.h"
#include "core/UError.h"
#include "core/UFileDescriptor.h"
#include "core/UFileUtils.h"
#include "core/UNumberText.h"
#include "core/UText.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

TLogbook* GLogbook = nullptr;

// The position in this list is the numeric value of TLogEntryType, so a name inserted in the
// middle would mislabel the types after it.
const std::array<const char*, LogEntryTypeCount> LogEntryTypeNames = {
    "Program start", "Measurement start", "Measurement end", "Beamline status",
    "Labbook entry", "EPICS channel log", "Alarm message",   "Message to operator",
    "Protection",    "Script start",      "File name",       "File attachment",
    "TDC error",     "Address book"};

namespace {

// Compared with L, which includes the nine fixed bytes: a payload of 29990 bytes gives 29999 and
// the short form, one of 29991 gives 30000 and the long form.
constexpr int ShortLengthLimit = 30000;
constexpr uint16_t LongLengthMark = 0xFFFF;

// Reads errno as it stands at the call, so it has to run before any cleanup that may change it.
std::string SystemError() {
    return std::strerror(errno);
}

} // namespace

// Complete says only that the length field is whole and L is at least 9; whether the entry's bytes
// are all there is for the caller to compare. A short field holding 13 gives FieldSize 2, Length
// 13 and so a payload of 4 bytes. With too few bytes for the field itself the frame stays CutShort
// with both sizes 0.
TLogFrame ParseLogFrame(const uint8_t* Bytes, size_t Available) {
    TLogFrame frame;
    if (Available < 2) return frame;
    const uint16_t shortLength = LoadLE<uint16_t>(Bytes);
    if (shortLength == LongLengthMark) {
        if (Available < 6) return frame;
        frame.FieldSize = 6;
        // Read as signed, so a field with the top bit set becomes negative and ends as TooSmall
        // below.
        frame.Length = LoadLE<int32_t>(Bytes + 2);
    } else {
        frame.FieldSize = 2;
        frame.Length = shortLength;
    }
    frame.Status = frame.Length < LogEntryFixedSize ? TLogFrame::TooSmall : TLogFrame::Complete;
    return frame;
}

std::string LogbookFileName(const std::string& Folder, const std::string& IsoDate) {
    return IncludeTrailingPathDelimiter(Folder) + "Vesquin." + IsoDate + ".log";
}

TLogbook::TLogbook(const std::string& FileName) : FFileName(FileName) {
    const std::string folder = ExtractFilePath(FileName);
    if (!folder.empty()) ForceDirectories(folder);
    // The journal holds the address book and every message: a new one is its owner's only.
    const bool existed = FileExists(FileName);
    FHandle = OpenFileDescriptor(FileName, O_RDWR | O_CREAT | O_APPEND, PrivateFileMode);
    if (FHandle < 0) throw EVesquinError("Cannot open logbook " + FileName + ": " + SystemError());
    // Taken without waiting, and before the salvage: cutting the file without the lock could
    // remove an entry another writer is in the middle of.
    if (flock(FHandle, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        const std::string reason = held ? "it is in use by another program" : SystemError();
        CloseFileDescriptor(FHandle);
        throw EVesquinError("Cannot open logbook " + FileName + ": " + reason + ".");
    }
    try {
        // A power loss must not take the new day's file away with the entries written into it.
        if (!existed) SyncFolder(folder);
        SalvageIncompleteTail();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the handle is
        // closed here.
        CloseFileDescriptor(FHandle);
        throw;
    }
    // Measured after the salvage, so it is the end of the last whole entry and not of the removed
    // tail.
    FStartPosition = lseek(FHandle, 0, SEEK_END);
}

TLogbook::~TLogbook() {
    CloseFileDescriptor(FHandle); // closing releases the lock
}

// A crash in the middle of an entry would leave a tail after which nothing appended could be
// read. The tail is kept in a side file and cut from the logbook, so the day stays readable.
void TLogbook::SalvageIncompleteTail() {
    struct stat info;
    if (fstat(FHandle, &info) != 0)
        throw EVesquinError("Cannot read logbook " + FFileName + ": " + SystemError());
    const int64_t size = info.st_size;
    // Length fields are read through a window of the file, so that a day of many small entries
    // costs a few reads, and large attachments are stepped over unread.
    std::vector<uint8_t> window(1 << 16);
    int64_t windowStart = 0, windowSize = 0;
    int64_t position = 0;
    while (position < size) {
        // The window is refilled when the six bytes of the longest length field may not all lie
        // inside it, unless it already reaches the end of the file. With a window of 65536 bytes
        // from 0, position 65531 needs bytes up to 65537 and starts a new window at 65531.
        if (position + 6 > windowStart + windowSize && windowStart + windowSize < size) {
            const ssize_t got = ReadFullAt(FHandle, window.data(), window.size(), position);
            if (got < 0)
                throw EVesquinError("Cannot read logbook " + FFileName + ": " + SystemError());
            windowStart = position;
            windowSize = got;
        }
        const int64_t inWindow = position - windowStart;
        const TLogFrame frame =
            ParseLogFrame(window.data() + inWindow, static_cast<size_t>(windowSize - inWindow));
        // The scan cannot find the next entry past a bad length, so everything from the first bad
        // frame on counts as tail.
        if (frame.Status != TLogFrame::Complete || frame.FieldSize + frame.Length > size - position)
            break;
        position += frame.FieldSize + frame.Length;
    }
    if (position == size) return;

    std::string tail(static_cast<size_t>(size - position), '\0');
    if (ReadFullAt(FHandle, tail.data(), tail.size(), position) !=
        static_cast<ssize_t>(tail.size()))
        throw EVesquinError("Cannot read logbook " + FFileName + ": " + SystemError());
    // The offset in the name keeps tails cut at different places apart. The side file is written
    // before the cut, so a failure here leaves the logbook as it was.
    const std::string sideFile = FFileName + "." + IntToStr(position) + ".damaged";
    WriteFileAtomically(sideFile, tail, PrivateFileMode);
    if (ftruncate(FHandle, position) != 0)
        throw EVesquinError("Cannot repair logbook " + FFileName + ": " + SystemError());
    FSalvagedTail = sideFile;
}

void TLogbook::WriteField(const void* Data, size_t Size) {
    if (!WriteFull(FHandle, Data, Size))
        throw EVesquinError("Cannot write logbook " + FFileName + ": " + SystemError());
}

void TLogbook::Log(const void* Buffer, uint8_t LogType, int32_t Count) {
    const TDateTime time = Now();
    if (Count < 0 || !Buffer) Count = 0;
    // Above 2147483638 bytes the sum with the nine fixed bytes would overflow int32_t.
    if (Count > std::numeric_limits<int32_t>::max() - LogEntryFixedSize)
        throw EVesquinError("Logbook entry too large for " + FFileName);
    const int32_t length = Count + LogEntryFixedSize;
    const off_t entryStart = lseek(FHandle, 0, SEEK_END);
    try {
        uint8_t field[8];
        if (length < ShortLengthLimit) {
            StoreLE<uint16_t>(field, static_cast<uint16_t>(length));
            WriteField(field, 2);
        } else {
            StoreLE<uint16_t>(field, LongLengthMark);
            WriteField(field, 2);
            StoreLE<int32_t>(field, length);
            WriteField(field, 4);
        }
        StoreLE<double>(field, time);
        WriteField(field, 8);
        WriteField(&LogType, 1);
        if (Count > 0) WriteField(Buffer, static_cast<size_t>(Count));
    } catch (...) {
        // Half an entry would hide every later one from readers.
        if (entryStart >= 0) {
            int cutBack = ftruncate(FHandle, entryStart);
            (void)cutBack; // the write error is the one to report
        }
        throw;
    }
}

void TLogbook::LogText(const std::string& Utf8Text, uint8_t LogType) {
    // The payload size follows the UTF-16 form: a character outside the basic plane takes two code
    // units, thus 4 bytes.
    const std::string bytes = Utf16LEBytes(Utf8ToUtf16(Utf8Text));
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw EVesquinError("Logbook entry too large for " + FFileName);
    Log(bytes.data(), LogType, static_cast<int32_t>(bytes.size()));
}

void TLogbook::LogFile(const std::string& FileName) {
    std::vector<uint8_t> bytes = ReadFileBytes(FileName);
    // Checked before the first entry is written, so that a file too large leaves no path entry
    // without its attachment. The path must directly precede the bytes, because readers pair the
    // two by position.
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() - LogEntryFixedSize))
        throw EVesquinError("File too large to attach to the logbook: " + FileName);
    LogText(FileName, ltFileName);
    Log(bytes.data(), ltFileAttachment, static_cast<int32_t>(bytes.size()));
}

void TLogbook::NewMeasFile(const std::string& FileName, const std::string& AccountName) {
    const std::string listFile = ExtractFilePath(FFileName) + "vqd_list.txt";
    const std::string line = AccountName + "\t" + FileName + "\n";
    TFileDescriptor list(OpenFileDescriptor(listFile, O_WRONLY | O_CREAT | O_APPEND));
    if (!list.Valid()) throw EVesquinError("Cannot open file " + listFile + ": " + SystemError());
    // Close is checked as well, since a write error may show up only there.
    if (!WriteFull(list.Get(), line.data(), line.size()) || !list.Close())
        throw EVesquinError("Cannot write file " + listFile + ": " + SystemError());
}

int64_t TLogbook::GetUniqueIdentifier() {
    static std::mt19937_64 generator{std::random_device{}()};
    // The random part stays below 2^20, so after the shift the identifier is still positive. For
    // day numbers from 32768 to 65536 a float moves in steps of 1/256 day, about 5.6 minutes;
    // within one step the random half alone tells identifiers apart.
    const uint64_t random = std::uniform_int_distribution<uint32_t>(0, 999999)(generator);
    const uint32_t timeBits = std::bit_cast<uint32_t>(static_cast<float>(Now()));
    return static_cast<int64_t>(random << 32 | timeBits);
}

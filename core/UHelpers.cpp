/*
 * Stores strings in binary streams with a length prefix, shows or silences dialogs while logging
 * their outcome, and picks file names that do not collide with existing files. The stream pair
 * converts between UTF-8 in memory and UTF-16 on disk, and both sides must agree on a count in
 * code units, not bytes or characters. The name picker reports a changed name through the dialog
 * routine in silent mode, so the notice reaches the message list without stopping the caller.
 */
#include "core/UHelpers.h"

#include "core/UByteCodec.h"
#include "core/UDateTime.h"
#include "core/UError.h"
#include "core/UFileUtils.h"
#include "core/UNumberText.h"
#include "core/UText.h"

#include <cstdint>

namespace {

// Bytes left between the read position and the end, or -1 when the stream cannot tell.
int64_t RemainingBytes(std::istream& Stream) {
    // tellg returns -1 on a stream without positions but does not set failbit, so the caller can
    // still read it.
    std::streampos here = Stream.tellg();
    if (here < 0) return -1;
    Stream.seekg(0, std::ios::end);
    std::streampos end = Stream.tellg();
    // Goes back before the end is judged, so the caller's next read starts where it left off.
    Stream.seekg(here);
    if (end < 0) return -1;
    return static_cast<int64_t>(end - here);
}

} // namespace

void WriteStreamString(std::ostream& Stream, const std::string& S) {
    const std::u16string units = Utf8ToUtf16(S);
    // A character outside the basic plane takes two code units, so the count can exceed the number
    // of characters.
    WriteLE(Stream, static_cast<int32_t>(units.size()));
    const std::string bytes = Utf16LEBytes(units);
    Stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // One check covers both writes: once the stream has failed, later writes do nothing and the
    // failure stays set.
    if (!Stream) throw EVesquinError("Stream write error");
}

std::string ReadStreamString(std::istream& Stream) {
    int32_t count = 0;
    if (!ReadLE(Stream, count)) throw EVesquinError("Stream read error");
    if (count <= 0) return "";
    // Widened first, because doubling a large 32-bit count would overflow.
    const int64_t needed = static_cast<int64_t>(count) * 2;
    const int64_t remaining = RemainingBytes(Stream);
    if (remaining >= 0 && needed > remaining)
        throw EVesquinError("Stream read error: a string of " + IntToStr(count) +
                            " characters is longer than the " + IntToStr(remaining) +
                            " bytes that remain");
    // Without a known length the count is still unproven, so the text grows only by chunks that
    // really arrived. The chunk size is even and so is the byte total, hence no code unit is
    // split.
    std::u16string units;
    char chunk[8192];
    int64_t left = needed;
    while (left > 0) {
        std::streamsize want = static_cast<std::streamsize>(std::min<int64_t>(left, sizeof chunk));
        Stream.read(chunk, want);
        if (Stream.gcount() != want)
            throw EVesquinError("Stream read error: the string is cut short");
        units += LoadUtf16(chunk, static_cast<size_t>(want) / 2);
        left -= want;
    }
    // Converted once at the end, since a surrogate pair may straddle two chunks.
    return Utf16ToUtf8(units);
}

int LoggedMessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                     bool Silent, int DefaultResult) {
    const int result = Silent ? DefaultResult : ShowDialog(Msg, DlgType, Buttons, DefaultResult);
    const char* suffix = "";
    switch (result) {
    case mrOk:
        suffix = " - Ok";
        break;
    case mrCancel:
        suffix = " - Cancel";
        break;
    case mrYes:
        suffix = " - Yes";
        break;
    case mrNo:
        suffix = " - No";
        break;
    default:
        break;
    }
    // The clock is read after the dialog closes, so the entry carries the time of the answer.
    MessageToGUI(Msg + suffix + ", " + FormatTimeOfDay(Now()), Silent);
    return result;
}

std::string UniqueFileName(const std::string& FileName, const std::string& Ext, bool Notify) {
    if (!FileExists(FileName)) return FileName;
    const std::string changed = ChangeFileExt(FileName, Ext);
    const std::string folder = ExtractFilePath(changed);
    std::string name = ExtractFileName(changed);
    const size_t n = name.size();
    int64_t counter = 0;
    // With a four-character extension, a three-character counter starts at n - 7: in run_007.txt
    // (n = 11) the underscore is at 3 and the counter at 4.
    if (n > 8 && name[n - 8] == '_') {
        int32_t carried;
        counter = TryStrToInt(name.substr(n - 7, 3), carried) ? carried : 0;
        name.erase(n - 8);
    } else {
        // Only the extension goes, and counting starts at 0: data.txt becomes data_000.txt.
        name.erase(n >= 4 ? n - 4 : 0);
    }
    std::string candidate;
    do {
        // At least three characters, zeros after a minus sign: -12 stays "-12", -5 is "-05".
        std::string digits = IntToStr(counter);
        if (digits.size() < 3) digits.insert(counter < 0 ? 1 : 0, 3 - digits.size(), '0');
        candidate = name + "_" + digits + Ext;
        ++counter;
    } while (FileExists(folder + candidate));
    if (Notify)
        LoggedMessageDlg("File name changed to " + candidate, TMsgDlgType::Information, mbOK, true,
                         mrOk);
    return folder + candidate;
}

// Text files in whichever encoding their byte-order mark names.

#include "script/UTextFile.h"

#include "core/UByteCodec.h"
#include "core/UError.h"
#include "core/UFileUtils.h"
#include "core/UNumberText.h"
#include "core/UText.h"

#include <algorithm>
#include <cstdint>

namespace {

// Control characters that plain text does not hold: everything below a blank except tab, line
// feed, vertical tab, form feed, carriage return, the DOS end-of-file mark and escape.
bool IsBinaryCharacter(char32_t C) {
    return C < 0x20 && C != '\t' && C != '\n' && C != '\v' && C != '\f' && C != '\r' && C != 0x1A &&
           C != 0x1B;
}

[[noreturn]] void FailBinary(const std::string& FileName, size_t Offset) {
    throw EVesquinError("File " + FileName + " is not a text file: binary data at byte offset " +
                        IntToStr(static_cast<int64_t>(Offset)));
}

// UTF-16 code units from Bytes[Start...], little- or big-endian; an odd last byte is dropped.
std::string DecodeUtf16(const std::vector<uint8_t>& Bytes, size_t Start, bool BigEndian,
                        const std::string& FileName) {
    const std::u16string text =
        LoadUtf16(Bytes.data() + Start, (Bytes.size() - Start) / 2, BigEndian);
    for (size_t i = 0; i < text.size(); ++i)
        if (IsBinaryCharacter(text[i])) FailBinary(FileName, Start + 2 * i);
    return Utf16ToUtf8(text);
}

void CheckText(const std::vector<uint8_t>& Bytes, size_t Start, const std::string& FileName) {
    for (size_t i = Start; i < Bytes.size(); ++i)
        if (IsBinaryCharacter(Bytes[i])) FailBinary(FileName, i);
}

// UTF-8 with malformed sequences replaced by U+FFFD.
std::string CleanUtf8(const std::string& Text) {
    return Utf16ToUtf8(Utf8ToUtf16(Text));
}

// Without a mark: UTF-8 when the bytes are valid UTF-8, else one character per byte.
std::string DecodeUnmarked(const std::string& Bytes) {
    std::string text = CleanUtf8(Bytes);
    if (text == Bytes) return text;
    std::u16string latin1(Bytes.size(), u'\0');
    std::transform(Bytes.begin(), Bytes.end(), latin1.begin(),
                   [](char C) { return static_cast<char16_t>(static_cast<unsigned char>(C)); });
    return Utf16ToUtf8(latin1);
}

bool StartsWith(const std::vector<uint8_t>& Bytes, std::initializer_list<uint8_t> Mark) {
    if (Bytes.size() < Mark.size()) return false;
    size_t i = 0;
    for (uint8_t b : Mark)
        if (Bytes[i++] != b) return false;
    return true;
}

std::vector<std::string> SplitLines(const std::string& Text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < Text.size()) {
        size_t end = Text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(Text.substr(start));
            break;
        }
        lines.push_back(Text.substr(start, end - start));
        start = end + (Text[end] == '\r' && end + 1 < Text.size() && Text[end + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

} // namespace

std::vector<std::string> ReadTextFileLines(const std::string& FileName) {
    const std::vector<uint8_t> bytes = ReadFileBytes(FileName);
    if (StartsWith(bytes, {0xFF, 0xFE})) return SplitLines(DecodeUtf16(bytes, 2, false, FileName));
    if (StartsWith(bytes, {0xFE, 0xFF})) return SplitLines(DecodeUtf16(bytes, 2, true, FileName));
    const bool utf8Mark = StartsWith(bytes, {0xEF, 0xBB, 0xBF});
    const size_t start = utf8Mark ? 3 : 0;
    CheckText(bytes, start, FileName);
    const std::string text(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end());
    return SplitLines(utf8Mark ? CleanUtf8(text) : DecodeUnmarked(text));
}

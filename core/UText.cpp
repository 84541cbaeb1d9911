/*
 * Converts between UTF-8 and UTF-16 one code point at a time, and folds, compares and trims text
 * by ASCII rules. Malformed input is replaced and never reported, so a conversion of damaged text
 * cannot be reversed. Case folding leaves bytes from 0x80 up alone, which keeps multi-byte
 * characters intact.
 */
#include "core/UText.h"

#include <cctype>

namespace {

// The lead byte tells the length and each later byte carries six bits: U+20AC becomes E2 82 AC.
// The caller must have excluded surrogates.
void AppendUtf8(std::string& Out, char32_t c) {
    if (c < 0x80) {
        Out += static_cast<char>(c);
    } else if (c < 0x800) {
        Out += static_cast<char>(0xC0 | (c >> 6));
        Out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        Out += static_cast<char>(0xE0 | (c >> 12));
        Out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (c >> 18));
        Out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void AppendUtf16(std::u16string& Out, char32_t c) {
    if (c < 0x10000) {
        Out += static_cast<char16_t>(c);
    } else {
        // The 20 bits left are split into two halves: U+1F600 leaves 0xF600, giving D83D DE00.
        c -= 0x10000;
        Out += static_cast<char16_t>(0xD800 + (c >> 10));
        Out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

constexpr char32_t Replacement = 0xFFFD;

} // namespace

std::u16string Utf8ToUtf16(const std::string& Text) {
    std::u16string out;
    // Enough for any input: no sequence yields more UTF-16 units than it has bytes.
    out.reserve(Text.size());
    size_t i = 0, n = Text.size();
    while (i < n) {
        unsigned char lead = static_cast<unsigned char>(Text[i]);
        int extra;
        char32_t c;
        if (lead < 0x80) {
            out += static_cast<char16_t>(lead);
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, c = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, c = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, c = lead & 0x07;
        } else {
            // A stray continuation byte or a byte from 0xF8 up cannot start a sequence.
            AppendUtf16(out, Replacement);
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool valid = true;
        for (int k = 0; k < extra; ++k, ++j) {
            if (j >= n || (static_cast<unsigned char>(Text[j]) & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            c = (c << 6) | (static_cast<unsigned char>(Text[j]) & 0x3F);
        }
        // Smallest code point for each number of extra bytes; anything lower is an overlong form,
        // such as C0 80 for 0.
        static const char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (!valid || c < minimum[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            AppendUtf16(out, Replacement);
            // A complete sequence with a forbidden value is skipped whole. After a broken one only
            // the lead is skipped, so the byte that broke it is decoded afresh: E2 41 gives U+FFFD
            // and then "A".
            i = valid ? j : i + 1;
            continue;
        }
        AppendUtf16(out, c);
        i = j;
    }
    return out;
}

std::string Utf16ToUtf8(const std::u16string& Text) {
    std::string out;
    out.reserve(Text.size());
    for (size_t i = 0; i < Text.size(); ++i) {
        char32_t c = Text[i];
        // A high half counts as a pair only if a low half follows; D83D DE00 gives U+1F600 and
        // uses up both units. Either half alone is replaced.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 &&
            Text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (Text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = Replacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::string UpperCase(std::string Text) {
    for (char& c : Text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return Text;
}

std::string LowerCase(std::string Text) {
    for (char& c : Text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return Text;
}

bool SameText(const std::string& A, const std::string& B) {
    // Folding never changes the length, so unequal sizes settle it without copying.
    return A.size() == B.size() && UpperCase(A) == UpperCase(B);
}

// Compares as unsigned char, otherwise UTF-8 bytes from 0x80 up would count as blanks where char
// is signed. Text of blanks alone gives "".
std::string Trim(const std::string& Text) {
    size_t begin = 0, end = Text.size();
    while (begin < end && static_cast<unsigned char>(Text[begin]) <= ' ') ++begin;
    while (end > begin && static_cast<unsigned char>(Text[end - 1]) <= ' ') --end;
    return Text.substr(begin, end - begin);
}

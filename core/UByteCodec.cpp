/*
 * Converts UTF-16 code units to little-endian bytes and back through AppendLE and LoadLE, so the
 * machine's own byte order has no effect.
 */
#include "core/UByteCodec.h"

std::string Utf16LEBytes(std::u16string_view Units) {
    std::string bytes;
    bytes.reserve(Units.size() * 2);
    for (char16_t unit : Units) AppendLE(bytes, static_cast<uint16_t>(unit));
    return bytes;
}

std::u16string LoadUtf16(const void* Bytes, size_t Units, bool BigEndian) {
    const auto* bytes = static_cast<const uint8_t*>(Bytes);
    std::u16string text(Units, u'\0');
    for (size_t i = 0; i < Units; ++i) {
        const uint16_t unit = LoadLE<uint16_t>(bytes + 2 * i);
        // Units load as little-endian, so big-endian bytes 00 41 arrive as 0x4100 and swap to
        // 0x0041.
        text[i] =
            static_cast<char16_t>(BigEndian ? static_cast<uint16_t>(unit >> 8 | unit << 8) : unit);
    }
    return text;
}

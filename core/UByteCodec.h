#pragma once
// Numbers and text of the program's binary formats (event files, logbooks, the script
// database, stream strings): little-endian and UTF-16LE whatever the machine. Every reader and
// writer of those formats goes through these few functions.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>

// The value of type T (an integer or a double) stored at Bytes.
template <typename T> T LoadLE(const void* Bytes) {
    static_assert(std::is_arithmetic_v<T>);
    std::array<uint8_t, sizeof(T)> raw;
    std::memcpy(raw.data(), Bytes, sizeof(T));
    if constexpr (std::endian::native == std::endian::big) std::reverse(raw.begin(), raw.end());
    return std::bit_cast<T>(raw);
}

template <typename T> void StoreLE(void* Out, T Value) {
    static_assert(std::is_arithmetic_v<T>);
    auto raw = std::bit_cast<std::array<uint8_t, sizeof(T)>>(Value);
    if constexpr (std::endian::native == std::endian::big) std::reverse(raw.begin(), raw.end());
    std::memcpy(Out, raw.data(), sizeof(T));
}

// Appends Value's bytes to a byte container (std::string, std::vector<char or uint8_t>).
template <typename T, typename TBytes> void AppendLE(TBytes& Bytes, T Value) {
    uint8_t raw[sizeof(T)];
    StoreLE(raw, Value);
    Bytes.insert(Bytes.end(), raw, raw + sizeof(T));
}

// Reads a T from Stream; false (Value untouched) when fewer than sizeof(T) bytes remain.
template <typename T> bool ReadLE(std::istream& Stream, T& Value) {
    char raw[sizeof(T)];
    if (!Stream.read(raw, sizeof(T))) return false;
    Value = LoadLE<T>(raw);
    return true;
}

template <typename T> void WriteLE(std::ostream& Stream, T Value) {
    char raw[sizeof(T)];
    StoreLE(raw, Value);
    Stream.write(raw, sizeof(T));
}

// UTF-16 code units as bytes, two each, little-endian.
std::string Utf16LEBytes(std::u16string_view Units);
// Units code units from Bytes (2 × Units bytes), little- or big-endian.
std::u16string LoadUtf16(const void* Bytes, size_t Units, bool BigEndian = false);

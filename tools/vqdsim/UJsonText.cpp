/*
 * Builds JSON from the inside out: scalars become texts first, and the array and object functions
 * join those texts. Element values are inserted unchanged, so callers must pass finished JSON;
 * only member names are quoted here.
 */
#include "tools/vqdsim/UJsonText.h"

#include "core/UNumberText.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

std::string JsonString(const std::string& Text) {
    std::string out = "\"";
    // Unsigned, so that UTF-8 bytes from 0x80 up are not negative and pass through instead of
    // being escaped as control characters.
    for (unsigned char c : Text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string JsonNumber(double Value) {
    // JSON has no infinities or NaN.
    return std::isfinite(Value) ? FloatToStrGeneral(Value) : "null";
}

std::string JsonInteger(int64_t Value) {
    return IntToStr(Value);
}

std::string JsonBool(bool Value) {
    return Value ? "true" : "false";
}

std::string JsonArray(const std::vector<std::string>& Values) {
    std::string out = "[";
    for (size_t i = 0; i < Values.size(); ++i) out += (i ? ", " : "") + Values[i];
    return out + "]";
}

namespace {

// The opening bracket is not indented because it may follow a member name. At Depth 1 the elements
// get 8 spaces and the closing bracket 4; an empty list stays on one line.
std::string Block(char Open, const std::vector<std::string>& Lines, char Close, int Depth) {
    if (Lines.empty()) return std::string{Open, Close};
    const std::string inner(4 * (Depth + 1), ' ');
    std::string out = std::string(1, Open) + "\n";
    for (size_t i = 0; i < Lines.size(); ++i)
        out += inner + Lines[i] + (i + 1 < Lines.size() ? ",\n" : "\n");
    return out + std::string(4 * Depth, ' ') + Close;
}

} // namespace

std::string JsonList(const std::vector<std::string>& Values, int Depth) {
    return Block('[', Values, ']', Depth);
}

std::string JsonObject(const TJsonMembers& Members, int Depth) {
    std::vector<std::string> lines;
    for (const auto& [name, value] : Members) lines.push_back(JsonString(name) + ": " + value);
    return Block('{', lines, '}', Depth);
}

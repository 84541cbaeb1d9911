/*
 * Turns a tab-separated text file into a table of channels and formats channel values for display.
 * Loading runs once, in the constructor: the file's bytes are decoded and cut into lines, and each
 * line is cut into fields and becomes one channel. A channel's ID is its position in the table, so
 * a line is never skipped; one that cannot be parsed makes the whole load fail. The lookups and
 * the formatting then read the table without changing it.
 */
#include "backend/UEPICS.h"

#include "core/UByteCodec.h"
#include "core/UDateTime.h"
#include "core/UError.h"
#include "core/UNumberText.h"
#include "core/UText.h"

#include <cmath>

TEPICS* GEPICS = nullptr;

namespace {

const char* const PlaceholderName = "Z09QK-PC:DUMMY-RBV";
constexpr int TypeShort = 1, TypeEnum = 3, TypeDouble = 6;

// The file as UTF-8: a byte-order mark decides the encoding, UTF-8 without one.
std::string DecodeText(const std::string& Bytes) {
    auto startsWith = [&](const char* Mark, size_t Size) {
        return Bytes.size() >= Size && Bytes.compare(0, Size, Mark, Size) == 0;
    };
    if (startsWith("\xEF\xBB\xBF", 3)) return Bytes.substr(3);
    const bool little = startsWith("\xFF\xFE", 2);
    if (!little && !startsWith("\xFE\xFF", 2)) return Bytes;
    return Utf16ToUtf8(LoadUtf16(Bytes.data() + 2, (Bytes.size() - 2) / 2, !little));
}

// Lines end at CR LF, LF or CR; a final line break does not start another line.
std::vector<std::string> SplitLines(const std::string& Text) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        if (c != '\r' && c != '\n') {
            line += c;
            continue;
        }
        // Without this step CR LF would give an extra empty line, which ParseChannel rejects for
        // want of fields.
        if (c == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
        lines.push_back(std::move(line));
        line.clear();
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

// Fields at tabs; empty fields are dropped, leading CR/LF of a field skipped, and text between
// a pair of quotes (kept in the field) may hold tabs.
std::vector<std::string> SplitFields(const std::string& Line) {
    std::vector<std::string> fields;
    std::string field;
    char quote = 0;
    for (char c : Line) {
        if (quote) {
            field += c;
            if (c == quote) quote = 0;
        } else if (c == '\t') {
            // Two tabs in a row give no empty field, so the fields behind them move up by one.
            if (!field.empty()) fields.push_back(std::move(field));
            field.clear();
        } else if ((c == '\r' || c == '\n') && field.empty()) {
            continue;
        } else {
            if (c == '\'' || c == '"') quote = c;
            field += c;
        }
    }
    if (!field.empty()) fields.push_back(std::move(field));
    return fields;
}

int TypeFromKeyword(const std::string& Keyword) {
    const std::string upper = UpperCase(Keyword);
    if (upper == "DBF_SHORT") return TypeShort;
    if (upper == "DBF_ENUM") return TypeEnum;
    if (upper == "DBF_DOUBLE") return TypeDouble;
    return -1;
}

TEPICSChannel ParseChannel(const std::string& Line, int ID, const std::string& Where) {
    const std::vector<std::string> fields = SplitFields(Line);
    if (fields.size() < 7)
        throw EVesquinError(Where + ": " + IntToStr(fields.size()) +
                            " fields where a channel needs at least 7.");
    TEPICSChannel channel;
    channel.Serial = ID;
    // SplitFields returns no empty field, so the first character exists. A placeholder loses its
    // own name and counts as double whatever its keyword says.
    const bool placeholder = fields[1][0] == '!';
    channel.ChannelName = placeholder ? PlaceholderName : fields[1];
    channel.Monitor = SameText(fields[2], "M");
    channel.CA_Type = placeholder ? TypeDouble : TypeFromKeyword(fields[3]);
    channel.Description = fields[4];
    channel.Abbreviation = fields[5];
    if (!TryStrToInt(fields[6], channel.WhoCares))
        throw EVesquinError(Where + ": '" + fields[6] + "' is not a valid integer value.");
    return channel;
}

// These ranges win over the type keyword in EPICSToString. They take in the IDs that
// SupplyChannelToID gives for d from 0 to 23, which lie in 18 to 63 and 137 to 151.
bool HasIntegerValues(int ID) {
    return ID == 6 || ID == 7 || (ID >= 18 && ID <= 65) || (ID >= 135 && ID <= 152);
}

std::string RoundedToInteger(double Value) {
    const double rounded = std::nearbyint(Value);
    // Casting infinity, NaN or a number beyond the int64_t limit of about 9.22e18 would be
    // undefined behaviour, so these keep their floating-point form.
    if (!std::isfinite(rounded) || std::fabs(rounded) >= 9.2e18) return FloatToStrGeneral(rounded);
    return IntToStr(static_cast<int64_t>(rounded));
}

} // namespace

TEPICS::TEPICS(int DetVoltage1, int DetVoltage2, const std::string& ChannelFile)
    : FDetChannels{DetVoltage1, DetVoltage2}, FLastProtectionEvent(Now()) {
    Load(ChannelFile);
}

void TEPICS::Load(const std::string& ChannelFile) {
    const std::vector<std::string> lines = SplitLines(DecodeText(ReadFileText(ChannelFile)));
    FEPICSChannels.reserve(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        const int id = static_cast<int>(i);
        const std::string where = "Channel list " + ChannelFile + ", line " + IntToStr(id + 1) +
                                  " (channel " + IntToStr(id) + ")";
        FEPICSChannels.push_back(ParseChannel(lines[i], id, where));
        if (FEPICSChannels.back().Monitor) ++CMonitor;
    }
}

std::string TEPICS::GetDescription(int ID) const {
    return ID >= 0 && ID < Count() ? FEPICSChannels[ID].Description : std::string();
}

std::string TEPICS::GetAbbreviation(int ID) const {
    return ID >= 0 && ID < Count() ? FEPICSChannels[ID].Abbreviation : std::string();
}

int TEPICS::GetCA_Type(int ID) const {
    return ID >= 0 && ID < Count() ? FEPICSChannels[ID].CA_Type : -1;
}

bool TEPICS::GetInputChannel(int ID) const {
    return ID >= 0 && ID < Count() && FEPICSChannels[ID].Monitor;
}

// The first matching test decides, so fixed IDs come before the type and the type before the size
// of the value. An ID outside the table has type -1 and is shown as a plain number unless it is
// one of the fixed ones.
std::string TEPICS::EPICSToString(int ID, double Value) const {
    if (HasIntegerValues(ID)) return RoundedToInteger(Value);
    if (ID == 0) return FloatToStrFixed(Value, 8, 4); // photon energy
    if (ID == 11) return Value == 1 ? "Not moving" : "Moving";
    if (GetCA_Type(ID) == TypeEnum) {
        if (ID < 110) return Value == 1 ? "Closed" : "Open"; // valves and shutters
        return Value == 1 ? "OK" : "Fail";                   // status signals
    }
    const double size = std::fabs(Value);
    // A small value such as 0.0004 would lose its digits in fixed form and goes to scientific
    // form; 0 itself stays fixed. The magnitude is tested, so -0.0004 is treated alike.
    if (ID == 1 || ID == 3 || (size > 0 && size < 0.01)) return FloatToStrScientific(Value, 4, 1);
    if (size < 1000) return FloatToStrFixed(Value, 5, 3);
    return FloatToStrFixed(Value, 5, 0);
}

int SupplyChannelToID(int d) {
    // The first 16 supply channels lie three IDs apart, the later ones two: d = 15 gives 63, d =
    // 16 gives 137, d = 17 gives 139.
    return d < 16 ? 3 * d + 18 : 2 * (d - 16) + 137;
}

std::string DefaultChannelList() {
    static const unsigned char bytes[] = {
#include "DefaultChannelList.inc"
    };
    // The size is passed so that zero bytes in the list are copied too instead of ending the
    // string.
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

bool InstallChannelList(const std::string& Folder) {
    const std::string file = IncludeTrailingPathDelimiter(Folder) + "channels.dat";
    // An existing list is left as it is, so edits to it survive.
    if (FileExists(file)) return false;
    ForceDirectories(Folder);
    WriteFileAtomically(file, DefaultChannelList());
    return true;
}

#include "backend/UIniFile.h"

#include "core/UError.h"
#include "core/UFileUtils.h"
#include "core/UNumberText.h"

// The narrow-character variant needs no conversion library; this file holds its implementation.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

namespace {

constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";

bool IsCommentStart(char C) {
    return C == ';' || C == '#'; // as the INI layer reads them
}

// The text as the INI layer should see it, so that what it writes reads back the same:
// - Without section header lines that name no section: "[Name" without "]", and "[]". Left in,
//   the first makes the INI layer take the next line into the section's name, the second makes
//   an empty section that is saved without a header.
// - Without UTF-8 marks: the one at the start, which the INI layer would skip anyway, and any at
//   the start of a later line (two files joined). Such a mark in front of a key name would be
//   written at the top of the file with the key and skipped at the next reading.
std::string ReadableText(const std::string& Text) {
    std::string kept;
    kept.reserve(Text.size());
    for (size_t start = 0; start < Text.size();) {
        size_t end = Text.find_first_of("\r\n", start);
        end = end == std::string::npos ? Text.size() : end + 1;
        std::string line = Text.substr(start, end - start);
        start = end;
        for (size_t first = line.find_first_not_of(" \t");
             first != std::string::npos && line.compare(first, Utf8Mark.size(), Utf8Mark) == 0;
             first = line.find_first_not_of(" \t", first))
            line.erase(first, Utf8Mark.size());
        const size_t open = line.find_first_not_of(" \t");
        if (open != std::string::npos && line[open] == '[') {
            const size_t close = line.find(']', open);
            const size_t name = line.find_first_not_of(" \t", open + 1);
            if (close == std::string::npos || name == close) continue;
        }
        kept += line;
    }
    return kept;
}

} // namespace

struct TMemIniFile::TImage {
    CSimpleIniA Ini{/*IsUtf8=*/true, /*MultiKey=*/false, /*MultiLine=*/false};
    // Comment lines at the very top: the INI layer keeps them apart and writes them first.
    bool HasFileComment = false;
};

TMemIniFile::TMemIniFile(const std::string& FileName)
    : FFileName(FileName), FImage(std::make_unique<TImage>()) {
    FImage->Ini.SetSpaces(false);
    if (!FileExists(FileName)) return;
    const std::string text = ReadableText(ReadFileText(FileName));
    FImage->HasFileComment = !text.empty() && IsCommentStart(text[0]);
    if (FImage->Ini.LoadData(text.data(), text.size()) < 0)
        throw EVesquinError("Cannot read INI file " + FileName);
}

TMemIniFile::~TMemIniFile() = default;

bool TMemIniFile::SectionExists(const std::string& Section) const {
    return FImage->Ini.GetSection(Section.c_str()) != nullptr;
}

bool TMemIniFile::ValueExists(const std::string& Section, const std::string& Key) const {
    return FImage->Ini.GetValue(Section.c_str(), Key.c_str()) != nullptr;
}

std::string TMemIniFile::ReadString(const std::string& Section, const std::string& Key,
                                    const std::string& Default) const {
    const char* value = FImage->Ini.GetValue(Section.c_str(), Key.c_str());
    return value ? std::string(value) : Default;
}

int32_t TMemIniFile::ReadInteger(const std::string& Section, const std::string& Key,
                                 int32_t Default) const {
    int32_t value;
    return TryStrToInt(ReadString(Section, Key, ""), value) ? value : Default;
}

double TMemIniFile::ReadFloat(const std::string& Section, const std::string& Key,
                              double Default) const {
    double value;
    return TryStrToFloat(ReadString(Section, Key, ""), value) ? value : Default;
}

bool TMemIniFile::ReadBool(const std::string& Section, const std::string& Key, bool Default) const {
    return ReadInteger(Section, Key, Default ? 1 : 0) != 0;
}

void TMemIniFile::WriteString(const std::string& Section, const std::string& Key,
                              const std::string& Value) {
    std::string oneLine = Value;
    for (char& c : oneLine)
        if (c == '\r' || c == '\n') c = ' ';
    if (FImage->Ini.SetValue(Section.c_str(), Key.c_str(), oneLine.c_str()) < 0)
        throw EVesquinError("Out of memory for INI file " + FFileName);
}

void TMemIniFile::WriteInteger(const std::string& Section, const std::string& Key, int32_t Value) {
    WriteString(Section, Key, IntToStr(Value));
}

void TMemIniFile::WriteFloat(const std::string& Section, const std::string& Key, double Value) {
    WriteString(Section, Key, FloatToStrGeneral(Value));
}

void TMemIniFile::WriteBool(const std::string& Section, const std::string& Key, bool Value) {
    WriteString(Section, Key, Value ? "1" : "0");
}

void TMemIniFile::EraseSection(const std::string& Section) {
    FImage->Ini.Delete(Section.c_str(), nullptr);
}

std::string TMemIniFile::Text() const {
    std::string text;
    if (FImage->Ini.Save(text, /*AddSignature=*/false) < 0)
        throw EVesquinError("Cannot write INI file " + FFileName);
    // The comment of the first section or key is written at the very top, where the next
    // reading would take it for the file's own comment and write it apart: a blank line first
    // keeps it with its entry.
    if (!FImage->HasFileComment && !text.empty() && IsCommentStart(text[0])) text = "\n" + text;
    return text;
}

void TMemIniFile::UpdateFile() const {
    // The settings file holds the address book (names, phone numbers, addresses).
    WriteFileAtomically(FFileName, Text(), PrivateFileMode);
}

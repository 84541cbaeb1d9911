#include "backend/UIniFile.h"

#include "core/UError.h"
#include "core/UFileUtils.h"
#include "core/UNumberText.h"

// The narrow-character variant needs no conversion library; this file holds its implementation.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>
#include <map>
#include <mutex>
#include <optional>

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

// What this program last wrote to each key of each settings file it used, or else what it first
// read there, so that writing back a value it only knew is not taken for a change. Kept for the
// whole run: the images of a file come and go (a window reads at its start and writes at its end
// through two).
class TKnownValues {
public:
    // No entry: never seen. An entry without a value: seen missing.
    using TValue = std::optional<std::string>;

    static TKnownValues& Instance() {
        static TKnownValues known;
        return known;
    }

    std::optional<TValue> Find(const std::string& File, const std::string& Section,
                               const std::string& Key) const {
        const std::lock_guard<std::mutex> hold(FLock);
        const auto file = FFiles.find(File);
        if (file == FFiles.end()) return std::nullopt;
        const auto value = file->second.find(Name(Section, Key));
        if (value == file->second.end()) return std::nullopt;
        return value->second;
    }

    // A write to the file replaces what was known; a reading only tells what was not known
    // yet. A component that checks a key another program has changed since this program read it
    // does not make it this program's: the component that read it first may still write back
    // what it read.
    void Remember(const std::string& File, const std::string& Section, const std::string& Key,
                  TValue Value, bool Written) {
        if (File.empty()) return;
        const std::lock_guard<std::mutex> hold(FLock);
        auto& values = FFiles[File];
        if (Written)
            values[Name(Section, Key)] = std::move(Value);
        else
            values.try_emplace(Name(Section, Key), std::move(Value));
    }

private:
    // Names compare as the INI layer compares them: ASCII letters without regard to case.
    static std::string Name(const std::string& Section, const std::string& Key) {
        std::string name = Section + '\0' + Key;
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return name;
    }

    mutable std::mutex FLock;
    std::map<std::string, std::map<std::string, TValue>> FFiles;
};

// The file as the remembered values name it: one name however a caller spells the path.
std::string KnownName(const std::string& FileName) {
    if (FileName.empty()) return FileName;
    try {
        return JoinFolderAndName("", FileName);
    } catch (const EVesquinError&) {
        return FileName;
    }
}

} // namespace

struct TMemIniFile::TImage {
    CSimpleIniA Ini{/*IsUtf8=*/true, /*MultiKey=*/false, /*MultiLine=*/false};
    // Comment lines at the very top: the INI layer keeps them apart and writes them first.
    bool HasFileComment = false;

    TImage() { Ini.SetSpaces(false); }

    // A missing file gives an empty image.
    void Load(const std::string& FileName) {
        if (!FileExists(FileName)) return;
        const std::string text = ReadableText(ReadFileText(FileName));
        HasFileComment = !text.empty() && IsCommentStart(text[0]);
        if (Ini.LoadData(text.data(), text.size()) < 0)
            throw EVesquinError("Cannot read INI file " + FileName);
    }

    std::string Text(const std::string& FileName) const {
        std::string text;
        if (Ini.Save(text, /*AddSignature=*/false) < 0)
            throw EVesquinError("Cannot write INI file " + FileName);
        // The comment of the first section or key is written at the very top, where the next
        // reading would take it for the file's own comment and write it apart: a blank line
        // first keeps it with its entry.
        if (!HasFileComment && !text.empty() && IsCommentStart(text[0])) text = "\n" + text;
        return text;
    }

    void Set(const std::string& Section, const std::string& Key, const std::string& Value,
             const std::string& FileName) {
        if (Ini.SetValue(Section.c_str(), Key.c_str(), Value.c_str()) < 0)
            throw EVesquinError("Out of memory for INI file " + FileName);
    }
};

// A write (Erased empty) or the erasing of a section.
struct TMemIniFile::TChange {
    std::string Section, Key, Value;
    // A write whose value differs from what this program knew of the key.
    bool Changed = true;
    bool Erase = false;
    std::vector<std::string> ErasedKeys; // those the image held
};

TMemIniFile::TMemIniFile(const std::string& FileName)
    : FFileName(FileName), FKnownName(KnownName(FileName)), FImage(std::make_unique<TImage>()) {
    FImage->Load(FileName);
}

TMemIniFile::~TMemIniFile() = default;

bool TMemIniFile::SectionExists(const std::string& Section) const {
    return FImage->Ini.GetSection(Section.c_str()) != nullptr;
}

bool TMemIniFile::ValueExists(const std::string& Section, const std::string& Key) const {
    return ReadValue(Section, Key) != nullptr;
}

const char* TMemIniFile::ReadValue(const std::string& Section, const std::string& Key) const {
    const char* value = FImage->Ini.GetValue(Section.c_str(), Key.c_str());
    TKnownValues::Instance().Remember(FKnownName, Section, Key,
                                      value ? TKnownValues::TValue(value) : std::nullopt, false);
    return value;
}

std::string TMemIniFile::ReadString(const std::string& Section, const std::string& Key,
                                    const std::string& Default) const {
    const char* value = ReadValue(Section, Key);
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
    FImage->Set(Section, Key, oneLine, FFileName);
    const auto known = TKnownValues::Instance().Find(FKnownName, Section, Key);
    const bool changed = !known || *known != oneLine;
    FChanges.push_back({Section, Key, std::move(oneLine), changed});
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
    TChange erase{Section, "", "", true, true, {}};
    if (const auto* keys = FImage->Ini.GetSection(Section.c_str()))
        for (const auto& [key, value] : *keys) erase.ErasedKeys.emplace_back(key.pItem);
    FImage->Ini.Delete(Section.c_str(), nullptr);
    FChanges.push_back(std::move(erase));
}

std::string TMemIniFile::Text() const {
    return FImage->Text(FFileName);
}

void TMemIniFile::UpdateFile() {
    const TFolderUpdateLock lock(FFileName);
    auto file = std::make_unique<TImage>();
    file->Load(FFileName);
    // A write that is no change takes what the file holds now, if it holds anything.
    std::vector<std::string> values;
    values.reserve(FChanges.size());
    for (const TChange& change : FChanges) {
        const char* now = change.Erase || change.Changed
                              ? nullptr
                              : file->Ini.GetValue(change.Section.c_str(), change.Key.c_str());
        values.emplace_back(now ? now : change.Value);
    }
    std::vector<const std::string*> erasedSections;
    for (size_t i = 0; i < FChanges.size(); ++i) {
        const TChange& change = FChanges[i];
        if (!change.Erase) {
            file->Set(change.Section, change.Key, values[i], FFileName);
            continue;
        }
        for (const std::string& key : change.ErasedKeys)
            file->Ini.Delete(change.Section.c_str(), key.c_str(), /*RemoveEmpty=*/false);
        erasedSections.push_back(&change.Section);
    }
    for (const std::string* section : erasedSections) {
        const auto* keys = file->Ini.GetSection(section->c_str());
        if (keys && keys->empty()) file->Ini.Delete(section->c_str(), nullptr);
    }
    // The settings file holds the address book (names, phone numbers, addresses).
    WriteFileAtomically(FFileName, file->Text(FFileName), PrivateFileMode);

    for (const TChange& change : FChanges) {
        if (!change.Erase) {
            TKnownValues::Instance().Remember(FKnownName, change.Section, change.Key, change.Value,
                                              true);
            continue;
        }
        for (const std::string& key : change.ErasedKeys)
            TKnownValues::Instance().Remember(FKnownName, change.Section, key, std::nullopt, true);
    }
    FImage = std::move(file);
    FChanges.clear();
}

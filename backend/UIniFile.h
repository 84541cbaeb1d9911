#pragma once
// An INI file held in memory: read whole when the object is made; UpdateFile writes this
// program's changes back. The settings store and every window that keeps a section of its own
// use it, so all of them read and write the settings file alike.
//
// Several programs may use one settings file at once (the desktop program, vesquin-run, a user
// with an editor), and a window writes its section from values it read long before. So
// UpdateFile reads the file afresh and replays only the changes onto it, under a lock of the
// folder (TFolderUpdateLock): a key written with the value this program last wrote to it (or,
// before any write, first read from it) is no change, and the file keeps what another program put
// there meanwhile (it gets the value only where the file has none); any other write replaces the
// key's value. An erased section loses the keys this image held; keys that another program added
// since survive. What this program knew of a key is remembered per file for the whole run, across
// all images of the file.
//
// Section and key names compare without regard to ASCII case; a duplicated section is merged,
// and of a duplicated key the last value counts. Lines may end in CR LF or LF; a UTF-8
// byte-order mark is skipped, at the start of the file and at the start of any later line.
// Values are read and written as they stand (UTF-8, blanks around them dropped). A value that
// cannot be read as the type asked for gives the caller's default. A section header that names
// no section ("[Name" without "]", or "[]") is dropped on reading. Comment lines stay with the
// section or key below them. A file written here reads back to the same text, so that a damaged
// or hand-edited file is not changed further by each save.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TMemIniFile {
public:
    // A missing file gives an empty image; an existing one that cannot be read fails with an
    // EVesquinError naming it.
    explicit TMemIniFile(const std::string& FileName);
    ~TMemIniFile();
    TMemIniFile(const TMemIniFile&) = delete;
    TMemIniFile& operator=(const TMemIniFile&) = delete;

    const std::string& FileName() const { return FFileName; }

    bool SectionExists(const std::string& Section) const;
    bool ValueExists(const std::string& Section, const std::string& Key) const;

    std::string ReadString(const std::string& Section, const std::string& Key,
                           const std::string& Default) const;
    // Plain decimal within the 32-bit range.
    int32_t ReadInteger(const std::string& Section, const std::string& Key, int32_t Default) const;
    // The general number form with "."; no INF or NAN.
    double ReadFloat(const std::string& Section, const std::string& Key, double Default) const;
    // Any integer other than 0 is true.
    bool ReadBool(const std::string& Section, const std::string& Key, bool Default) const;

    // A line break inside Value would end the line and start a new key, so each CR and LF is
    // written as a blank.
    void WriteString(const std::string& Section, const std::string& Key, const std::string& Value);
    void WriteInteger(const std::string& Section, const std::string& Key, int32_t Value);
    void WriteFloat(const std::string& Section, const std::string& Key, double Value);
    void WriteBool(const std::string& Section, const std::string& Key, bool Value); // "1" / "0"

    void EraseSection(const std::string& Section);

    // The image's text as UpdateFile writes it when nobody else changed the file (LF line ends,
    // no byte-order mark).
    std::string Text() const;
    // Reads the file afresh, replays this image's changes onto it (see above) and replaces the
    // file in one go (temporary file and rename); a new file is readable by its owner only. The
    // image then holds what was written, and further changes are replayed on the next call.
    // Fails with an EVesquinError naming the file, and the changes stay to be replayed.
    void UpdateFile();

private:
    struct TImage;
    struct TChange;
    // The value in the image, or nullptr; remembered as what this program read.
    const char* ReadValue(const std::string& Section, const std::string& Key) const;

    std::string FFileName;
    std::string FKnownName; // the file as what this program knew of it is remembered
    std::unique_ptr<TImage> FImage;
    std::vector<TChange> FChanges; // in the order they were made
};

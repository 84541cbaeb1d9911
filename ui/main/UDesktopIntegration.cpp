/*
 * Builds the texts of a desktop entry and a MIME package in memory, then brings the files on disk
 * in line with them. DesktopIntegration touches no file; WriteDesktopIntegration does all reading
 * and writing, and its result tells the caller whether anything changed. Both texts take the
 * type's name from VqdMimeType, since the entry is tied to the *.vqd pattern only through that
 * shared name.
 */
#include "ui/main/UDesktopIntegration.h"

#include "core/UFileUtils.h"

std::string DesktopExecQuote(const std::string& Exe) {
    // Inside the quotes of an Exec argument a backslash escapes '"', '`', '$' and itself; the
    // key's string escaping then doubles every backslash once more.
    std::string quoted = "\"";
    // A '$' becomes two backslashes and '$': the key's string unescaping leaves one backslash, and
    // the quoting rule then takes that one away. A backslash needs four for the same reason.
    for (char c : Exe) {
        if (c == '\\')
            quoted += "\\\\\\\\";
        else if (c == '"' || c == '`' || c == '$')
            quoted += "\\\\" + std::string(1, c);
        else
            quoted += c;
    }
    return quoted + "\"";
}

TDesktopIntegration DesktopIntegration(const std::string& DataHome, const std::string& Exe) {
    const std::string home = IncludeTrailingPathDelimiter(DataHome);
    TDesktopIntegration files;
    files.EntryFile = home + "applications/vesquin.desktop";
    // %f stands outside the quoted program path, as an argument of its own; the desktop replaces
    // it with the file being opened.
    files.EntryText = "[Desktop Entry]\n"
                      "Type=Application\n"
                      "Name=Vesquin\n"
                      "GenericName=Coincidence data analysis\n"
                      "Comment=Sorts and analyses photoelectron-photoion coincidence data\n"
                      "Exec=" +
                      DesktopExecQuote(Exe) +
                      " %f\n"
                      "Terminal=false\n"
                      "Categories=Science;Physics;Education;\n"
                      "MimeType=" +
                      std::string(VqdMimeType) + ";\n";
    files.MimeFile = home + "mime/packages/vesquin-vqd.xml";
    files.MimeText = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                     "  <mime-type type=\"" +
                     std::string(VqdMimeType) +
                     "\">\n"
                     "    <comment>Double imaging Vesquin data file</comment>\n"
                     "    <glob pattern=\"*.vqd\"/>\n"
                     "  </mime-type>\n"
                     "</mime-info>\n";
    return files;
}

namespace {
// True only when the file was written. A missing file counts as different and is not read, and its
// folder is created first because a fresh data folder may lack it.
bool WriteIfDifferent(const std::string& File, const std::string& Text) {
    if (FileExists(File) && ReadFileText(File) == Text) return false;
    ForceDirectories(ExtractFilePath(File));
    WriteFileAtomically(File, Text);
    return true;
}
} // namespace

bool WriteDesktopIntegration(const TDesktopIntegration& Files) {
    // Both calls are made before the results are combined; written directly into the ||, the
    // second would be skipped whenever the first had written its file.
    const bool entry = WriteIfDifferent(Files.EntryFile, Files.EntryText);
    const bool mime = WriteIfDifferent(Files.MimeFile, Files.MimeText);
    return entry || mime;
}

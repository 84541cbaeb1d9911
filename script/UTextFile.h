#pragma once
// Reading a text file whose encoding the file itself tells: a byte-order mark chooses UTF-8,
// UTF-16LE or UTF-16BE; without one the text is UTF-8 when it is valid UTF-8, else the 8-bit
// code page of the files such programs write (ISO 8859-1). Every text the scripts read comes
// through here: array files and the script files themselves (run or imported).

#include <string>
#include <vector>

// The lines of the file, UTF-8, without their ends (CR LF, LF or CR); a final line end does not
// start another line. Fails with an EVesquinError naming the file when it cannot be read, or
// when it holds binary data (control characters other than tab, line and page ends), with the
// byte offset of the first such character.
std::vector<std::string> ReadTextFileLines(const std::string& FileName);

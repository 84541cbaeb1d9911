#pragma once
// Stream strings: a 4-byte little-endian signed count of UTF-16 code units, then the code units
// (UTF-16LE), no terminator. The script database is made of them.

#include <istream>
#include <ostream>
#include <string>

// Writes S (UTF-8) as a stream string.
void WriteStreamString(std::ostream& Stream, const std::string& S);

// Reads what WriteStreamString wrote; a negative count gives "". Fails with an EVesquinError
// when fewer than 4 bytes remain for the count or the count asks for more bytes than the
// stream still holds (never allocating from such a count).
std::string ReadStreamString(std::istream& Stream);

#pragma once
// UTF-8 inside the program, UTF-16LE where a file format says so.

#include <string>

// Malformed UTF-8 sequences become U+FFFD.
std::u16string Utf8ToUtf16(const std::string& Text);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const std::u16string& Text);

std::string UpperCase(std::string Text);   // ASCII letters only, as the script language needs
std::string LowerCase(std::string Text);
bool SameText(const std::string& A, const std::string& B); // ASCII case-insensitive
std::string Trim(const std::string& Text);                 // blanks and control characters

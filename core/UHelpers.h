#pragma once
// Small routines that many windows and the script engine share.

#include "core/UServices.h"

#include <istream>
#include <ostream>
#include <string>

// A 4-byte little-endian signed count of UTF-16 code units, then the code units (UTF-16LE),
// no terminator. S is UTF-8.
void WriteStreamString(std::ostream& Stream, const std::string& S);

// Reads what WriteStreamString wrote; a negative count gives "". Fails with an EVesquinError
// when fewer than 4 bytes remain for the count or the count asks for more bytes than the
// stream still holds (never allocating from such a count).
std::string ReadStreamString(std::istream& Stream);

// A message dialog whose outcome goes to the main window's message list as
// Msg + (" - Ok" | " - Cancel" | " - Yes" | " - No" | "") + ", " + time of day.
// Silent dialogs show nothing, answer DefaultResult and blink in the list.
int LoggedMessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                     bool Silent, int DefaultResult);

// FileName itself when no such file exists, else the first free name + "_" + counter + Ext,
// the counter having at least three digits and continuing from one the name already carries
// (run_007.txt -> run_008.txt, ab_-12.txt -> ab_-11.txt). Ext has four characters including
// the dot.
std::string UniqueFileName(const std::string& FileName, const std::string& Ext, bool Notify);

#pragma once
// File names for the script's file loop and for LOAD: wildcard masks, folder listings and the
// counter digits that replace "!" in a file name.

#include <string>
#include <vector>

// Whether Name matches Mask: "*" stands for any run of characters (also none), "?" for exactly
// one; every other character matches itself without regard to ASCII case, as masks typed by
// users of the acquisition software always did.
bool MatchesFileMask(const std::string& Name, const std::string& Mask);

// The files (not folders) directly in Folder whose names match Mask, as Folder + name, sorted
// without regard to case. Fails with an EVesquinError when the folder cannot be listed or the
// mask is empty or holds a path separator.
std::vector<std::string> ListMatchingFiles(const std::string& Folder, const std::string& Mask);

// Replaces every "!" of Path, walking from its end, by the next digit of "0000000" + Counter
// taken from its end; marks beyond the start of those digits become "0". With Counter "12",
// run_!!!!.vqd becomes run_0012.vqd.
std::string ReplaceCounterMarks(std::string Path, const std::string& Counter);

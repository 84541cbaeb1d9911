#pragma once
// The temporary files of whole-file rewrites (WriteFileAtomically): how they are named, and
// clearing those that a killed rewrite left behind.
//
// A rewrite of "a.ini" writes "a.ini.tmp-<pid>-XXXXXX" (the writer's process ID, then mkstemp's
// six characters) and renames it over "a.ini". A process killed between the two leaves the
// temporary file; the next rewrite of the same file removes it once no live process can own it.

#include <string>

// The mkstemp template of a rewrite of FileName by this process.
std::string TemporaryFileTemplate(const std::string& FileName);

// A temporary file untouched for this long belongs to no running rewrite, whoever wrote it.
constexpr int StaleTemporaryFileMinutes = 15;

// Removes the temporary files of rewrites of FileName (and nothing else) that are stale: the
// process named in the name no longer runs, or the file has not been modified for
// StaleTemporaryFileMinutes. Names without a process ID ("a.ini.tmp-XXXXXX", from earlier
// versions) go by age alone. Never fails: what cannot be removed stays.
void RemoveStaleTemporaryFiles(const std::string& FileName);

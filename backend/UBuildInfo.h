#pragma once
// What the build recorded about itself: the program's version and the source commit it was
// built from (read from git when the build was configured; "unknown" outside a git checkout).

#include <string>

std::string ProgramVersion(); // "git describe" of the source, else the project's version
std::string SourceCommit();   // the full commit hash, with "-dirty" for uncommitted changes

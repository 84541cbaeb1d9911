#pragma once
// Reading a file from outside in a child process of its own. The HDF5 library trusts the
// metadata of the files it opens more than it should: a damaged or hostile file can make it
// write past its buffers or allocate what the file claims. The reader therefore runs in a forked
// child, which sends back what it read, or the error it met, or nothing when it died: a fault
// of the library ends the child, never the program, and is reported with the file and the last
// object the child had started to read.

#include "backend/UResultFile.h"

#include <functional>
#include <string>

// Called by the reader before it reads each object, with its path inside the file.
using TReadProgress = std::function<void(const std::string& Object)>;
using TResultReader = std::function<TResultFile(const TReadProgress& Progress)>;

// Runs Reader in a child process and returns what it read; its EVesquinError comes back as
// one, and a child that dies or allocates more than the machine has fails with an
// EVesquinError naming FileName and the object being read.
TResultFile ReadIsolated(const std::string& FileName, const TResultReader& Reader);

// The wire form of a result file between the child and the program (tested on its own).
std::string SerializeResultFile(const TResultFile& File);
TResultFile DeserializeResultFile(const std::string& Data);

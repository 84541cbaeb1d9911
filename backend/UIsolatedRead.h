#pragma once
// Reading a file from outside in a child process of its own. The HDF5 library trusts the
// metadata of the files it opens more than it should: a damaged or hostile file can make it
// write past its buffers or allocate what the file claims. The reader therefore runs in a forked
// child, which sends back what it read, or the error it met, or nothing when it died: a fault
// of the library ends the child, never the program, and is reported with the file and the last
// object the child had started to read.

#include "backend/UResultFile.h"

#include <cstdint>
#include <functional>
#include <string>

// Called by the reader before it reads each object, with its path inside the file.
using TReadProgress = std::function<void(const std::string& Object)>;

// A count array the child checked but left in the file, where it lies plainly (one contiguous
// run of little-endian unsigned 64-bit integers), for the program to take itself: the bulk of
// the data then crosses no pipe. Array 0 is the TOF of the definition, 1 and 2 its images.
struct TArrayLocation {
    uint64_t Entry = 0;
    uint64_t Definition = 0;
    uint64_t Array = 0;
    uint64_t Offset = 0;
    uint64_t Count = 0;
};
struct TIsolatedResult {
    TResultFile File;
    std::vector<TArrayLocation> Arrays;
};
using TResultReader = std::function<TIsolatedResult(const TReadProgress& Progress)>;
// Copies Bytes bytes at Offset of the file into Target; fails with an EVesquinError.
using TByteSource = std::function<void(void* Target, uint64_t Offset, uint64_t Bytes)>;

// Runs Reader in a child process and returns what it read, the arrays it left in the file
// taken from Source; its EVesquinError comes back as one, and a child that dies or allocates
// more than the machine has fails with an EVesquinError naming FileName and the object being
// read.
TResultFile ReadIsolated(const std::string& FileName, const TResultReader& Reader,
                         const TByteSource& Source = {});

// The wire form of a result file between the child and the program.
std::string SerializeResultFile(const TIsolatedResult& Result);
TIsolatedResult DeserializeResultFile(const std::string& Data);

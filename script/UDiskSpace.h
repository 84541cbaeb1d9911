#pragma once
// The free space check before a measuring script runs.

#include <cstdint>
#include <string>

struct TDiskSpace {
    int64_t TotalGB = 0; // whole gigabytes (2^30 bytes), truncated
    int64_t FreeGB = 0;
};

// Size and free space of the file system that holds Folder; zeros when it cannot be read.
TDiskSpace QueryDiskSpace(const std::string& Folder);

// "Only F GB of T GB is free on drive!" when less than 4 GB or less than a tenth is free,
// else "".
std::string DiskSpaceWarning(const TDiskSpace& Space);

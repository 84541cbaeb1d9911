/*
 * Asks the file system for its size and turns the whole gigabytes into a warning text; the zeros
 * of a failed query count as low space, so they warn as well.
 */
#include "script/UDiskSpace.h"

#include "core/UNumberText.h"

#include <sys/statvfs.h>

TDiskSpace QueryDiskSpace(const std::string& Folder) {
    struct statvfs info;
    if (Folder.empty() || statvfs(Folder.c_str(), &info) != 0) return {};
    constexpr uint64_t GB = 1073741824;
    // The block counts are in f_frsize units; f_bsize steps in when that is zero.
    const uint64_t unit = info.f_frsize ? info.f_frsize : info.f_bsize;
    return {static_cast<int64_t>(uint64_t{info.f_blocks} * unit / GB),
            static_cast<int64_t>(uint64_t{info.f_bavail} * unit / GB)};
}

std::string DiskSpaceWarning(const TDiskSpace& Space) {
    // With 1000 GB in total, 99 free warns and 100 does not.
    const bool low = Space.FreeGB < 4 ||
                     static_cast<double>(Space.FreeGB) < 0.1 * static_cast<double>(Space.TotalGB);
    if (!low) return {};
    return "Only " + IntToStr(Space.FreeGB) + " GB of " + IntToStr(Space.TotalGB) +
           " GB is free on drive!";
}

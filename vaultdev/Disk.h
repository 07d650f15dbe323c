// TDisk: one disk of the record-disk list.
#pragma once

#include <cstdint>
#include <filesystem>

namespace vaultdev {

struct TDisk {
    std::filesystem::path FullName;   // the directory the drive letter stands for
    bool System = false;              // the disk of the root filesystem
    std::uint32_t Priority = 0;       // 0 fixed, 1 the system disk, 2 anything not fixed
    char DriveChar = 0;
};

} // namespace vaultdev

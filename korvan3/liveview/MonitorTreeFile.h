// The monitor tree file "mTree.o": the monitors known to the station with
// their state, and under each its saved layouts with their data. Little-endian;
// texts are String[20] in the station's code page (21 bytes); undefined bytes
// are written as zero and ignored on reading.
//
//   header, 26 bytes        0 signature String[20]: 15, "K3 monitor tree"
//                           21 undefined  22 version u16 = 2  24 monitor count u16
//   per monitor, 48 bytes   0 Name (21)  21 SLabel (21)  42 Expanded  43 FEnabled
//                           44 undefined (2)  46 layout count u16
//   per layout, 72 bytes    0 Enabled  1 Name (21)  22 SLabel (21)  43 undefined (21)
//                           64 data size N, s64   then N bytes of layout data
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace k3 {

inline constexpr std::size_t kMonitorTreeHeaderSize = 26;
inline constexpr std::size_t kMonitorRecordSize = 48;
inline constexpr std::size_t kLayoutRecordSize = 72;
inline constexpr std::uint16_t kMonitorTreeVersion = 2;
inline constexpr char kMonitorTreeSignature[] = "K3 monitor tree";
inline constexpr char kMonitorTreeFileName[] = "mTree.o";

struct TLayoutFileRecord {
    bool Enabled = true;
    std::string Name;
    std::string SLabel;
    std::vector<std::uint8_t> Data;
    bool operator==(const TLayoutFileRecord&) const = default;
};

struct TMonitorFileRecord {
    std::string Name;
    std::string SLabel;
    bool Expanded = false;
    bool FEnabled = false;
    std::vector<TLayoutFileRecord> layouts;
    bool operator==(const TMonitorFileRecord&) const = default;
};

std::vector<std::uint8_t> encodeMonitorTreeFile(const std::vector<TMonitorFileRecord>& monitors);

// What a file holds. A foreign file (signature or version) gives nothing.
// Otherwise reading stops at the first record the bytes do not hold in full,
// or at a layout whose stated size is negative or runs past the end of the
// file; the monitors and layouts read before it are kept (a monitor whose
// layouts broke off keeps the layouts read so far) and `complete` is false.
struct TDecodedMonitorTree {
    bool foreign = false;
    bool complete = false;
    std::vector<TMonitorFileRecord> monitors;
};
TDecodedMonitorTree decodeMonitorTreeFile(std::span<const std::uint8_t> bytes);

} // namespace k3

// The data of one saved layout: which arrangement a monitor's multi-screen
// takes and which camera goes into which cell. It is stored inside the
// monitor tree file (one block per layout) and built by the layout dialog or
// by capturing the live main multi-screen. Little-endian; texts are
// String[20] in the station's code page (21 bytes); undefined bytes are
// written as zero and ignored on reading.
//
//   header, 26 bytes        0 name (21)  21 monitor number (1)  22 cell request (1)
//                           23 undefined (1)  24 source count S, u16
//   per source, 32 bytes    0 source name (21)  21 undefined (3)  24 camera count C, s32
//                           28 board type (1)  29 undefined (3)
//   per camera, 48 bytes    0 camera name (21)  21 server name (21)  42 camera type (1)
//                           43 undefined (1)  44 cell index, s32
//
// The cell request is what SetCount of the multi-screen takes: the cell count
// of a square grid, or 64 + the mosaic type.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace k3 {

class TCamTree;
class TK3MultiScreen;

inline constexpr std::size_t kLayoutHeaderSize = 26;
inline constexpr std::size_t kLayoutSourceSize = 32;
inline constexpr std::size_t kLayoutCameraSize = 48;
inline constexpr std::size_t kLayoutTextCapacity = 20;

struct TLayoutCameraRecord {
    std::string Name;
    std::string ServerName;
    std::uint8_t CType = 0;
    std::int32_t cell = 0;
    bool operator==(const TLayoutCameraRecord&) const = default;
};

struct TLayoutSourceRecord {
    std::string Name;
    std::uint8_t BoardType = 0;
    std::vector<TLayoutCameraRecord> cameras;
    bool operator==(const TLayoutSourceRecord&) const = default;
};

struct TLayoutDataRecord {
    std::string name;
    std::uint8_t monitor = 0;
    std::uint8_t cellRequest = 1;
    std::vector<TLayoutSourceRecord> sources;
    bool operator==(const TLayoutDataRecord&) const = default;
};

std::vector<std::uint8_t> encodeLayoutData(const TLayoutDataRecord& r);

// What a layout's data holds. Reading stops at the first record that the
// bytes do not hold in full (or whose camera count is negative or beyond the
// bytes): what was read before stays, and `complete` is false. Nothing at all
// when even the header is missing.
struct TDecodedLayoutData {
    TLayoutDataRecord record;
    bool complete = true;
};
std::optional<TDecodedLayoutData> decodeLayoutData(std::span<const std::uint8_t> bytes);

// The cell request of a multi-screen: 64 + type for a mosaic, else its count.
std::uint8_t cellRequestOf(const TK3MultiScreen& ms);

// A layout of what the multi-screen shows now: every source of the camera
// tree, in tree order, with the cameras it shows in that multi-screen, each
// with the index of its cell. Monitor number 0.
TLayoutDataRecord captureLayout(const TCamTree& tree, const TK3MultiScreen& ms, const std::string& name);

} // namespace k3

// The per-camera, per-day index "Video.idx": one slot per second of the day in
// three arrays (type byte, 16-bit duration, 24-bit extension-block pointer),
// followed by 256-byte extension blocks. Layout constants, the header image a
// writer creates, the header check, and the slot-table reader.
//
// Readers never lock: they rely on the writer's order (the type byte last) and
// re-read a pointer whose top byte is 0xFF. They open read-only, so a damaged
// index is never modified by reading it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "Vaultdev.h"

namespace vaultdev {

namespace idx {
constexpr std::uint32_t kSignature = 0x12B71585;
constexpr std::uint16_t kSignatureHigh = 0x12B7;
constexpr std::uint32_t kDescriptionOffset = 28;
constexpr char kMagic[] = "KVI_0.00";
constexpr char kDescription[] = "Korvan video info file v.m = 0.0";
constexpr std::uint32_t kSlots = 86400;
constexpr std::uint32_t kTypeArray = 0;                    // relative to D
constexpr std::uint32_t kDurationArray = kSlots;           // 86400
constexpr std::uint32_t kPointerArray = kSlots * 3;        // 259200
constexpr std::uint32_t kArraysSize = kSlots * 6;          // 518400
constexpr std::uint32_t kBlockSize = 256;
// The writer's data offset: description offset + description length + 4, rounded to 4.
constexpr std::uint32_t kWriterDataOffset = (kDescriptionOffset + 32 + 4 + 3) / 4 * 4;
constexpr std::uint32_t kInitialSize(std::uint32_t d) { return (d + kArraysSize + kBlockSize - 1) / kBlockSize * kBlockSize; }
constexpr std::uint16_t kOpen = 0xFFFE;
constexpr std::uint16_t kLong = 0xFFFF;
constexpr std::uint32_t kMarkOpen = 0;
constexpr std::uint32_t kMarkClosed = 5;
constexpr std::uint32_t kPointerBusy = 0xFF0000;     // a pointer with top byte 0xFF is not (yet) valid
constexpr std::uint64_t kMaxFileSize = 0xFF000000;   // no block may start here or beyond
constexpr const char* kFileName = "Video.idx";
static_assert(kWriterDataOffset == 64);
static_assert(kInitialSize(64) == 518656);
static_assert(sizeof(kDescription) - 1 == 32);
static_assert(sizeof(TRecordItem) == 8);
} // namespace idx

// The zero-filled image of a new index (header with D = 64 and the arrays).
std::vector<std::uint8_t> makeIndexImage();

// Checks the 24-byte header: "KVI_" and 0x12B7 at offset 10. Returns D.
std::optional<std::uint32_t> checkIndexHeader(const std::uint8_t* header24);

inline std::uint32_t makeRecTimeAndChar(std::uint8_t type, std::uint32_t second) {
    return (static_cast<std::uint32_t>(type) << 24) | (second & 0xFFFFFF);
}
inline std::uint32_t makeDuration(std::uint32_t seconds, char driveLetter) {
    return (static_cast<std::uint32_t>(static_cast<std::uint8_t>(driveLetter)) << 24) | (seconds & 0xFFFFFF);
}

// Appends one item per listed slot (type non-zero, not open) of the index at
// `file`, in second order, until `out` holds maxCount items. A missing,
// unreadable or damaged index adds nothing. Returns the number appended.
// `pointerRetryMs` is the pause between re-reads of a busy pointer.
std::size_t readSlotTable(const std::filesystem::path& file, char driveLetter, std::vector<TRecordItem>& out,
                          std::size_t maxCount, int pointerRetryMs = 20);

// Same, writing straight into a caller's array of `room` items.
std::size_t readSlotTable(const std::filesystem::path& file, char driveLetter, TRecordItem* out, std::size_t room,
                          int pointerRetryMs = 20);

} // namespace vaultdev

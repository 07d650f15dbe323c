// The per-monitor multi-screen file "ms_%d.o": 30 little-endian bytes holding
// the arrangement type and the cell count of one multi-screen.
//
//   0   1  format version, always 1
//   1  21  signature, String[20]: length 14, "K3Multi Screen" (bytes 16-21 unused)
//  22   4  ScreenType, signed 32-bit
//  26   4  FCount, signed 32-bit
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace k3 {

inline constexpr std::size_t kMultiScreenFileSize = 30;
inline constexpr std::size_t kMultiScreenHeaderSize = 22;
inline constexpr std::uint8_t kMultiScreenFileVersion = 1;
inline constexpr char kMultiScreenSignature[] = "K3Multi Screen";

struct TMultiScreenRecord {
    std::int32_t ScreenType = 0;
    std::int32_t FCount = 1;
    bool operator==(const TMultiScreenRecord&) const = default;
};

// folder + "ms_<screenNum>.o".
std::filesystem::path multiScreenFilePath(const std::filesystem::path& folder, std::int32_t screenNum);

std::array<std::uint8_t, kMultiScreenFileSize> encodeMultiScreenFile(const TMultiScreenRecord& r);
// Nothing for a short file or a wrong version or signature.
std::optional<TMultiScreenRecord> decodeMultiScreenFile(std::span<const std::uint8_t> bytes);

// Replaces the file atomically; false when it could not be written.
bool writeMultiScreenFile(const std::filesystem::path& file, const TMultiScreenRecord& r);
// Nothing when the file is missing, short or foreign.
std::optional<TMultiScreenRecord> readMultiScreenFile(const std::filesystem::path& file);

// The SetCount value that restores a record: 64 + type for a mosaic, else the
// count. Computed wide so that a damaged record cannot overflow.
std::int64_t multiScreenCountValue(const TMultiScreenRecord& r);

} // namespace k3

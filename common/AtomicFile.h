// Station files are replaced atomically: written to a temporary file in the
// same folder, flushed to disk, then renamed over the old one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace k3 {

enum class FileMode { Normal /*0644*/, Private /*0600, for credentials and station settings*/ };

bool writeFileAtomically(const std::filesystem::path& file, std::span<const std::uint8_t> bytes,
                         FileMode mode = FileMode::Private);
bool writeFileAtomically(const std::filesystem::path& file, std::string_view text,
                         FileMode mode = FileMode::Private);

// The whole file, or nullopt when it cannot be opened. `maxBytes` bounds what
// is read from a damaged or foreign file.
std::optional<std::vector<std::uint8_t>> readWholeFile(const std::filesystem::path& file,
                                                       std::size_t maxBytes = 64u << 20);

} // namespace k3

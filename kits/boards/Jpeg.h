// Snapshots of the simulated boards as JPEG, through libavcodec's encoder.
#pragma once

#include <cstdint>
#include <vector>

namespace k3::boards {

// i420: width x height I420; quality 1..100. False when encoding fails.
bool encodeJpeg(const std::vector<std::uint8_t>& i420, int width, int height, int quality,
                std::vector<std::uint8_t>& out);

} // namespace k3::boards

// The motion data packets of the simulated boards (type 0x10) and their
// analysis. A packet holds, per 16 x 16 block of the input picture, the mean
// absolute luma difference to the previous picture:
//   0 "K3MD", 4 u16 columns, 6 u16 rows, 8 u32 picture number, 12 bytes
//   (one per block, row by row, 0..255).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "BoardTypes.h"

namespace k3::boards {

constexpr int kMotionBlock = 16;
constexpr std::size_t kMotionHeaderSize = 12;

// Builds the packet for two luma planes of the same size into out (reused).
void buildMotionPacket(std::vector<std::uint8_t>& out, const std::uint8_t* current, const std::uint8_t* previous,
                       int stride, int width, int height, std::uint32_t pictureNumber);

// Moving blocks (difference above 4 * precision) whose centre lies in one of
// the rectangles; -1 for a malformed packet.
int countMovingBlocks(std::span<const std::uint8_t> packet, int precision, std::span<const DS_RECT> rects);

} // namespace k3::boards

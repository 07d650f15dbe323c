// Frame-difference motion data of the simulated boards (MotionData.h).
#include "MotionData.h"

#include <cstdlib>
#include <cstring>

#include "common/LittleEndian.h"

namespace k3::boards {

// The block counts truncate, so edge pixels outside whole blocks are ignored: a 360-wide picture
// gives 22 columns and leaves its rightmost 8 pixels out. Both planes must hold rows * 16 lines
// spaced stride bytes apart.
void buildMotionPacket(std::vector<std::uint8_t>& out, const std::uint8_t* current, const std::uint8_t* previous,
                       int stride, int width, int height, std::uint32_t pictureNumber) {
    const int cols = width / kMotionBlock, rows = height / kMotionBlock;
    // out keeps its capacity across calls, so pictures of the same size reallocate nothing.
    out.resize(kMotionHeaderSize + static_cast<std::size_t>(cols) * rows);
    std::memcpy(out.data(), "K3MD", 4);
    storeLE<std::uint16_t>(out.data() + 4, static_cast<std::uint16_t>(cols));
    storeLE<std::uint16_t>(out.data() + 6, static_cast<std::uint16_t>(rows));
    storeLE<std::uint32_t>(out.data() + 8, pictureNumber);
    std::uint8_t* cell = out.data() + kMotionHeaderSize;
    for (int by = 0; by < rows; ++by) {
        for (int bx = 0; bx < cols; ++bx) {
            // A sum of 256 absolute differences is at most 65280, so dividing by 256 always fits
            // in a byte.
            unsigned sum = 0;
            for (int y = 0; y < kMotionBlock; ++y) {
                // Rows lie stride bytes apart, so any padding past width is skipped.
                const std::ptrdiff_t off = static_cast<std::ptrdiff_t>(by * kMotionBlock + y) * stride + bx * kMotionBlock;
                for (int x = 0; x < kMotionBlock; ++x) sum += std::abs(int(current[off + x]) - int(previous[off + x]));
            }
            *cell++ = static_cast<std::uint8_t>(sum / (kMotionBlock * kMotionBlock));
        }
    }
}

int countMovingBlocks(std::span<const std::uint8_t> packet, int precision, std::span<const DS_RECT> rects) {
    if (packet.size() < kMotionHeaderSize || std::memcmp(packet.data(), "K3MD", 4) != 0) return -1;
    const int cols = loadLE<std::uint16_t>(packet.data() + 4), rows = loadLE<std::uint16_t>(packet.data() + 6);
    // The declared grid must fit in the packet before any cell is read.
    if (packet.size() < kMotionHeaderSize + static_cast<std::size_t>(cols) * rows) return -1;
    const int level = 4 * precision;
    int moving = 0;
    const std::uint8_t* cell = packet.data() + kMotionHeaderSize;
    for (int by = 0; by < rows; ++by) {
        for (int bx = 0; bx < cols; ++bx, ++cell) {
            // Threshold example: precision 2 gives level 8, so only cells of 9 or more count.
            if (*cell <= level) continue;
            // The test uses the block centre, and rectangle edges are inclusive. Block (2, 1) has
            // its centre at (40, 24). The break counts a block once even when rectangles overlap;
            // no rectangles gives 0.
            const int cx = bx * kMotionBlock + kMotionBlock / 2, cy = by * kMotionBlock + kMotionBlock / 2;
            for (const DS_RECT& r : rects) {
                if (cx >= r.left && cx <= r.right && cy >= r.top && cy <= r.bottom) {
                    ++moving;
                    break;
                }
            }
        }
    }
    return moving;
}

} // namespace k3::boards

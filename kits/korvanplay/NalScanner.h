// Streams the NAL units of an Annex B file, reading it in large blocks. Only
// the first bytes of each unit are handed out (enough for a NAL header, a
// slice's first_mb_in_slice, a whole timing SEI or an SPS), so a file of any
// size is walked with one fixed buffer and without touching the slice data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace k3::play {

// Units up to this size are handed out whole (trailing zero bytes removed).
constexpr std::size_t kNalHeadBytes = 256;
constexpr std::size_t kDefaultBlockBytes = 4u << 20;

struct NalUnit {
    std::uint64_t startCodeOffset = 0;   // first byte of the start code
    std::uint64_t payloadOffset = 0;     // the NAL header byte
    std::uint64_t size = 0;              // header included, start code excluded
    std::span<const std::uint8_t> head;  // first min(size, kNalHeadBytes) bytes
    bool endsAtEof = false;              // may be cut short (file still being written)
};

// Calls onNal for every non-empty NAL unit of the open file descriptor `fd`,
// from its current position to end of file; `firstOffset` is that position,
// so that the offsets handed out are file offsets. Returns false on a read error.
bool scanNalUnits(int fd, const std::function<void(const NalUnit&)>& onNal,
                  std::size_t blockBytes = kDefaultBlockBytes, std::uint64_t firstOffset = 0);

} // namespace k3::play

// The few fields of an H.264 sequence parameter set that measuring and
// replaying a record file need: is it a plausible SPS at all, picture size,
// and the frame rate from the VUI timing info.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace k3::play {

struct SpsInfo {
    int profileIdc = 0;
    int width = 0;    // after cropping
    int height = 0;
    bool frameMbsOnly = true;
    double frameRate = 0;   // 0 when the VUI gives no usable timing
};

// `nal` is the whole SPS NAL unit (header byte first, emulation prevention
// still in place). nullopt when it is not a well-formed SPS.
std::optional<SpsInfo> parseSps(std::span<const std::uint8_t> nal);

} // namespace k3::play

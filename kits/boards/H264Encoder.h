// One H.264 stream of a simulated channel: libx264 through libavcodec,
// ultrafast/zerolatency, a key frame every 2 s, SPS/PPS before every key
// frame. Each packet comes out as the board delivers it: a timing SEI, then
// the access unit. Buffers are reused: no allocation per packet once the
// largest packet has been seen.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "zplay/FFmpegPtr.h"

namespace k3::boards {

class H264Encoder {
public:
    // False when the encoder cannot be opened (no libx264).
    bool open(int width, int height, int frameRate);
    void close();
    bool isOpen() const { return codec_ != nullptr; }
    int width() const { return width_; }
    int height() const { return height_; }
    int frameRate() const { return frameRate_; }

    // The encoder's input picture, to draw or scale into before encode().
    AVFrame* input() { return frame_.get(); }
    // Encodes input(); the packet is valid until the next call, empty when
    // the encoder produced none. key tells whether it is a key frame.
    std::span<const std::uint8_t> encode(bool forceKey, std::int64_t wallClockMs, bool& key);

private:
    zplay::CodecPtr codec_;
    zplay::FramePtr frame_;
    zplay::PacketPtr packet_;
    std::vector<std::uint8_t> out_;
    std::int64_t pts_ = 0;
    int width_ = 0, height_ = 0, frameRate_ = 0;
};

} // namespace k3::boards

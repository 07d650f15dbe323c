// One H.264 stream of a simulated channel: libx264 through libavcodec,
// ultrafast/zerolatency, a key frame every 2 s, SPS/PPS before every key
// frame. Each packet comes out as the board delivers it: a timing SEI, the
// unit-number SEI, then the access unit. Units are numbered 0, 1, 2 ... for
// the life of the encoder object (reopening does not start over), so a unit
// that goes missing anywhere between here and a record file shows as a
// missing number; a picture the channel never encoded (it fell behind) has
// none. Buffers are reused: no allocation per packet once the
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
    // the encoder produced none (no number is used up then). key tells
    // whether it is a key frame.
    std::span<const std::uint8_t> encode(bool forceKey, std::int64_t wallClockMs, bool& key);

private:
    zplay::CodecPtr codec_;
    zplay::FramePtr frame_;
    zplay::PacketPtr packet_;
    std::vector<std::uint8_t> out_;
    std::int64_t pts_ = 0;
    std::int64_t nextNumber_ = 0;   // the number of the next unit handed out
    int width_ = 0, height_ = 0, frameRate_ = 0;
};

} // namespace k3::boards

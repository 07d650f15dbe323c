// What the library does with a decoded picture: pack it as I420 for the
// picture callback, scale it into a video surface as RGB32, and write it as
// a JPEG file. The converter keeps its scaler contexts and buffers between
// pictures, so a steady stream allocates nothing here.
#pragma once

#include "FFmpegPtr.h"

#include <cstdint>
#include <string>
#include <vector>

namespace k3::zplay {

class PictureConverter {
public:
    // Tightly packed Y, U, V planes ((w+1)/2 x (h+1)/2 chroma); false when
    // the picture cannot be converted. The buffer is the converter's.
    bool toI420(const AVFrame& frame, const std::vector<std::uint8_t>*& out);

    // Scales into an RGB32 (B,G,R,X) picture of width x height at dst.
    bool toRgb32(const AVFrame& frame, std::uint8_t* dst, int stride, int width, int height);

private:
    ScalePtr i420Scaler_;
    ScalePtr rgbScaler_;
    std::vector<std::uint8_t> i420_;
};

// Writes the picture as a JPEG file (quality 85); false on any failure.
bool writeJpeg(const AVFrame& frame, const std::string& path);

} // namespace k3::zplay

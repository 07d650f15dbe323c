// YUV 4:2:0 <-> RGB with the library's own coefficients: video-range BT.601
// through 16.16 fixed-point tables one way, full-range integer arithmetic the
// other way. R, G, B byte order on the RGB side.
#pragma once

#include <opencv2/core.hpp>

#include <cstddef>
#include <cstdint>

namespace k3::scene {

struct YuvTables {
    std::int32_t y[256];    // (s - 16) * 1.16438 in 16.16
    std::int32_t vr[256];   // (s - 128) * 1.59603
    std::int32_t ub[256];   // (s - 128) * 2.01723
    std::int32_t ug[256];   // (s - 128) * 0.39176
    std::int32_t vg[256];   // (s - 128) * 0.81297
    std::uint8_t clamp[1024];   // index + 384 for -384 .. 639: 0 below 0, 255 above 255
};

// Built on first use, whatever call comes first; read-only afterwards.
const YuvTables& yuvTables();

// Whether a YUV 4:2:0 frame of this size is accepted (even sides).
bool validYuvSize(int width, int height);
inline std::size_t yuvBytes(int width, int height) {
    return static_cast<std::size_t>(width) * height + 2 * static_cast<std::size_t>(width / 2) * (height / 2);
}

// yuv -> rgb (CV_8UC3 of width x height, any row step).
void yuvToRgb(const std::uint8_t* yuv, int width, int height, cv::Mat& rgb);
// rgb (CV_8UC3, even sides) -> yuv.
void rgbToYuv(const cv::Mat& rgb, std::uint8_t* yuv);

} // namespace k3::scene

// Caller-owned 8-bit frames as the library's exports receive them: rows of
// width × bytes-per-pixel rounded up to a multiple of 4, wrapped as cv::Mat
// views without copying, and the size limits every export checks first.
#pragma once

#include <opencv2/core.hpp>

#include <cstddef>
#include <cstdint>

namespace k3::scene {

// Largest width or height an export accepts: well past any camera picture,
// and small enough that no size product of ours can overflow.
constexpr int kMaxSide = 16384;

inline bool validSize(int width, int height) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide;
}

inline std::size_t rowStride(int width, int bytesPerPixel) {
    return (static_cast<std::size_t>(width) * static_cast<std::size_t>(bytesPerPixel) + 3) & ~std::size_t{3};
}

inline std::size_t frameBytes(int width, int height, int bytesPerPixel) {
    return rowStride(width, bytesPerPixel) * static_cast<std::size_t>(height);
}

// A view of a caller's frame; the caller keeps the buffer alive while it is used.
inline cv::Mat wrapFrame(const std::uint8_t* data, int width, int height, int bytesPerPixel) {
    return cv::Mat(height, width, CV_8UC(bytesPerPixel), const_cast<std::uint8_t*>(data),
                   rowStride(width, bytesPerPixel));
}

// A view of a picture stored without row padding (width bytes a row).
inline cv::Mat wrapPacked(const std::uint8_t* data, int width, int height) {
    return cv::Mat(height, width, CV_8UC1, const_cast<std::uint8_t*>(data), static_cast<std::size_t>(width));
}

// Runs an export's body so that nothing is thrown across the C boundary:
// an exception (an allocation that failed, an OpenCV assertion) yields `failed`.
template <class R, class F>
R guarded(R failed, F&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return failed;
    }
}

template <class F>
void guardedVoid(F&& body) noexcept {
    try {
        body();
    } catch (...) {
    }
}

} // namespace k3::scene

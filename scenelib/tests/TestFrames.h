// Frames as an add-on hands them to the library: caller-owned buffers with
// rows padded to 4 bytes, allocated to their exact size so that a sanitizer
// sees any access past them.
#pragma once

#include <opencv2/core.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace k3::scene::testing {

inline std::size_t paddedRow(int width, int channels) {
    return (static_cast<std::size_t>(width) * channels + 3) & ~std::size_t{3};
}

class TestFrame {
public:
    TestFrame(int width, int height, int channels, std::uint8_t fill = 0)
        : width_(width), height_(height), channels_(channels),
          bytes_(paddedRow(width, channels) * static_cast<std::size_t>(height), fill) {}

    // A copy of an 8-bit picture with the library's row padding.
    static TestFrame of(const cv::Mat& picture) {
        TestFrame f(picture.cols, picture.rows, picture.channels());
        picture.copyTo(f.mat());
        return f;
    }

    cv::Mat mat() { return cv::Mat(height_, width_, CV_8UC(channels_), bytes_.data(), paddedRow(width_, channels_)); }
    std::uint8_t* data() { return bytes_.data(); }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    int width_, height_, channels_;
    std::vector<std::uint8_t> bytes_;
};

// Noise with a fixed seed: the same picture on every run.
inline cv::Mat noisePicture(int width, int height, int type, int seed, int lo = 0, int hi = 256) {
    cv::Mat m(height, width, type);
    cv::RNG rng(static_cast<std::uint64_t>(seed));
    rng.fill(m, cv::RNG::UNIFORM, lo, hi);
    return m;
}

} // namespace k3::scene::testing

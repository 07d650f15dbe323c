// YUV 4:2:0 <-> RGB with the library's coefficients, against the formulas
// and, where the transform is the same, against OpenCV.
#include "scenelib.h"

#include "TestFrames.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <vector>

using k3::scene::testing::TestFrame;
using k3::scene::testing::noisePicture;

namespace {

// Video-range YUV: luma 16..235, chroma 16..240.
std::vector<std::uint8_t> randomYuv(int w, int h, int seed) {
    // The chroma picture is w by h/2, which holds both quarter-size planes back to back, U then V,
    // each (w/2)*(h/2) bytes, so the whole buffer comes to w*h*3/2 bytes.
    const cv::Mat luma = noisePicture(w, h, CV_8U, seed, 16, 236);
    const cv::Mat chroma = noisePicture(w, h / 2, CV_8U, seed + 1, 16, 241);
    // datastart..dataend spans the Mat's bytes in order, so the luma rows come first and the
    // chroma bytes are appended right after them.
    std::vector<std::uint8_t> yuv(luma.datastart, luma.dataend);
    yuv.insert(yuv.end(), chroma.datastart, chroma.dataend);
    return yuv;
}

// The 16.16 table formula for one pixel, rounded at the shift.
cv::Vec3b referenceRgb(int y, int u, int v) {
    // The shift comes before the clamp, so any negative channel sum gives 0 and any sum at or
    // above 256 << 16 gives 255.
    const auto clamp = [](int x) { return static_cast<std::uint8_t>(std::clamp(x >> 16, 0, 255)); };
    // The luma term and the rounding half are shared by all three channels. Red adds a V term,
    // blue adds a U term, and green subtracts both.
    const int l = -0x12A150 + y * 0x12A15 + 0x8000;
    return {clamp(l + (-0xCC4A80 + v * 0x19895)), clamp(l - (-0x680F80 + v * 0xD01F) - (-0x322580 + u * 0x644B)),
            clamp(l + (-0x1023480 + u * 0x20469))};
}

} // namespace

TEST(ColourConversion, YuvToRgbFollowsTheTablesAndMatchesOpenCV) {
    // Black and white at the ends of video range; called before yuv_init_tbl.
    for (const auto& [luma, rgb] : {std::pair{16, 0}, {235, 255}}) {
        // A 4x4 frame needs 16 luma bytes plus 4 U and 4 V bytes. All of them start at the neutral
        // chroma value 128, and then the luma is overwritten.
        std::vector<std::uint8_t> yuv(4 * 4 * 3 / 2, 128);
        std::fill_n(yuv.begin(), 16, static_cast<std::uint8_t>(luma));
        // The last argument fills the frame, so any byte the conversion does not write stays 9.
        TestFrame out(4, 4, 3, 9);
        yuv2rgb420(yuv.data(), out.data(), 4, 4);
        // reshape(1) turns each pixel into three single-channel columns, so countNonZero catches a
        // mismatch in any channel.
        EXPECT_EQ(cv::countNonZero(out.mat().reshape(1) != rgb), 0) << luma;
    }
    yuv_init_tbl();
    const int w = 70, h = 46;   // rows of 210 bytes padded to 212
    const std::vector<std::uint8_t> yuv = randomYuv(w, h, 4);
    TestFrame out(w, h, 3, 9);
    yuv2rgb420(yuv.data(), out.data(), w, h);
    // The U plane starts after the w*h luma bytes and V follows one (w/2)*(h/2) plane later; for
    // 70x46 that is offsets 3220 and 4025.
    const std::uint8_t* U = yuv.data() + w * h;
    const std::uint8_t* V = U + (w / 2) * (h / 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Each 2x2 luma block shares one chroma sample: for x=5, y=3, c = 1*35 + 2 = 37.
            const int c = (y / 2) * (w / 2) + x / 2;
            ASSERT_EQ(out.mat().at<cv::Vec3b>(y, x), referenceRgb(yuv[y * w + x], U[c], V[c])) << x << "," << y;
        }
    // Byte 210 is the first byte after the 70 RGB pixels of row 0.
    EXPECT_EQ(out.bytes()[210], 9) << "row padding untouched";
    cv::Mat opencv;
    // OpenCV takes I420 as one 8-bit plane of h*3/2 rows by w columns. The const_cast only
    // satisfies the Mat constructor, and cvtColor reads from it.
    cv::cvtColor(cv::Mat(h * 3 / 2, w, CV_8U, const_cast<std::uint8_t*>(yuv.data())), opencv, cv::COLOR_YUV2RGB_I420);
    // Beyond the formula check, the whole frame must stay within one level of OpenCV in every
    // channel.
    EXPECT_LE(cv::norm(out.mat(), opencv, cv::NORM_INF), 1);
}

TEST(ColourConversion, RgbToYuvIsFullRangeWithBlockMeansOfChroma) {
    TestFrame grey(8, 6, 3, 100);
    // The output starts filled with 1, so any byte left unwritten fails one of the two checks
    // below.
    std::vector<std::uint8_t> yuv(8 * 6 * 3 / 2, 1);
    rgb2yuv422(grey.data(), yuv.data(), 8, 6);
    // The 8x6 luma plane is the first 48 bytes. The 24 chroma bytes after it must all be neutral
    // for a grey input.
    EXPECT_TRUE(std::all_of(yuv.begin(), yuv.begin() + 48, [](int v) { return v == 100; }));
    EXPECT_TRUE(std::all_of(yuv.begin() + 48, yuv.end(), [](int v) { return v == 128; }));

    const int w = 34, h = 18;   // rows of 102 bytes padded to 104
    const cv::Mat rgb = noisePicture(w, h, CV_8UC3, 8);
    TestFrame in = TestFrame::of(rgb);
    std::vector<std::uint8_t> out(w * h * 3 / 2);
    rgb2yuv422(in.data(), out.data(), w, h);
    int mismatches = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const cv::Vec3b p = rgb.at<cv::Vec3b>(y, x);
            // The first channel is weighted as red here. The cast truncates, and the one-level
            // tolerance below absorbs the difference between truncating and rounding.
            const double luma = std::clamp(0.2989 * p[0] + 0.5866 * p[1] + 0.1145 * p[2], 0.0, 255.0);
            mismatches += std::abs(out[y * w + x] - static_cast<int>(luma)) > 0;
            ASSERT_LE(std::abs(out[y * w + x] - static_cast<int>(luma)), 1);
            // Chroma is checked once per 2x2 block, at its bottom-right pixel, against the mean of
            // the four pixels' clamped U and V.
            if (x % 2 == 1 && y % 2 == 1) {
                double u = 0, v = 0;
                for (const cv::Point q : {cv::Point(x - 1, y - 1), cv::Point(x, y - 1), cv::Point(x - 1, y), cv::Point(x, y)}) {
                    const cv::Vec3b s = rgb.at<cv::Vec3b>(q);
                    u += std::clamp(0.5 * s[2] - 0.3312 * s[1] - 0.1688 * s[0] + 128, 0.0, 255.0);
                    v += std::clamp(0.5 * s[0] - 0.4184 * s[1] - 0.0816 * s[2] + 128, 0.0, 255.0);
                }
                // For x=5, y=3: c = 17*1 + 2 = 19. U starts at w*h = 612 and V at 612 + 17*9 =
                // 765.
                const int c = (w / 2) * (y / 2) + x / 2;
                ASSERT_LE(std::abs(out[w * h + c] - static_cast<int>(u / 4)), 1);
                ASSERT_LE(std::abs(out[w * h + (w / 2) * (h / 2) + c] - static_cast<int>(v / 4)), 1);
            }
        }
    EXPECT_LE(mismatches, 3) << "off by one only where the formula lands on a whole number";
}

TEST(ColourConversion, ScaleAndOddSizes) {
    const int w = 64, h = 48;
    const std::vector<std::uint8_t> yuv = randomYuv(w, h, 9);
    TestFrame rgb(w, h, 3);
    yuv2rgb420(yuv.data(), rgb.data(), w, h);
    TestFrame scaled(37, 23, 3, 5);
    // yuv_scale must equal, byte for byte, OpenCV's bilinear resize of the library's own RGB
    // conversion.
    yuv_scale(yuv.data(), scaled.data(), w, h, 37, 23);
    cv::Mat expected;
    cv::resize(rgb.mat(), expected, cv::Size(37, 23), 0, 0, cv::INTER_LINEAR);
    EXPECT_EQ(cv::norm(scaled.mat(), expected, cv::NORM_INF), 0);

    // Odd sides have no whole chroma sample for the last row or column: refused.
    TestFrame untouched(63, 47, 3, 5);
    // Each of these calls has an odd width, an odd height or both. The output frames, prefilled
    // with 5, must come back unchanged.
    yuv2rgb420(yuv.data(), untouched.data(), 63, 48);
    yuv2rgb420(yuv.data(), untouched.data(), 64, 47);
    yuv_scale(yuv.data(), untouched.data(), 63, 47, 63, 47);
    // This buffer is sized for the even 64x48 frame, so a call that did write could not run past
    // its end.
    std::vector<std::uint8_t> out(64 * 48 * 3 / 2, 5);
    rgb2yuv422(untouched.data(), out.data(), 63, 47);
    EXPECT_TRUE(std::all_of(untouched.bytes().begin(), untouched.bytes().end(), [](int v) { return v == 5; }));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int v) { return v == 5; }));
}

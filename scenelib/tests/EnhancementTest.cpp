// Denoising, deblurring, the colour filters and frame accumulation, against
// small references of their formulas and clean pictures.
#include "scenelib.h"

#include "TestFrames.h"

#include <gtest/gtest.h>

#include <opencv2/core/types_c.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

using k3::scene::testing::TestFrame;
using k3::scene::testing::noisePicture;

namespace {

// Non-local means as the formula reads: padded by pr zeros, shrinking patches
// at the padded edge, weights exp(-d / h^2) cut at 30, stretched to 0..255.
cv::Mat referenceNlMeans(const cv::Mat& src, int pr, int sr, double h) {
    cv::Mat p;
    // The zero border is pr pixels wide on every side, so the padded picture is (w + 2pr) by (h +
    // 2pr).
    cv::copyMakeBorder(src, p, pr, pr, pr, pr, cv::BORDER_CONSTANT, 0);
    const int W = p.cols, H = p.rows;
    cv::Mat out(H, W, CV_64F);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // The patch radius shrinks near the padded border so that the patch stays inside it:
            // with pr=2 at x=1, r=1, and at a corner r=0.
            const int r = std::min({pr, x, y, W - 1 - x, H - 1 - y});
            double s = 0, t = 0, m = 0;
            // The search window is clipped by r as well, so every candidate patch also fits inside
            // the padded picture.
            for (int v = std::max(y - sr, r); v <= std::min(y + sr, H - 1 - r); ++v)
                for (int u = std::max(x - sr, r); u <= std::min(x + sr, W - 1 - r); ++u) {
                    // The centre pixel is left out of the sums. It is added back afterwards with
                    // the largest weight seen among the other candidates.
                    if (u == x && v == y) continue;
                    double d = 0;
                    for (int j = -r; j <= r; ++j)
                        for (int i = -r; i <= r; ++i) {
                            const double e = p.at<std::uint8_t>(y + j, x + i) - p.at<std::uint8_t>(v + j, u + i);
                            d += e * e;
                        }
                    // d is the mean squared difference per patch pixel; for r=0 it is the squared
                    // difference of the two single pixels.
                    d /= (2 * r + 1) * (2 * r + 1);
                    // Once d/h² reaches 30 the weight is exactly 0 instead of a tiny exponential.
                    const double w = d / (h * h) >= 30 ? 0 : std::exp(-d / (h * h));
                    s += w;
                    t += w * p.at<std::uint8_t>(v, u);
                    m = std::max(m, w);
                }
            const double value = p.at<std::uint8_t>(y, x);
            // When every weight is cut to zero, or there are no candidates, the pixel keeps its
            // own value rather than dividing by almost nothing.
            out.at<double>(y, x) = s + m > 1e-10 ? (m * value + t) / (s + m) : value;
        }
    // The minimum and maximum are taken over the whole padded result, border included. Only the
    // unpadded interior is then stretched and converted, with rounding and saturation.
    double lo, hi;
    cv::minMaxLoc(out, &lo, &hi);
    cv::Mat result;
    out(cv::Rect(pr, pr, src.cols, src.rows)).convertTo(result, CV_8U, 255 / (hi - lo), -lo * 255 / (hi - lo));
    return result;
}

// A clean colour scene: gradients and flat shapes.
cv::Mat cleanScene(int w, int h) {
    cv::Mat m(h, w, CV_8UC3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            m.at<cv::Vec3b>(y, x) = cv::Vec3b(30 + x * 150 / w, 40 + y * 150 / h, 120);
    cv::rectangle(m, cv::Rect(w / 5, h / 4, w / 4, h / 3), cv::Scalar(230, 60, 30), cv::FILLED);
    cv::circle(m, cv::Point(w * 2 / 3, h / 2), h / 5, cv::Scalar(20, 200, 240), cv::FILLED);
    // Black and white in every channel, so that stretching to 0..255 changes nothing.
    cv::rectangle(m, cv::Rect(w - w / 6, h - h / 4, w / 8, h / 6), cv::Scalar::all(0), cv::FILLED);
    cv::rectangle(m, cv::Rect(w / 12, h - h / 4, w / 8, h / 6), cv::Scalar::all(255), cv::FILLED);
    return m;
}

cv::Mat addNoise(const cv::Mat& clean, double sigma, int seed) {
    // The noise is added in float, so negative samples survive until the final conversion
    // saturates the sum to 0..255.
    cv::Mat noise(clean.size(), CV_32FC(clean.channels())), f, out;
    cv::RNG rng(static_cast<std::uint64_t>(seed));
    rng.fill(noise, cv::RNG::NORMAL, 0, sigma);
    clean.convertTo(f, CV_32F);
    f += noise;
    f.convertTo(out, CV_8U);
    return out;
}

// The L2 norm is divided by the square root of the element count across all channels, giving the
// root mean square per channel value.
double rms(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_L2) / std::sqrt(double(a.total() * a.channels())); }

// Shannon entropy in bits, taken from the channel's normalised 256-bin histogram.
double referenceEntropy(const cv::Mat& channel) {
    std::vector<double> hist(256);
    for (int y = 0; y < channel.rows; ++y)
        for (int x = 0; x < channel.cols; ++x) hist[channel.at<std::uint8_t>(y, x)] += 1.0 / channel.total();
    double e = 0;
    for (const double p : hist)
        if (p > 0) e -= p * std::log2(p);
    return e;
}

} // namespace

TEST(NlMeans, FollowsTheFormulaOnSmallPictures) {
    struct Case {
        int w, h, pr, sr;
        float hh;
    };
    // The cases include a single-pixel patch (pr 0) and a patch radius larger than the search
    // radius (pr 3, sr 1).
    for (const Case& c : {Case{23, 17, 1, 3, 12.0f}, Case{19, 13, 2, 2, 20.0f}, Case{16, 11, 0, 2, 8.0f},
                          Case{12, 9, 3, 1, 30.0f}}) {
        cv::Mat src = noisePicture(c.w, c.h, CV_8U, c.w, 40, 200);
        cv::GaussianBlur(src, src, cv::Size(3, 3), 0);
        cv::Mat dst(c.h, c.w, CV_8U, cv::Scalar(0));
        // The IplImage headers share data with the Mats, so gray_nlm2 writes straight into dst.
        IplImage in = cvIplImage(src), out = cvIplImage(dst);
        gray_nlm2(&in, &out, c.pr, c.sr, c.hh);
        const cv::Mat expected = referenceNlMeans(src, c.pr, c.sr, c.hh);
        EXPECT_LE(cv::norm(dst, expected, cv::NORM_INF), 1) << c.w << "x" << c.h << " pr " << c.pr << " sr " << c.sr;
        // Besides the one-level maximum, the mean absolute difference below 0.05 means nearly
        // every pixel must match exactly.
        EXPECT_LT(cv::norm(dst, expected, cv::NORM_L1) / dst.total(), 0.05);
    }
}

TEST(NlMeans, DenoisingBringsThePictureCloserToTheCleanOne) {
    const cv::Mat clean = cleanScene(96, 72), noisy = addNoise(clean, 14, 1);
    TestFrame in = TestFrame::of(noisy), out(96, 72, 3);
    GrayNlm2RGB(in.data(), out.data(), 96, 72, 2, 5, 25.0);
    // Denoising must cut the error against the clean scene by at least 40 percent.
    EXPECT_LT(rms(out.mat(), clean), 0.6 * rms(noisy, clean)) << rms(out.mat(), clean) << " vs " << rms(noisy, clean);

    // The YUV entry runs the same filter between the library's own conversions.
    std::vector<std::uint8_t> yuv(96 * 72 * 3 / 2), filtered(yuv.size(), 3), expected(yuv.size());
    TestFrame rgb(96, 72, 3), denoised(96, 72, 3);
    {
        TestFrame asRgb = TestFrame::of(noisy);
        rgb2yuv422(asRgb.data(), yuv.data(), 96, 72);
    }
    // The expected bytes are built by the chain YUV -> RGB -> GrayNlm2RGB -> YUV, and yuv_nlm2
    // must reproduce them exactly.
    yuv2rgb420(yuv.data(), rgb.data(), 96, 72);
    GrayNlm2RGB(rgb.data(), denoised.data(), 96, 72, 1, 3, 20.0);
    rgb2yuv422(denoised.data(), expected.data(), 96, 72);
    yuv_nlm2(yuv.data(), filtered.data(), 96, 72, 1, 3, 20.0f);
    EXPECT_EQ(filtered, expected);
    std::vector<std::uint8_t> untouched(yuv.size(), 3);
    // A null input or a null output must leave the buffer holding its fill value 3.
    yuv_nlm2(nullptr, untouched.data(), 96, 72, 1, 3, 20.0f);
    yuv_nlm2(yuv.data(), nullptr, 96, 72, 1, 3, 20.0f);
    EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](int v) { return v == 3; }));
}

TEST(NlMeans, ImageHeadersAreCheckedAndTheirRegionHonoured) {
    const cv::Mat src = noisePicture(40, 30, CV_8U, 2);
    // Every destination is filled with 7. colour has three channels and small has 20 rows instead
    // of 30, so neither fits a 40x30 grey input.
    cv::Mat dst(30, 40, CV_8U, cv::Scalar(7)), colour(30, 40, CV_8UC3, cv::Scalar::all(7)), small(20, 40, CV_8U, cv::Scalar(7));
    IplImage in = cvIplImage(src), out = cvIplImage(dst), wrongKind = cvIplImage(colour), wrongSize = cvIplImage(small);
    // Each call breaks one rule: a three-channel output, a different size, a null input, h of
    // zero, a negative patch radius, or an imageSize smaller than its rows. None of them may
    // write.
    gray_nlm2(&in, &wrongKind, 1, 2, 10.0f);
    gray_nlm2(&in, &wrongSize, 1, 2, 10.0f);
    gray_nlm2(nullptr, &out, 1, 2, 10.0f);
    gray_nlm2(&in, &out, 1, 2, 0.0f);
    gray_nlm2(&in, &out, -1, 2, 10.0f);
    IplImage broken = out;
    broken.imageSize = 10;   // smaller than its rows
    gray_nlm2(&in, &broken, 1, 2, 10.0f);
    EXPECT_EQ(cv::countNonZero(dst != 7), 0);
    EXPECT_EQ(cv::countNonZero(colour.reshape(1) != 7), 0);
    EXPECT_EQ(cv::countNonZero(small != 7), 0);
    // A region of interest on both: only that part is read and written.
    IplROI inRoi{0, 5, 4, 20, 16}, outRoi{0, 10, 10, 20, 16};
    in.roi = &inRoi;
    out.roi = &outRoi;
    gray_nlm2(&in, &out, 1, 2, 10.0f);
    EXPECT_LE(cv::norm(dst(cv::Rect(10, 10, 20, 16)), referenceNlMeans(src(cv::Rect(5, 4, 20, 16)), 1, 2, 10.0), cv::NORM_INF), 1);
    // Resetting the output region to 7 and then finding no other value shows that nothing outside
    // the region was written.
    dst(cv::Rect(10, 10, 20, 16)).setTo(7);
    EXPECT_EQ(cv::countNonZero(dst != 7), 0);
}

TEST(Wiener, DeblurringRestoresDetailAndReportsTheEntropy) {
    const int w = 128, h = 96, radius = 3;
    cv::Mat sharp = cleanScene(w, h);
    cv::rectangle(sharp, cv::Rect(70, 10, 3, 60), cv::Scalar(255, 255, 255), cv::FILLED);
    // Blur by the same disc, wrapping round as the deconvolution assumes.
    cv::Mat disc = cv::Mat::zeros(2 * radius + 1, 2 * radius + 1, CV_32F);
    cv::circle(disc, cv::Point(radius, radius), radius, cv::Scalar(1), cv::FILLED);
    disc /= cv::sum(disc)[0];
    cv::Mat wrapped, blurred;
    // Padding by wrapping round before filtering, then cropping back to w by h, turns the blur
    // into a circular convolution.
    cv::copyMakeBorder(sharp, wrapped, radius, radius, radius, radius, cv::BORDER_WRAP);
    cv::filter2D(wrapped, blurred, -1, disc);
    blurred = blurred(cv::Rect(radius, radius, w, h)).clone();
    TestFrame in = TestFrame::of(blurred), out(w, h, 3);
    const double entropy = Wiener2RGB(in.data(), out.data(), w, h, radius, 0.002);
    // A 12-pixel margin is left out, and only the interior is compared with the sharp scene.
    const cv::Rect inner(12, 12, w - 24, h - 24);
    EXPECT_LT(rms(out.mat()(inner), sharp(inner)), 0.8 * rms(blurred(inner), sharp(inner)));
    cv::Mat third;
    // The returned value must be the entropy of the output's channel index 2.
    cv::extractChannel(out.mat(), third, 2);
    EXPECT_NEAR(entropy, referenceEntropy(third), 1e-9);

    TestFrame untouched(w, h, 3, 5);
    // A radius of 0, a negative radius, a radius of 1000, a NaN noise figure and a null input all
    // return -1 and leave the output untouched.
    for (const int r : {0, -2, 1000}) EXPECT_EQ(Wiener2RGB(in.data(), untouched.data(), w, h, r, 0.0), -1.0);
    EXPECT_EQ(Wiener2RGB(in.data(), untouched.data(), w, h, 2, std::nan("")), -1.0);
    EXPECT_EQ(Wiener2RGB(nullptr, untouched.data(), w, h, 2, 0.0), -1.0);
    EXPECT_TRUE(std::all_of(untouched.bytes().begin(), untouched.bytes().end(), [](int v) { return v == 5; }));
    // Without a noise figure the constant comes from the filter itself.
    EXPECT_GT(Wiener2RGB(in.data(), out.data(), w, h, radius, 0.0), 0.0);
}

TEST(Filters, BrightnessStretchEqualiseAndSmooth) {
    const int w = 33, h = 20;   // rows of 99 bytes padded to 100
    TestFrame grey(w, h, 3, 100);
    TestFrame out(w, h, 3, 9);
    // +300 saturates every byte of the grey 100 frame to 255, and -300 saturates every byte to 0.
    BrightnessRGB(grey.data(), out.data(), w, h, 300);
    EXPECT_EQ(cv::countNonZero(out.mat().reshape(1) != 255), 0);
    BrightnessRGB(grey.data(), out.data(), w, h, -300);
    EXPECT_EQ(cv::countNonZero(out.mat().reshape(1)), 0);
    // Byte 99 is the first byte after the 33 RGB pixels of row 0.
    EXPECT_EQ(out.bytes()[99], 9) << "row padding untouched";
    // Adding 20 to the luma of a grey 100 frame must give about 120 in every channel.
    BrightnessY(grey.data(), out.data(), w, h, 20);
    EXPECT_LE(cv::norm(out.mat(), cv::Mat(h, w, CV_8UC3, cv::Scalar::all(120)), cv::NORM_INF), 1);

    // Each channel stretched from its own minimum..maximum; a flat channel stays.
    cv::Mat ramp(h, w, CV_8UC3);
    // Channel 0 runs from 50 to 150, channel 1 is a flat 77, and channel 2 runs from 10 to 42.
    for (int x = 0; x < w; ++x) ramp.col(x).setTo(cv::Scalar(50 + x * 100 / (w - 1), 77, 10 + x));
    TestFrame in = TestFrame::of(ramp);
    NormRGB(in.data(), in.data(), w, h);   // in place
    for (int x = 0; x < w; ++x) {
        const cv::Vec3b p = in.mat().at<cv::Vec3b>(5, x);
        // Channel 0 maps 50..150 onto 0..255. Channel 2 spans 32 levels from 10, so x=16 expects
        // 16*255/32 = 127.5.
        EXPECT_NEAR(p[0], (ramp.at<cv::Vec3b>(0, x)[0] - 50) * 255.0 / 100, 0.51);
        EXPECT_EQ(p[1], 77);
        EXPECT_NEAR(p[2], x * 255.0 / 32, 0.51);
    }
    EXPECT_EQ(in.mat().at<cv::Vec3b>(0, 0), cv::Vec3b(0, 77, 0));
    EXPECT_EQ(in.mat().at<cv::Vec3b>(0, w - 1), cv::Vec3b(255, 77, 255));
    TestFrame flat(w, h, 3, 90);
    // A flat frame has no range to stretch, so NormY must leave it at 90 within one level.
    NormY(flat.data(), out.data(), w, h);
    EXPECT_LE(cv::norm(out.mat(), cv::Mat(h, w, CV_8UC3, cv::Scalar::all(90)), cv::NORM_INF), 1);

    // Two levels per channel: equalised to the top and the level below half.
    cv::Mat halves(h, w, CV_8UC3, cv::Scalar(10, 60, 200));
    // The top half is 10 levels higher in every channel than the bottom half.
    halves(cv::Rect(0, 0, w, h / 2)).setTo(cv::Scalar(20, 70, 210));
    in = TestFrame::of(halves);
    HistEqRGB(in.data(), out.data(), w, h);
    EXPECT_EQ(out.mat().at<cv::Vec3b>(0, 0), cv::Vec3b(255, 255, 255));
    EXPECT_EQ(out.mat().at<cv::Vec3b>(h - 1, 0), cv::Vec3b(0, 0, 0));
    // HistEqY is fed the grey 100 frame, so the first and third channels of its output must be
    // identical.
    HistEqY(grey.data(), out.data(), w, h);
    cv::Mat planes[3];
    cv::split(out.mat(), planes);
    EXPECT_EQ(cv::norm(planes[0], planes[2], cv::NORM_INF), 0) << "a grey picture stays grey";

    TestFrame dot(w, h, 3, 0);
    // The single white pixel is at column 16, row 10.
    dot.mat().at<cv::Vec3b>(10, 16) = cv::Vec3b(255, 255, 255);
    SmoothRGB(dot.data(), out.data(), w, h);
    // Smoothing must lower the white pixel below 255 and spread some of its light three columns to
    // the right.
    EXPECT_LT(out.mat().at<cv::Vec3b>(10, 16)[0], 255);
    EXPECT_GT(out.mat().at<cv::Vec3b>(10, 19)[0], 0);
    // These calls, with a null input and a zero width, carry no expectation; the test only has to
    // run through them.
    HistEqRGB(nullptr, out.data(), w, h);
    NormRGB(in.data(), out.data(), 0, h);
}

namespace {

// The accumulator's stretch over a sum of RGB frames, then the library's RGB -> YUV.
std::vector<std::uint8_t> referenceAccumulation(const std::vector<std::vector<std::uint8_t>>& frames, int w, int h) {
    cv::Mat sum = cv::Mat::zeros(h, w, CV_32FC3);
    for (const auto& yuv : frames) {
        TestFrame rgb(w, h, 3);
        yuv2rgb420(yuv.data(), rgb.data(), w, h);
        // The frames are summed in float, so sums above 255 keep their full value.
        cv::accumulate(rgb.mat(), sum);
    }
    // lo starts at 255 and hi at 0, and both are shared by all three channels. When every sum
    // exceeds 255, as with four bright frames, lo stays 255.
    double lo = 255, hi = 0;
    cv::Mat planes[3];
    cv::split(sum, planes);
    for (const cv::Mat& p : planes) {
        double mn, mx;
        cv::minMaxLoc(p, &mn, &mx);
        lo = std::min(lo, mn);
        hi = std::max(hi, mx);
    }
    TestFrame out(w, h, 3);
    // convertTo applies the single stretch to all channels, rounding and saturating to 8 bits.
    sum.convertTo(out.mat(), CV_8U, 255 / (hi - lo), -lo * 255 / (hi - lo));
    std::vector<std::uint8_t> yuv(w * h * 3 / 2);
    rgb2yuv422(out.data(), yuv.data(), w, h);
    return yuv;
}

std::vector<std::uint8_t> yuvScene(int w, int h, int lumaTop, int seed) {
    const cv::Mat luma = noisePicture(w, h, CV_8U, seed, 16, lumaTop);
    // Chroma stays in 120..135, close to neutral, so the RGB values follow the luma bound.
    const cv::Mat chroma = noisePicture(w, h / 2, CV_8U, seed + 1, 120, 136);
    std::vector<std::uint8_t> yuv(luma.datastart, luma.dataend);
    yuv.insert(yuv.end(), chroma.datastart, chroma.dataend);
    return yuv;
}

} // namespace

TEST(FrameAccumulator, SumsFramesAndStretchesTheSum) {
    const int w = 32, h = 24;
    const auto dim = yuvScene(w, h, 110, 1);   // RGB values all below 128
    std::vector<std::uint8_t> one(dim.size()), two(dim.size());
    // acc_start takes the frame size that every later acc_run must match.
    acc_start(w, h);
    acc_run(dim.data(), one.data(), w, h);
    EXPECT_EQ(one, referenceAccumulation({dim}, w, h));
    acc_run(dim.data(), two.data(), w, h);
    // Two equal dim frames sum to exactly twice one frame, and the min..max stretch removes that
    // factor.
    EXPECT_EQ(two, one) << "the stretch normalises a sum of equal dim frames";

    const auto bright = yuvScene(w, h, 236, 5);
    acc_start(w, h);
    // A null output still adds the frame to the sum but writes nothing.
    for (int i = 0; i < 3; ++i) acc_run(bright.data(), nullptr, w, h);
    acc_run(bright.data(), two.data(), w, h);
    EXPECT_EQ(two, referenceAccumulation({bright, bright, bright, bright}, w, h)) << "the lower bound stays at 255";

    // Stopped, another size, odd sizes: nothing written.
    std::vector<std::uint8_t> untouched(dim.size(), 4);
    // Here the height differs from the started size. After that the accumulator is stopped, and
    // then it is started with an odd width. None of these calls may write.
    acc_run(dim.data(), untouched.data(), w, h - 2);
    acc_stop();
    acc_run(dim.data(), untouched.data(), w, h);
    acc_start(w - 1, h);
    acc_run(dim.data(), untouched.data(), w - 1, h);
    EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](int v) { return v == 4; }));
    // The final stop keeps accumulator state from reaching other tests.
    acc_stop();
}

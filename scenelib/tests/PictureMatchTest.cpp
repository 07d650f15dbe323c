// Template matching, picture comparison and the Haar-signature similarity,
// against a small reference of the signature formula.
#include "scenelib.h"

#include "TestFrames.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <vector>

using k3::scene::testing::TestFrame;
using k3::scene::testing::noisePicture;

namespace {

// The signature as the formula reads, with plain loops.
std::array<int, 1024> referenceSignature(const std::vector<std::uint8_t>& grey, int width, const int r[4]) {
    // Row 0 is constant. For row i, p is the largest value with 2^p <= i, and the row is +1 then
    // -1 over a run of 32 >> p starting at (i - 2^p) * len, scaled by 2^(p/2) / sqrt(32). For i =
    // 5: p = 2, len = 8, +1 on 8..11 and -1 on 12..15.
    double haar[32][32] = {};
    for (int j = 0; j < 32; ++j) haar[0][j] = 1 / std::sqrt(32.0);
    for (int i = 1; i < 32; ++i) {
        int p = 0;
        while ((2 << p) <= i) ++p;
        const int q = i - (1 << p), len = 32 >> p;
        for (int j = q * len; j < (q + 1) * len; ++j)
            haar[i][j] = (j < q * len + len / 2 ? 1 : -1) * std::pow(2.0, p / 2.0) / std::sqrt(32.0);
    }
    double s[32][32], mean = 0;
    for (int i = 0; i < 32; ++i)
        for (int j = 0; j < 32; ++j) {
            // 32 samples span the rectangle corner to corner, with j = 31 landing on r[2]. For r =
            // {40, 32, 100, 84}, the step is 60 / 31 ≈ 1.94, so j = 1 samples x 41.
            const int x = static_cast<int>(std::trunc(r[0] + (r[2] - r[0]) / 31.0 * j));
            const int y = static_cast<int>(std::trunc(r[1] + (r[3] - r[1]) / 31.0 * i));
            // The grey picture is packed with a row stride of exactly width.
            mean += s[i][j] = grey[x + width * y];
        }
    mean /= 1024;
    double tmp[32][32] = {}, c[32][32] = {}, g = 0;
    for (int i = 0; i < 32; ++i)
        for (int j = 0; j < 32; ++j)
            for (int k = 0; k < 32; ++k) tmp[i][j] += haar[i][k] * (s[k][j] - mean);
    for (int i = 0; i < 32; ++i)
        for (int j = 0; j < 32; ++j) {
            for (int k = 0; k < 32; ++k) c[i][j] += tmp[i][k] * haar[j][k];
            // g is the mean absolute coefficient and serves as the threshold.
            g += std::abs(c[i][j]) / 1024;
        }
    std::array<int, 1024> sig{};
    // Each coefficient becomes +1 above g, -1 below -g, and 0 otherwise.
    for (int i = 0; i < 1024; ++i) sig[i] = c[i / 32][i % 32] > g ? 1 : c[i / 32][i % 32] < -g ? -1 : 0;
    return sig;
}

double referenceSimilarity(const std::array<int, 1024>& a, const std::array<int, 1024>& b) {
    int n = 0, na = 0, nb = 0;
    for (int i = 0; i < 1024; ++i) {
        // Counts positions where both signatures hold the same nonzero sign. The result is that
        // count over the geometric mean of the two nonzero counts.
        n += a[i] != 0 && a[i] == b[i];
        na += a[i] != 0;
        nb += b[i] != 0;
    }
    return n / std::sqrt(static_cast<double>(na) * nb);
}

// A packed grey picture with smooth structure (blobs of light and dark).
std::vector<std::uint8_t> packedScene(int w, int h, int seed) {
    // Seeded noise blurred with sigma 6 and stretched to 0..255 gives large light and dark blobs.
    cv::Mat m = noisePicture(w, h, CV_8U, seed);
    cv::GaussianBlur(m, m, cv::Size(0, 0), 6);
    cv::normalize(m, m, 0, 255, cv::NORM_MINMAX);
    // Copies the pixels from datastart to dataend into a packed vector.
    return std::vector<std::uint8_t>(m.datastart, m.dataend);
}

} // namespace

TEST(PictureMatch, FindTemplFindsAPlantedPatchAtItsExactPosition) {
    cv::Mat image = noisePicture(203, 151, CV_8U, 11);   // odd width: padded rows
    const cv::Mat patch = noisePicture(21, 17, CV_8U, 12);
    patch.copyTo(image(cv::Rect(123, 45, 21, 17)));
    TestFrame img = TestFrame::of(image), tpl = TestFrame::of(patch);
    // The result packs x into the low 32 bits and y into the high 32 bits.
    const std::int64_t at = find_templ(tpl.data(), 21, 17, img.data(), 203, 151);
    EXPECT_EQ(static_cast<std::int32_t>(at & 0xFFFFFFFF), 123) << "x in the low half";
    EXPECT_EQ(static_cast<std::int32_t>(at >> 32), 45);
    EXPECT_EQ(find_templ(img.data(), 203, 151, tpl.data(), 21, 17), -1) << "a template larger than the image";
    EXPECT_EQ(find_templ(nullptr, 21, 17, img.data(), 203, 151), -1);
    // A zero template width gives -1.
    EXPECT_EQ(find_templ(tpl.data(), 0, 17, img.data(), 203, 151), -1);
}

TEST(PictureMatch, Compare2ImagesOnTheCentredCommonPart) {
    const cv::Mat a = noisePicture(101, 80, CV_8U, 5);
    TestFrame fa = TestFrame::of(a);
    // A picture against itself scores 100.
    EXPECT_EQ(compare2images(fa.data(), 101, 80, fa.data(), 101, 80), 100);
    TestFrame negative = TestFrame::of(255 - a);
    // The negative scores 0.
    EXPECT_EQ(compare2images(fa.data(), 101, 80, negative.data(), 101, 80), 0);
    TestFrame centre = TestFrame::of(a(cv::Rect(20, 20, 61, 40)));   // (101 - 61) / 2, (80 - 40) / 2
    // The crop starts at the centred offset (20, 20), so it matches the centre of a exactly.
    EXPECT_EQ(compare2images(fa.data(), 101, 80, centre.data(), 61, 40), 100);
    TestFrame flat(101, 80, 1, 90);
    EXPECT_EQ(compare2images(fa.data(), 101, 80, flat.data(), 101, 80), 0);
    EXPECT_EQ(compare2images(flat.data(), 101, 80, flat.data(), 101, 80), 0) << "flat pictures: 0, never NaN";
    EXPECT_EQ(compare2images(fa.data(), 101, 80, nullptr, 101, 80), 0);
    EXPECT_EQ(compare2images(fa.data(), 101, 80, fa.data(), -1, 80), 0);
}

TEST(PictureMatch, SimilarityFindsTheTemplateAndMatchesTheFormula) {
    const int w = 160, h = 120;
    const std::vector<std::uint8_t> picture = packedScene(w, h, 21);
    // The rectangle is given as left, top, right, bottom.
    const int rect[4] = {40, 32, 100, 84};   // corners on multiples of 4
    ASSERT_EQ(SSE_SetTemplate(picture.data(), w, h, rect), 1);
    int found[4] = {};
    // The template matches its own source exactly and is found at the same rectangle.
    EXPECT_DOUBLE_EQ(SSE_SimilarityEx(picture.data(), w, h, found), 1.0);
    EXPECT_EQ(std::vector<int>(found, found + 4), std::vector<int>(rect, rect + 4));

    // The scene moved by (8, -12) and a little changed: found there, similarity as the formula says.
    cv::Mat moved(h, w, CV_8U, cv::Scalar(0));
    // Rows from 12 down go to row 0 at x + 8, so the content moves right by 8 and up by 12.
    cv::Mat(h, w, CV_8U, const_cast<std::uint8_t*>(picture.data()))(cv::Rect(0, 12, w - 8, h - 12))
        .copyTo(moved(cv::Rect(8, 0, w - 8, h - 12)));
    // The white patch falls inside the found area, so the signatures differ somewhat.
    cv::rectangle(moved, cv::Rect(60, 30, 12, 10), cv::Scalar(255), cv::FILLED);
    const std::vector<std::uint8_t> other(moved.datastart, moved.dataend);
    const double similarity = SSE_SimilarityEx(other.data(), w, h, found);
    // The rectangle moved by the same (8, -12).
    EXPECT_EQ(std::vector<int>(found, found + 4), (std::vector<int>{48, 20, 108, 72}));
    // Exact equality: the reference signatures of the template rectangle and the found rectangle
    // reproduce the result.
    EXPECT_DOUBLE_EQ(similarity,
                     referenceSimilarity(referenceSignature(picture, w, rect), referenceSignature(other, w, found)));
    EXPECT_GT(similarity, 0.3);
    EXPECT_LT(similarity, 1.0);
}

TEST(PictureMatch, SimilarityRefusalsAndFlatPictures) {
    const int w = 64, h = 48;
    const std::vector<std::uint8_t> picture = packedScene(w, h, 3), flat(w * h, 77);
    const int rect[4] = {8, 8, 40, 36};
    int found[4] = {-1, -1, -1, -1};
    EXPECT_EQ(SSE_SimilarityEx(picture.data(), w, h, found), 0.0) << "no template yet";
    ASSERT_EQ(SSE_SetTemplate(picture.data(), w, h, rect), 1);
    EXPECT_EQ(SSE_SimilarityEx(flat.data(), w, h, found), 0.0) << "a flat picture has no signature";
    EXPECT_EQ(SSE_SimilarityEx(nullptr, w, h, found), 0.0);
    EXPECT_EQ(SSE_SimilarityEx(picture.data(), w, h, nullptr), 0.0);
    EXPECT_EQ(SSE_SimilarityEx(picture.data(), 16, 12, found), 0.0) << "a picture smaller than the template";
    ASSERT_EQ(SSE_SetTemplate(flat.data(), w, h, rect), 1);
    EXPECT_EQ(SSE_SimilarityEx(picture.data(), w, h, found), 0.0) << "a flat template";

    const int outside[4] = {8, 8, 64, 36}, reversed[4] = {40, 8, 8, 36};
    // A right edge of 64, equal to the width, is refused, as is a left greater than the right.
    EXPECT_EQ(SSE_SetTemplate(picture.data(), w, h, outside), 0);
    EXPECT_EQ(SSE_SetTemplate(picture.data(), w, h, reversed), 0);
    EXPECT_EQ(SSE_SetTemplate(nullptr, w, h, rect), 0);
    EXPECT_EQ(SSE_SetTemplate(picture.data(), w, h, nullptr), 0);
    EXPECT_EQ(SSE_SimilarityEx(picture.data(), w, h, found), 0.0) << "a failed SSE_SetTemplate clears the template";
    // The rectangle is only 100 x 100, so this refusal comes from the 705 x 576 picture size.
    std::vector<std::uint8_t> huge(705 * 576);
    const int big[4] = {0, 0, 100, 100};
    EXPECT_EQ(SSE_SetTemplate(huge.data(), 705, 576, big), 0) << "more than the template store holds";
}

// SSE_SetTemplate, SSE_SimilarityEx, find_templ, compare2images.
#include "PictureMatch.h"

#include "Debug.h"
#include "Frame.h"
#include "scenelib.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <mutex>
#include <vector>

namespace k3::scene {

namespace {

// Upper bound on width * height for a stored template, checked before the copy.
constexpr int kMaxTemplatePixels = 704 * 576;

// The orthonormal 32 x 32 Haar matrix.
cv::Mat buildHaar() {
    const int n = kSignatureSide;
    cv::Mat h(n, n, CV_64F, cv::Scalar(0));
    const double norm = 1.0 / std::sqrt(static_cast<double>(n));
    h.row(0).setTo(norm);
    // Row i >= 1 is split as i = 2^p + q and holds +v on the first half and -v on the second half
    // of a block of n >> p columns starting at q * (n >> p). Example: i = 5 gives p = 2, q = 1,
    // columns 8..11 at +2/sqrt(32) and 12..15 at its negative, so the row's squared sum is 8 *
    // 4/32 = 1.
    for (int i = 1; i < n; ++i) {
        const int p = static_cast<int>(std::floor(std::log2(i)));
        const int q = i - (1 << p);
        const int length = n >> p, start = q * length;
        const double v = std::pow(2.0, p / 2.0) * norm;
        h(cv::Range(i, i + 1), cv::Range(start, start + length / 2)).setTo(v);
        h(cv::Range(i, i + 1), cv::Range(start + length / 2, start + length)).setTo(-v);
    }
    return h;
}

const cv::Mat& haar() {
    static const cv::Mat h = buildHaar();
    return h;
}

// Process-wide template shared by SSE_SetTemplate and SSE_SimilarityEx; picture is an owned copy,
// so the caller's buffer may change after setting, and set is false whenever the last
// SSE_SetTemplate failed.
struct TemplateStore {
    std::mutex lock;   // guards every field below
    bool set = false;
    std::vector<std::uint8_t> picture;
    int width = 0;
    int rect[4] = {};
    Signature signature{};
};

TemplateStore& templates() {
    static TemplateStore t;
    return t;
}

// Rectangles are {left, top, right, bottom} with inclusive corners, so right must be below width
// and bottom below height.
bool rectInside(const int r[4], int width, int height) {
    return r[0] >= 0 && r[1] >= 0 && r[0] <= r[2] && r[1] <= r[3] && r[2] < width && r[3] < height;
}

// Every fourth pixel of every fourth row of a packed picture, as a cols x rows picture.
cv::Mat everyFourth(const std::uint8_t* origin, int width, int cols, int rows) {
    // Each row is seen as cols four-byte pixels, and a row step of four picture rows skips three
    // rows; channel 0 is then every fourth byte. cols * 4 must not exceed width.
    const cv::Mat quads(rows, cols, CV_8UC4, const_cast<std::uint8_t*>(origin), 4 * static_cast<std::size_t>(width));
    cv::Mat samples;
    cv::extractChannel(quads, samples, 0);
    return samples;
}

// The correlation coefficient of two pictures of one size; 0 when either is
// flat (OpenCV's matcher calls anything like a flat template).
double correlation(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat da, db;
    a.convertTo(da, CV_64F);
    b.convertTo(db, CV_64F);
    // Means from exact sums, so that a flat picture leaves exact zeros.
    da -= cv::sum(da)[0] / static_cast<double>(da.total());
    db -= cv::sum(db)[0] / static_cast<double>(db.total());
    const double na = da.dot(da), nb = db.dot(db);
    if (!(na > 0 && nb > 0)) return 0.0;
    return da.dot(db) / (std::sqrt(na) * std::sqrt(nb));
}

// y goes in the high 32 bits and x in the low ones: (3, 2) packs to 2 * 2^32 + 3, and (-1, -1) to
// all ones, which is -1.
std::int64_t packPosition(int x, int y) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(y)) << 32) |
                                     static_cast<std::uint32_t>(x));
}

} // namespace

Signature pictureSignature(const std::uint8_t* grey, int width, const int rect[4]) {
    const int n = kSignatureSide;
    cv::Mat samples(n, n, CV_64F);
    for (int i = 0; i < n; ++i) {
        // Sample rows and columns are spread evenly from the first to the last edge inclusive and
        // truncated; a rect spanning x 0..62 gives x = 2j, with j = 31 landing on 62.
        const int y = static_cast<int>(std::trunc(rect[1] + static_cast<double>(rect[3] - rect[1]) / (n - 1) * i));
        for (int j = 0; j < n; ++j) {
            const int x = static_cast<int>(std::trunc(rect[0] + static_cast<double>(rect[2] - rect[0]) / (n - 1) * j));
            samples.at<double>(i, j) = grey[x + static_cast<std::size_t>(width) * y];
        }
    }
    // Removing the mean zeroes the constant term, so a flat rectangle gives an all-zero transform,
    // a threshold of 0 and an all-zero signature.
    samples -= cv::mean(samples)[0];
    const cv::Mat c = haar() * samples * haar().t();
    // The threshold is the mean absolute coefficient: only coefficients beyond it keep their sign,
    // the rest become 0.
    const double g = cv::norm(c, cv::NORM_L1) / (n * n);
    Signature s{};
    for (int i = 0; i < n * n; ++i) {
        const double v = c.at<double>(i / n, i % n);
        s[static_cast<std::size_t>(i)] = v > g ? 1 : v < -g ? -1 : 0;
    }
    return s;
}

double signatureSimilarity(const Signature& a, const Signature& b) {
    int same = 0, nonZeroA = 0, nonZeroB = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        same += a[i] != 0 && a[i] == b[i];
        nonZeroA += a[i] != 0;
        nonZeroB += b[i] != 0;
    }
    // A flat rectangle has no signature: nothing to be similar to.
    if (nonZeroA == 0 || nonZeroB == 0) return 0.0;
    // same never exceeds either count, so the result lies in 0..1. Example: 100 and 64 non-zero
    // places with 40 agreeing give 40 / sqrt(6400) = 0.5.
    return same / std::sqrt(static_cast<double>(nonZeroA) * nonZeroB);
}

} // namespace k3::scene

using namespace k3::scene;

extern "C" int SSE_SetTemplate(const uint8_t* grey, int width, int height, const int rect[4]) {
    TemplateStore& t = templates();
    std::lock_guard l(t.lock);
    // Cleared first so that any rejected or failed call leaves no template for SSE_SimilarityEx.
    t.set = false;
    if (!grey || !rect || !validSize(width, height) || width * height > kMaxTemplatePixels ||
        !rectInside(rect, width, height))
        return 0;
    return guarded(0, [&] {
        t.picture.assign(grey, grey + static_cast<std::size_t>(width) * height);
        t.width = width;
        std::copy(rect, rect + 4, t.rect);
        // The signature is computed once here, on the copy, and compared against on every
        // SSE_SimilarityEx.
        t.signature = pictureSignature(t.picture.data(), width, rect);
        t.set = true;
        return 1;
    });
}

// rect is only written: on entry it must be non-null, and on success it receives the best-matching
// rectangle at the template's size.
extern "C" double SSE_SimilarityEx(const uint8_t* grey, int width, int height, int rect[4]) {
    if (!grey || !rect || !validSize(width, height)) return 0.0;
    TemplateStore& t = templates();
    std::lock_guard l(t.lock);
    if (!t.set) return 0.0;
    return guarded(0.0, [&] {
        const int spanX = t.rect[2] - t.rect[0], spanY = t.rect[3] - t.rect[1];
        // The search runs at a quarter of the resolution both ways. Example: a template rect {10,
        // 20, 90, 60} spans 80 x 40, so a 20 x 10 template is matched in a width/4 x height/4
        // picture.
        const int cols = width / 4, rows = height / 4, tcols = spanX / 4, trows = spanY / 4;
        // A template span under four pixels either way, or a template larger than the reduced
        // picture, gives 0 and leaves rect unchanged.
        if (tcols < 1 || trows < 1 || tcols > cols || trows > rows) return 0.0;
        const cv::Mat picture = everyFourth(grey, width, cols, rows);
        const cv::Mat templ =
            everyFourth(t.picture.data() + static_cast<std::size_t>(t.rect[1]) * t.width + t.rect[0], t.width, tcols, trows);
        cv::Mat score;
        cv::matchTemplate(picture, templ, score, cv::TM_CCOEFF_NORMED);
        cv::Point best;
        cv::minMaxLoc(score, nullptr, nullptr, nullptr, &best);
        // The found rectangle, kept inside the picture.
        rect[0] = 4 * best.x;
        rect[1] = 4 * best.y;
        rect[2] = std::min(4 * best.x + 4 * tcols, width - 1);
        rect[3] = std::min(4 * best.y + 4 * trows, height - 1);
        // The match only places the rectangle; the returned score is the signature similarity
        // there, not the correlation.
        return signatureSimilarity(t.signature, pictureSignature(grey, width, rect));
    });
}

extern "C" int64_t find_templ(const uint8_t* templ, int tw, int th, const uint8_t* image, int iw, int ih) {
    // Invalid input or a template larger than the image gives packPosition(-1, -1); otherwise the
    // result is the top-left of the best match at full resolution.
    if (!templ || !image || !validSize(tw, th) || !validSize(iw, ih) || tw > iw || th > ih) return packPosition(-1, -1);
    return guarded(packPosition(-1, -1), [&] {
        cv::Mat score;
        cv::matchTemplate(wrapFrame(image, iw, ih, 1), wrapFrame(templ, tw, th, 1), score, cv::TM_CCOEFF_NORMED);
        cv::Point best;
        cv::minMaxLoc(score, nullptr, nullptr, nullptr, &best);
        return packPosition(best.x, best.y);
    });
}

extern "C" int compare2images(const uint8_t* a, int aw, int ah, const uint8_t* b, int bw, int bh) {
    if (!a || !b || !validSize(aw, ah) || !validSize(bw, bh)) return 0;
    return guarded(0, [&] {
        // Both pictures are cut to their common size around their centres. Example: 100 x 80 and
        // 60 x 90 give 60 x 80 cuts, at x offset 20 in the first and y offset 5 in the second.
        const int cw = std::min(aw, bw), ch = std::min(ah, bh);
        const cv::Mat cutA = wrapFrame(a, aw, ah, 1)(cv::Rect((aw - cw) / 2, (ah - ch) / 2, cw, ch));
        const cv::Mat cutB = wrapFrame(b, bw, bh, 1)(cv::Rect((bw - cw) / 2, (bh - ch) / 2, cw, ch));
        show("video", cutA);
        // Negative correlations count as 0, so the result is a truncated percent in 0..100.
        const double r = correlation(cutA, cutB);
        if (!std::isfinite(r)) return 0;
        // The slack keeps rounding from turning a whole percent (a picture with itself) into the one below.
        return static_cast<int>(std::trunc(std::clamp(r, 0.0, 1.0) * 100.0 + 1e-9));
    });
}

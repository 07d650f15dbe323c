// Motion detector and its exports MD_Start, MD_Run, MD_RunCapped.
#include "MotionDetector.h"

#include "Blobs.h"
#include "Debug.h"
#include "Frame.h"
#include "scenelib.h"

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace k3::scene {

namespace {

// Steps 4 and 5 in one pass, without a picture of the differences between
// them: 255 where average − background > threshold, else 0. The difference
// is formed in float exactly as a separate subtraction would.
void brighterThan(const cv::Mat& average, const cv::Mat& background, float threshold, cv::Mat& mask) {
    mask.create(average.size(), CV_8U);
    const int rows = average.rows, cols = average.cols;
    for (int y = 0; y < rows; ++y) {
        const float* a = average.ptr<float>(y);
        const float* b = background.ptr<float>(y);
        std::uint8_t* m = mask.ptr<std::uint8_t>(y);
        int x = 0;
#if CV_SIMD128
        const cv::v_float32x4 vt = cv::v_setall_f32(threshold);
        for (; x + 16 <= cols; x += 16) {
            cv::v_uint32x4 gt[4];
            for (int q = 0; q < 4; ++q)
                gt[q] = cv::v_reinterpret_as_u32(cv::v_load(a + x + 4 * q) - cv::v_load(b + x + 4 * q) > vt);
            cv::v_store(m + x, cv::v_pack_b(gt[0], gt[1], gt[2], gt[3]));
        }
#endif
        for (; x < cols; ++x) m[x] = static_cast<std::uint8_t>(a[x] - b[x] > threshold ? 255 : 0);
    }
}

// Persistence in one pass (OpenCV has no single operation for it): a count
// rises by one where the mask is set (at most kMaxCount) and falls by one
// elsewhere (at least 0); the output is 255 where it exceeds the threshold.
// The black outline round the region is drawn into the mask on the way:
// two rows and columns at the top and left, one at the bottom and right
// (the pixels a 2-pixel outline from (0, 0) to (width, height) covers; its
// far half lies outside). Returns the rows [begin, end) that hold every set
// output pixel (empty when none is set).
cv::Range updatePersistence(cv::Mat& counts, cv::Mat& mask, int threshold, cv::Mat& out) {
    out.create(mask.size(), CV_8U);
    constexpr int top = MotionDetector::kMaxCount;
    const int limit = std::clamp(threshold, -1, top);
    const int rows = mask.rows, cols = mask.cols;
    cv::Range band(0, 0);
    for (int y = 0; y < rows; ++y) {
        unsigned any = 0;
        std::uint16_t* c = counts.ptr<std::uint16_t>(y);
        std::uint8_t* m = mask.ptr<std::uint8_t>(y);
        std::uint8_t* o = out.ptr<std::uint8_t>(y);
        if (y < 2 || y == rows - 1) {
            std::memset(m, 0, static_cast<std::size_t>(cols));
        } else {
            m[0] = m[std::min(1, cols - 1)] = m[cols - 1] = 0;
        }
        int x = 0;
#if CV_SIMD128
        // Counts stay within 0..0x7FFF, so signed 16-bit lanes hold them; a
        // true comparison is all ones (-1), so subtracting it adds one.
        const cv::v_int16x8 vtop = cv::v_setall_s16(top), vzero = cv::v_setzero_s16(),
                            vlimit = cv::v_setall_s16(static_cast<short>(limit));
        cv::v_uint8x16 vany = cv::v_setzero_u8();
        for (; x + 16 <= cols; x += 16) {
            cv::v_uint16x8 m0, m1;
            cv::v_expand(cv::v_load(m + x), m0, m1);
            cv::v_int16x8 next[2];
            const cv::v_int16x8 set[2] = {cv::v_reinterpret_as_s16(m0) != vzero, cv::v_reinterpret_as_s16(m1) != vzero};
            for (int h = 0; h < 2; ++h) {
                const cv::v_int16x8 v = cv::v_reinterpret_as_s16(cv::v_load(c + x + 8 * h));
                next[h] = cv::v_select(set[h], v - (v < vtop), v + (v > vzero));
                cv::v_store(c + x + 8 * h, cv::v_reinterpret_as_u16(next[h]));
            }
            const cv::v_uint8x16 o16 = cv::v_pack(cv::v_reinterpret_as_u16(next[0] > vlimit),
                                                  cv::v_reinterpret_as_u16(next[1] > vlimit));
            cv::v_store(o + x, o16);
            vany = vany | o16;
        }
        any = cv::v_check_any(vany) ? 1u : 0u;
#endif
        for (; x < cols; ++x) {
            const int v = c[x];
            const int next = m[x] ? v + (v < top) : v - (v > 0);
            c[x] = static_cast<std::uint16_t>(next);
            o[x] = static_cast<std::uint8_t>(next > limit ? 255 : 0);
            any |= o[x];
        }
        if (any) {
            if (band.empty()) band.start = y;
            band.end = y + 1;
        }
    }
    return band;
}

} // namespace

MotionDetector& motionDetector() {
    static MotionDetector detector;
    return detector;
}

void MotionDetector::start(int learnFrames, int persistThreshold, int width, int height, const int roi[4], int scale) {
    std::lock_guard l(lock_);
    ready_ = false;
    if (!roi || scale < 1 || !validSize(width, height)) return;
    const int workWidth = width / scale, workHeight = height / scale;
    if (workWidth < 1 || workHeight < 1 || workWidth * workHeight > kMaxWorkPixels) return;
    const cv::Rect region = cv::Rect(roi[0] / scale, roi[1] / scale, (roi[2] - roi[0]) / scale, (roi[3] - roi[1]) / scale) &
                            cv::Rect(0, 0, workWidth, workHeight);
    if (region.empty()) return;

    if (!background_) {
        background_ = std::make_unique<float[]>(kMaxWorkPixels);
        average_ = std::make_unique<float[]>(kMaxWorkPixels);
        counts_ = std::make_unique<std::uint16_t[]>(kMaxWorkPixels);
    }
    std::fill_n(background_.get(), kMaxWorkPixels, 0.0f);
    std::fill_n(average_.get(), kMaxWorkPixels, 0.0f);
    std::fill_n(counts_.get(), kMaxWorkPixels, std::uint16_t{0});
    learnFrames_ = learnFrames;
    persistThreshold_ = persistThreshold;
    fullWidth_ = width;
    fullHeight_ = height;
    scale_ = scale;
    workWidth_ = workWidth;
    workHeight_ = workHeight;
    roi_ = region;
    frames_ = 0;
    ready_ = true;
}

int MotionDetector::run(const std::uint8_t* grey, int (*rects)[4], int maxRects, float alpha, int diffThreshold,
                        bool relearn) {
    std::lock_guard l(lock_);
    if (!ready_ || !grey || !std::isfinite(alpha)) return 0;
    const cv::Mat full = wrapFrame(grey, fullWidth_, fullHeight_, 1);
    cv::Mat work = full;
    if (scale_ != 1) {
        cv::resize(full, work_, cv::Size(workWidth_, workHeight_), 0, 0, cv::INTER_LINEAR);
        work = work_;
    }
    const int k = 4 / scale_;
    const cv::Size kernel(2 * k + 1, 2 * k + 1);

    // At scale 1 the work image is the caller's frame: smoothing writes a copy.
    cv::Mat smoothed;
    if (k > 0) {
        cv::GaussianBlur(work(roi_), smoothed_, kernel, 0);
        smoothed = smoothed_;
    } else {
        smoothed = work(roi_);
    }
    cv::Mat average = cv::Mat(workHeight_, workWidth_, CV_32F, average_.get())(roi_);
    cv::Mat background = cv::Mat(workHeight_, workWidth_, CV_32F, background_.get())(roi_);
    cv::Mat counts = cv::Mat(workHeight_, workWidth_, CV_16U, counts_.get())(roi_);
    cv::accumulateWeighted(smoothed, average, alpha);

    // Only pixels that became brighter than the background pass.
    brighterThan(average, background, static_cast<float>(diffThreshold), mask_);
    if (k > 0) cv::morphologyEx(mask_, mask_, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, kernel));
    // A black frame round the region (drawn by the persistence pass) keeps
    // regions that touch its edge apart from it.
    const cv::Range moving = updatePersistence(counts, mask_, persistThreshold_, persistent_);

    const int seen = frames_;
    if (frames_ < INT_MAX) ++frames_;
    if (seen < learnFrames_ || relearn) {
        average.copyTo(background);
        counts.setTo(0);
    }
    if ((seen < INT_MAX && seen + 1 == learnFrames_) || relearn) beep(440, 100);

    // Regions lie within the rows that hold set pixels: only those are
    // labelled (none when the output is empty).
    if (moving.empty()) return 0;
    const int minArea = (200 / scale_) / scale_;
    int written = 0;
    // The output mask is 0 or 255: its regions above grey 100 are its regions.
    for (const Blob& b : maskBlobs(persistent_, blobWork_, moving)) {
        if (b.area <= minArea) continue;
        if (written >= maxRects) break;
        const auto percent = [](int v, int size) { return static_cast<int>(std::trunc(static_cast<double>(v) / size * 100.0)); };
        rects[written][0] = percent(b.minX + roi_.x, workWidth_);
        rects[written][1] = percent(b.minY + roi_.y, workHeight_);
        rects[written][2] = percent(b.maxX + roi_.x, workWidth_);
        rects[written][3] = percent(b.maxY + roi_.y, workHeight_);
        ++written;
    }
    return written;
}

} // namespace k3::scene

using namespace k3::scene;

extern "C" void MD_Start(int learnFrames, int persistThreshold, int width, int height, const int roi[4], int scale) {
    guardedVoid([&] { motionDetector().start(learnFrames, persistThreshold, width, height, roi, scale); });
}

extern "C" int MD_RunCapped(const uint8_t* grey, int rects[][4], int maxRects, float alpha, int diffThreshold,
                            int relearn) {
    if (!rects || maxRects <= 0) return 0;
    return guarded(0, [&] { return motionDetector().run(grey, rects, maxRects, alpha, diffThreshold, relearn != 0); });
}

extern "C" int MD_Run(const uint8_t* grey, int rects[][4], float alpha, int diffThreshold, int relearn) {
    return MD_RunCapped(grey, rects, INT_MAX, alpha, diffThreshold, relearn);
}

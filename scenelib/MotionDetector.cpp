// Motion detector and its exports MD_Start, MD_Run, MD_RunCapped.
#include "MotionDetector.h"

#include "Blobs.h"
#include "Debug.h"
#include "Frame.h"
#include "scenelib.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cmath>

namespace k3::scene {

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
    if (scale_ != 1) cv::resize(full, work, cv::Size(workWidth_, workHeight_), 0, 0, cv::INTER_LINEAR);
    const int k = 4 / scale_;
    const cv::Size kernel(2 * k + 1, 2 * k + 1);

    // At scale 1 the work image is the caller's frame: smoothing writes a copy.
    cv::Mat smoothed;
    if (k > 0)
        cv::GaussianBlur(work(roi_), smoothed, kernel, 0);
    else
        smoothed = work(roi_);
    cv::Mat average = cv::Mat(workHeight_, workWidth_, CV_32F, average_.get())(roi_);
    cv::Mat background = cv::Mat(workHeight_, workWidth_, CV_32F, background_.get())(roi_);
    cv::Mat counts = cv::Mat(workHeight_, workWidth_, CV_16U, counts_.get())(roi_);
    cv::accumulateWeighted(smoothed, average, alpha);

    // Only pixels that became brighter than the background pass.
    cv::Mat difference, mask;
    cv::subtract(average, background, difference);
    cv::compare(difference, cv::Scalar(diffThreshold), mask, cv::CMP_GT);
    if (k > 0) cv::morphologyEx(mask, mask, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, kernel));
    // A black frame round the region keeps regions that touch its edge apart from it.
    cv::rectangle(mask, cv::Point(0, 0), cv::Point(roi_.width, roi_.height), cv::Scalar(0), 2, cv::LINE_8);

    // Persistence: up by one where the mask is set (at most kMaxCount), down by one elsewhere (at least 0).
    cv::add(counts, cv::Scalar(1), counts, mask);
    cv::Mat still;
    cv::bitwise_not(mask, still);
    cv::subtract(counts, cv::Scalar(1), counts, still);
    cv::min(counts, cv::Scalar(kMaxCount), counts);
    cv::Mat persistent;
    cv::compare(counts, cv::Scalar(persistThreshold_), persistent, cv::CMP_GT);

    const int seen = frames_;
    if (frames_ < INT_MAX) ++frames_;
    if (seen < learnFrames_ || relearn) {
        average.copyTo(background);
        counts.setTo(0);
    }
    if ((seen < INT_MAX && seen + 1 == learnFrames_) || relearn) beep(440, 100);

    const int minArea = (200 / scale_) / scale_;
    int written = 0;
    for (const Blob& b : findBlobs(persistent, 100).blobs) {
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

// The background-subtraction motion detector: learns a background, keeps a
// per-pixel persistence count and reports moving regions in percent of the frame.
#pragma once

#include "Blobs.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <memory>
#include <mutex>

namespace k3::scene {

class MotionDetector {
public:
    static constexpr int kMaxWorkPixels = 704 * 576;   // the fixed tables' size
    static constexpr std::uint16_t kMaxCount = 0x7FFF;

    // Starts over; a bad scale, size or region leaves the detector idle.
    void start(int learnFrames, int persistThreshold, int width, int height, const int roi[4], int scale);
    // One frame of the size given to start; writes at most maxRects regions
    // {left, top, right, bottom} in percent and returns how many it wrote.
    int run(const std::uint8_t* grey, int (*rects)[4], int maxRects, float alpha, int diffThreshold, bool relearn);

private:
    std::mutex lock_;   // guards every field below: one frame at a time
    bool ready_ = false;
    int learnFrames_ = 0, persistThreshold_ = 0;
    int fullWidth_ = 0, fullHeight_ = 0, scale_ = 1, workWidth_ = 0, workHeight_ = 0;
    cv::Rect roi_;   // work pixels, inside the work image
    int frames_ = 0;
    // Background, running average and persistence counts in the work image's
    // layout (workWidth_ a row). Allocated once, never per frame.
    std::unique_ptr<float[]> background_, average_;
    std::unique_ptr<std::uint16_t[]> counts_;
    // Work pictures, kept from frame to frame so that they are not
    // allocated again each frame; they hold nothing between frames.
    cv::Mat work_, smoothed_, mask_, persistent_;
    BlobWorkspace blobWork_;
};

MotionDetector& motionDetector();

} // namespace k3::scene

// Object counting CNT_*: objects found by colour in a zone, counted when the
// number in the zone (over a short history) falls after it has risen.
#pragma once

#include <opencv2/core.hpp>

namespace k3::scene {

// CNT_rgb2bw: 255 where V - H of the kept channels exceeds threshold, opened
// with a (4k + 3) x (2k + 1) rectangle.
cv::Mat objectMask(const cv::Mat& colour, int threshold, int k, bool keep3rd, bool keep2nd, bool keep1st);

} // namespace k3::scene

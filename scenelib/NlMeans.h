// Non-local-means denoising of one 8-bit channel: every pixel becomes the
// weighted mean of the pixels whose surrounding patches look like its own,
// then the whole result is stretched to 0..255.
#pragma once

#include <opencv2/core.hpp>

namespace k3::scene {

// Whether the parameters are usable: radii >= 0 (at most 64), h > 0 and finite.
bool validNlMeans(int patchRadius, int searchRadius, double h);

// src and dst: CV_8UC1 of one size (dst may be src).
void nlMeans(const cv::Mat& src, cv::Mat& dst, int patchRadius, int searchRadius, double h);

} // namespace k3::scene

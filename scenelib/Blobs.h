// Connected regions of a grey picture: the blob extraction the detectors,
// the counter and the glyph tools share (the platelib library uses it too).
#pragma once

#include <opencv2/core.hpp>

#include <vector>

namespace k3::scene {

// One region. The box runs from (minX, minY) to one past its last column and
// row (maxX, maxY), so maxX - minX is its width. The centroid comes from the
// region's moments.
struct Blob {
    int label = 0;
    int minX = 0, minY = 0, maxX = 0, maxY = 0;
    int area = 0;   // pixels
    double centroidX = 0, centroidY = 0;

    int width() const { return maxX - minX; }
    int height() const { return maxY - minY; }
};

struct BlobSet {
    std::vector<Blob> blobs;   // in the order of each region's first pixel in row order
    cv::Mat labels;            // CV_32S, 0 = background, filled only when asked for
};

// Work pictures kept between calls by a caller that runs once a frame, so
// that large buffers are not allocated (and faulted in) again every frame.
// labels is CV_32S when int labels are asked for; otherwise the narrowest
// type that holds every label the picture can have (CV_16U for pictures of
// up to about a quarter million pixels), which halves what labelling writes.
struct BlobWorkspace {
    cv::Mat binary, labels, stats, centroids;
};

// The 8-connected regions of the pixels brighter than `threshold`. Every
// pixel of a region is above the threshold, so each region's mean grey is
// above it too; the background is never a region.
BlobSet findBlobs(const cv::Mat& grey, int threshold, bool keepLabels = false);
std::vector<Blob> findBlobs(const cv::Mat& grey, int threshold, BlobWorkspace& work, bool intLabels = false);
// The regions of a mask that is already 0 or 255 (no threshold pass),
// labelling only the band `rows` when the caller knows that every set pixel
// lies there (the regions' order, which follows their first pixels row by
// row, stays the same). Coordinates are the mask's own; work.labels then
// holds this call's labels within the band only.
std::vector<Blob> maskBlobs(const cv::Mat& mask, BlobWorkspace& work, cv::Range rows = cv::Range::all(),
                            bool intLabels = false);

} // namespace k3::scene

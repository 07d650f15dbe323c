// Blob extraction on 8-bit pictures: the pixels above a grey threshold,
// joined by 8-connectivity, each blob with its bounding box and the mean grey
// of its pixels in the picture. Bounds are half-open: maxX and maxY lie one
// past the blob's last column and row, so maxX - minX is its width.
#pragma once

#include <opencv2/core.hpp>

#include <vector>

namespace k3::plate {

struct Blob {
    int label = 0;   // in BlobSet::labels
    int minX = 0, minY = 0, maxX = 0, maxY = 0;
    int area = 0;      // pixels
    double mean = 0;   // mean grey of the blob's pixels
    int width() const { return maxX - minX; }
    int height() const { return maxY - minY; }
    double centreY() const { return (minY + maxY) / 2.0; }
};

struct BlobSet {
    std::vector<Blob> blobs;
    cv::Mat labels;   // CV_32S, 0 = no blob
};

BlobSet findBlobs(const cv::Mat& grey, int threshold);

// True when the blob touches none of the picture's borders.
inline bool insideBorders(const Blob& b, int width, int height) {
    return b.minX > 0 && b.maxX < width && b.minY > 0 && b.maxY < height;
}

// Draws the pixels of the given blobs with value into picture (same size as
// the labels).
void drawBlobs(cv::Mat& picture, const BlobSet& set, const std::vector<const Blob*>& which, unsigned char value);

} // namespace k3::plate

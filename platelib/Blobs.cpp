/*
 * Labels the 8-connected regions of pixels brighter than a threshold and gives each one its
 * half-open bounding box, area and mean grey. It can also repaint chosen regions by their labels.
 * findBlobs fills a BlobSet whose labels image drawBlobs reads later, so the picture drawBlobs
 * paints must be the same size as those labels.
 */
#include "Blobs.h"

#include <opencv2/imgproc.hpp>

namespace k3::plate {

BlobSet findBlobs(const cv::Mat& grey, int threshold) {
    CV_Assert(grey.type() == CV_8UC1);
    BlobSet set;
    if (grey.empty()) return set;
    cv::Mat mask;
    // Only pixels strictly above threshold become 255, so with threshold 100 a pixel of grey 100
    // is left out.
    cv::threshold(grey, mask, threshold, 255, cv::THRESH_BINARY);
    cv::Mat stats, centroids;
    const int n = cv::connectedComponentsWithStats(mask, set.labels, stats, centroids, 8, CV_32S);
    // Indexed by label. Label 0, the background, is counted in n but never summed.
    std::vector<double> sums(static_cast<std::size_t>(n), 0.0);
    for (int y = 0; y < grey.rows; ++y) {
        const int* lab = set.labels.ptr<int>(y);
        const unsigned char* g = grey.ptr<unsigned char>(y);
        for (int x = 0; x < grey.cols; ++x)
            if (lab[x] > 0) sums[static_cast<std::size_t>(lab[x])] += g[x];
    }
    set.blobs.reserve(static_cast<std::size_t>(n > 0 ? n - 1 : 0));
    for (int i = 1; i < n; ++i) {
        Blob b;
        b.label = i;
        b.minX = stats.at<int>(i, cv::CC_STAT_LEFT);
        b.minY = stats.at<int>(i, cv::CC_STAT_TOP);
        b.maxX = b.minX + stats.at<int>(i, cv::CC_STAT_WIDTH);
        b.maxY = b.minY + stats.at<int>(i, cv::CC_STAT_HEIGHT);
        b.area = stats.at<int>(i, cv::CC_STAT_AREA);
        // For example, four pixels of grey 200, 210, 220 and 230 give a sum of 860 and a mean of
        // 215.
        b.mean = b.area > 0 ? sums[static_cast<std::size_t>(i)] / b.area : 0.0;
        set.blobs.push_back(b);
    }
    return set;
}

void drawBlobs(cv::Mat& picture, const BlobSet& set, const std::vector<const Blob*>& which, unsigned char value) {
    if (which.empty()) return;
    // Labels run from 0 to blobs.size(), so the extra slot covers them all; label 0 is never
    // wanted, so the background is never painted.
    std::vector<unsigned char> wanted(set.blobs.size() + 1, 0);
    for (const Blob* b : which) wanted[static_cast<std::size_t>(b->label)] = 1;
    for (int y = 0; y < picture.rows; ++y) {
        const int* lab = set.labels.ptr<int>(y);
        unsigned char* p = picture.ptr<unsigned char>(y);
        for (int x = 0; x < picture.cols; ++x)
            if (wanted[static_cast<std::size_t>(lab[x])]) p[x] = value;
    }
}

} // namespace k3::plate

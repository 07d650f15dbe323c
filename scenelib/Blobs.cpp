// Connected regions through OpenCV's labelling with statistics.
#include "Blobs.h"

#include <opencv2/imgproc.hpp>

namespace k3::scene {

namespace {

// 8-connected regions are at least one pixel apart, so a picture holds at
// most ⌈w/2⌉·⌈h/2⌉ of them; the labelling's provisional labels stay within
// that bound as well.
int labelType(const cv::Mat& mask, bool intLabels) {
    const std::size_t most = static_cast<std::size_t>((mask.cols + 1) / 2) * static_cast<std::size_t>((mask.rows + 1) / 2) + 1;
    return intLabels || most > 0xFFFF ? CV_32S : CV_16U;
}

} // namespace

std::vector<Blob> maskBlobs(const cv::Mat& mask, BlobWorkspace& work, bool intLabels) {
    std::vector<Blob> blobs;
    if (mask.empty()) return blobs;
    const int n = cv::connectedComponentsWithStats(mask, work.labels, work.stats, work.centroids, 8,
                                                   labelType(mask, intLabels));
    const cv::Mat& stats = work.stats;
    const cv::Mat& centroids = work.centroids;
    blobs.reserve(n > 1 ? static_cast<std::size_t>(n - 1) : 0);
    for (int i = 1; i < n; ++i) {
        Blob b;
        b.label = i;
        b.minX = stats.at<int>(i, cv::CC_STAT_LEFT);
        b.minY = stats.at<int>(i, cv::CC_STAT_TOP);
        b.maxX = b.minX + stats.at<int>(i, cv::CC_STAT_WIDTH);
        b.maxY = b.minY + stats.at<int>(i, cv::CC_STAT_HEIGHT);
        b.area = stats.at<int>(i, cv::CC_STAT_AREA);
        b.centroidX = centroids.at<double>(i, 0);
        b.centroidY = centroids.at<double>(i, 1);
        blobs.push_back(b);
    }
    return blobs;
}

std::vector<Blob> findBlobs(const cv::Mat& grey, int threshold, BlobWorkspace& work, bool intLabels) {
    if (grey.empty()) return {};
    cv::compare(grey, cv::Scalar(threshold), work.binary, cv::CMP_GT);
    return maskBlobs(work.binary, work, intLabels);
}

BlobSet findBlobs(const cv::Mat& grey, int threshold, bool keepLabels) {
    BlobWorkspace work;
    BlobSet set;
    set.blobs = findBlobs(grey, threshold, work, keepLabels);
    if (keepLabels) set.labels = std::move(work.labels);
    return set;
}

} // namespace k3::scene

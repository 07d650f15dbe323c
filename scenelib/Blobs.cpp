// Connected regions through OpenCV's labelling with statistics.
#include "Blobs.h"

#include <opencv2/imgproc.hpp>

namespace k3::scene {

std::vector<Blob> maskBlobs(const cv::Mat& mask, BlobWorkspace& work) {
    std::vector<Blob> blobs;
    if (mask.empty()) return blobs;
    const int n = cv::connectedComponentsWithStats(mask, work.labels, work.stats, work.centroids, 8, CV_32S);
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

std::vector<Blob> findBlobs(const cv::Mat& grey, int threshold, BlobWorkspace& work) {
    if (grey.empty()) return {};
    cv::compare(grey, cv::Scalar(threshold), work.binary, cv::CMP_GT);
    return maskBlobs(work.binary, work);
}

BlobSet findBlobs(const cv::Mat& grey, int threshold, bool keepLabels) {
    BlobWorkspace work;
    BlobSet set;
    set.blobs = findBlobs(grey, threshold, work);
    if (keepLabels) set.labels = std::move(work.labels);
    return set;
}

} // namespace k3::scene

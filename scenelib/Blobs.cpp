// Connected regions through OpenCV's labelling with statistics.
#include "Blobs.h"

#include <opencv2/imgproc.hpp>

namespace k3::scene {

BlobSet findBlobs(const cv::Mat& grey, int threshold, bool keepLabels) {
    BlobSet set;
    if (grey.empty()) return set;
    cv::Mat binary;
    cv::compare(grey, cv::Scalar(threshold), binary, cv::CMP_GT);
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(binary, labels, stats, centroids, 8, CV_32S);
    set.blobs.reserve(n > 1 ? static_cast<std::size_t>(n - 1) : 0);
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
        set.blobs.push_back(b);
    }
    if (keepLabels) set.labels = std::move(labels);
    return set;
}

} // namespace k3::scene

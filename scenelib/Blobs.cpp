// Connected regions through OpenCV's labelling with statistics.
#include "Blobs.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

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

std::vector<Blob> maskBlobs(const cv::Mat& mask, BlobWorkspace& work, cv::Range rows, bool intLabels) {
    std::vector<Blob> blobs;
    if (rows == cv::Range::all()) rows = cv::Range(0, mask.rows);
    rows &= cv::Range(0, mask.rows);
    if (mask.empty() || rows.empty()) return blobs;
    // The band starts and ends on even rows: OpenCV's labelling works on
    // blocks of 2 x 2 pixels and was measured far slower on a band of odd
    // height.
    rows = cv::Range(rows.start & ~1, std::min(mask.rows, (rows.end + 1) & ~1));
    // The label picture keeps the whole mask's size and type, whatever band
    // is labelled, so that it is not allocated again for every band.
    work.labels.create(mask.size(), labelType(mask, intLabels));
    cv::Mat labels = work.labels.rowRange(rows);
    const int n = cv::connectedComponentsWithStats(mask.rowRange(rows), labels, work.stats, work.centroids, 8,
                                                   labels.type());
    const cv::Mat& stats = work.stats;
    const cv::Mat& centroids = work.centroids;
    blobs.reserve(n > 1 ? static_cast<std::size_t>(n - 1) : 0);
    for (int i = 1; i < n; ++i) {
        Blob b;
        b.label = i;
        b.minX = stats.at<int>(i, cv::CC_STAT_LEFT);
        b.minY = stats.at<int>(i, cv::CC_STAT_TOP) + rows.start;
        b.maxX = b.minX + stats.at<int>(i, cv::CC_STAT_WIDTH);
        b.maxY = b.minY + stats.at<int>(i, cv::CC_STAT_HEIGHT);
        b.area = stats.at<int>(i, cv::CC_STAT_AREA);
        b.centroidX = centroids.at<double>(i, 0);
        b.centroidY = centroids.at<double>(i, 1) + rows.start;
        blobs.push_back(b);
    }
    return blobs;
}

std::vector<Blob> findBlobs(const cv::Mat& grey, int threshold, BlobWorkspace& work, bool intLabels) {
    if (grey.empty()) return {};
    cv::compare(grey, cv::Scalar(threshold), work.binary, cv::CMP_GT);
    return maskBlobs(work.binary, work, cv::Range::all(), intLabels);
}

BlobSet findBlobs(const cv::Mat& grey, int threshold, bool keepLabels) {
    BlobWorkspace work;
    BlobSet set;
    set.blobs = findBlobs(grey, threshold, work, keepLabels);
    if (keepLabels) set.labels = std::move(work.labels);
    return set;
}

} // namespace k3::scene

/*
 * Turns a grey plate picture into a black-and-white picture of its characters. SegmentCharacters
 * binarises, removes ink too short to be a character, and finds blobs that lie inside the borders
 * and are taller than minHeight. From those it keeps only the blobs near the median centre line
 * and median height, and redraws them alone. The medians it returns are those of the candidates
 * before this last filter; the count is of the blobs kept. skewAngle fits a line through the
 * redrawn pixels, and rotateAboutCentre turns the picture by that angle to level it.
 */
#include "CharacterSegmenter.h"

#include "PlateBlobs.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace k3::plate {
namespace {

// Draws the pixels of the given blobs with value (picture cleared before).
void drawBlobs(cv::Mat& picture, const BlobSet& set, const std::vector<const Blob*>& which, unsigned char value) {
    if (which.empty()) return;
    std::vector<unsigned char> wanted(set.blobs.size() + 1, 0);
    for (const Blob* b : which) wanted[static_cast<std::size_t>(b->label)] = 1;
    for (int y = 0; y < picture.rows; ++y) {
        const int* label = set.labels.ptr<int>(y);
        unsigned char* p = picture.ptr<unsigned char>(y);
        for (int x = 0; x < picture.cols; ++x)
            if (wanted[static_cast<std::size_t>(label[x])]) p[x] = value;
    }
}

// Takes the upper middle for an even count ({3, 5, 7, 9} gives 7) and T{} for an empty vector, so
// with no candidates the medians are 0.
template <typename T>
T medianOf(std::vector<T> v) {
    if (v.empty()) return T{};
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

Segmentation SegmentCharacters(cv::Mat& picture, int binMode, double tolerance, double minHeight, bool medianKnown) {
    Segmentation result;
    if (picture.empty()) return result;
    if (binMode == kBinariseAdaptive) {
        const int block = medianKnown ? 31 : 25;
        // adaptiveThreshold needs a picture at least two pixels each way; smaller pictures are
        // cleared and give an empty result.
        if (picture.cols < 2 || picture.rows < 2) {
            picture.setTo(0);
            return result;
        }
        cv::adaptiveThreshold(picture, picture, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY_INV, block, 5);
    } else {
        // With THRESH_OTSU the threshold argument 0 is ignored and the threshold is computed from
        // the histogram.
        cv::threshold(picture, picture, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    }
    // An opening with a 1x3 vertical element removes ink less than three pixels tall, such as thin
    // horizontal lines, before the blobs are found.
    cv::morphologyEx(picture, picture, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(1, 3)));

    const BlobSet set = findBlobs(picture, 100, true);
    std::vector<const Blob*> found;
    for (const Blob& b : set.blobs)
        if (insideBorders(b, picture.cols, picture.rows) && b.height() > minHeight) found.push_back(&b);

    std::vector<int> widths, heights;
    std::vector<double> centres;
    for (const Blob* b : found) {
        widths.push_back(b->width());
        heights.push_back(b->height());
        centres.push_back(centreY(*b));
    }
    result.medianWidth = medianOf(widths);
    result.medianHeight = medianOf(heights);
    const double medianCentre = medianOf(centres);

    std::vector<const Blob*> kept;
    for (const Blob* b : found) {
        // Both bounds are relative and exclusive. With median centre 20 and tolerance 0.25, a
        // centre must lie strictly between 15 and 25; with median height 30, a height must lie
        // strictly between 22.5 and 37.5.
        const bool onLine = centreY(*b) > medianCentre * (1 - tolerance) && centreY(*b) < medianCentre * (1 + tolerance);
        const bool sized = b->height() > result.medianHeight * (1 - tolerance) &&
                           b->height() < result.medianHeight * (1 + tolerance);
        if (onLine && sized) kept.push_back(b);
    }
    // The picture is cleared and only the kept blobs are redrawn from the labels, which have the
    // same size as the picture.
    picture.setTo(0);
    drawBlobs(picture, set, kept, 255);
    result.count = static_cast<int>(kept.size());
    return result;
}

double skewAngle(const cv::Mat& picture) {
    std::vector<cv::Point> points;
    if (!picture.empty()) cv::findNonZero(picture, points);
    if (points.size() < 2) return 0.0;
    cv::Vec4f line;
    cv::fitLine(points, line, cv::DIST_L2, 0, 0.01, 0.01);
    double vx = line[0], vy = line[1];
    // The fitted direction has no sign; the text runs left to right.
    if (vx < 0) {
        vx = -vx;
        vy = -vy;
    }
    // Because vx is made non-negative, the result lies between -pi/2 and pi/2.
    return std::atan2(vy, vx);
}

cv::Mat rotateAboutCentre(const cv::Mat& picture, double angle) {
    if (picture.empty()) return picture.clone();
    // getRotationMatrix2D turns by its angle counter-clockwise on screen,
    // which is the negative direction in image coordinates.
    const cv::Point2f centre(float(picture.cols / 2), float(picture.rows / 2));
    // getRotationMatrix2D takes degrees, hence the conversion from radians.
    const cv::Mat m = cv::getRotationMatrix2D(centre, -angle * 180.0 / CV_PI, 1.0);
    cv::Mat out;
    cv::warpAffine(picture, out, m, picture.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return out;
}

} // namespace k3::plate

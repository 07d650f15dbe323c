/*
 * Finds plate-like regions in a grey picture. LocatePlate cuts off the top and bottom margins and
 * halves the rest. FindPlateCandidates then prepares a copy morphologically and keeps the ten
 * largest wide blobs. Each candidate is scored by the strength of vertical edges in the
 * unprocessed half-size picture. The best rectangle is mapped back to full-size coordinates as
 * left, top, right and bottom. FindPlateCandidates overwrites the picture it is given, which is
 * why LocatePlate hands it a clone.
 */
#include "PlateLocator.h"

#include "PlateBlobs.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace k3::plate {
namespace {

// A rectangular element of (2a + 1) × (2b + 1) pixels anchored at its centre.
void morph(cv::Mat& m, int op, int a, int b) {
    const cv::Mat element = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * a + 1, 2 * b + 1));
    cv::morphologyEx(m, m, op, element, cv::Point(-1, -1), 1);
}

void prepare(cv::Mat& m, int scale, int mode) {
    // Integer division: scale 2 gives k = 2, scale 1 gives 4, scale 3 gives 1, and scale 5 or more
    // gives 0, which makes 1 × 1 elements.
    const int k = scale != 0 ? 4 / scale : 4;
    switch (mode) {
    case kPrepareTopHat:
        // With k = 2 the top hat uses a 17 × 5 element and keeps bright detail smaller than that.
        // The close then joins characters sideways, the open removes thin remains, and Otsu
        // binarises.
        morph(m, cv::MORPH_TOPHAT, 4 * k, k);
        morph(m, cv::MORPH_CLOSE, 4 * k, 0);
        morph(m, cv::MORPH_OPEN, 2 * k, k);
        cv::threshold(m, m, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
        break;
    case kPrepareInvertedTopHat:
        // Inverts first so that dark characters on a light ground become bright before the same
        // steps.
        cv::bitwise_not(m, m);
        morph(m, cv::MORPH_TOPHAT, 12 * k, k);
        morph(m, cv::MORPH_CLOSE, 2 * k, 0);
        morph(m, cv::MORPH_OPEN, k, k);
        cv::threshold(m, m, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
        break;
    case kPrepareMeanThreshold:
        // Threshold at 60 % of the mean grey, then openings with 7 × 3 and 3 × 7 elements. Any
        // other mode leaves the picture as it is.
        cv::threshold(m, m, 0.6 * cv::mean(m)[0], 255, cv::THRESH_BINARY);
        morph(m, cv::MORPH_OPEN, 3, 1);
        morph(m, cv::MORPH_OPEN, 1, 3);
        break;
    default:
        break;
    }
}

} // namespace

int FindPlateCandidates(cv::Mat& picture, int scale, int mode, std::vector<cv::Rect>& rects) {
    rects.clear();
    if (picture.empty()) return 0;
    prepare(picture, scale, mode);
    const BlobSet set = findBlobs(picture, 127);
    const int width = picture.cols, height = picture.rows;
    std::vector<const Blob*> wide;
    for (const Blob& b : set.blobs) {
        // Blobs touching a border are dropped; a blob counts as wide when it is more than twice as
        // wide as it is high.
        if (!insideBorders(b, width, height) || b.height() <= 0) continue;
        if (double(b.width()) / double(b.height()) > 2.0) wide.push_back(&b);
    }
    // Largest area first; the stable sort keeps the found order among equal areas.
    std::stable_sort(wide.begin(), wide.end(), [](const Blob* a, const Blob* b) { return a->area > b->area; });
    if (wide.size() > 10) wide.resize(10);
    for (const Blob* b : wide) {
        // Grows the blob by 2 pixels, clamped at 0 and at the last column or row. The width right
        // − x excludes the right pixel itself.
        const int x = b->minX < 3 ? 0 : b->minX - 2;
        const int y = b->minY < 3 ? 0 : b->minY - 2;
        const int right = std::min(b->maxX + 2, width - 1);
        const int bottom = std::min(b->maxY + 2, height - 1);
        rects.emplace_back(x, y, right - x, bottom - y);
    }
    return static_cast<int>(rects.size());
}

LocatedPlate LocatePlate(const cv::Mat& picture, int topMargin, int bottomMargin, int mode) {
    LocatedPlate result;
    topMargin = std::max(topMargin, 0);
    bottomMargin = std::max(bottomMargin, 0);
    // The margins must leave at least one row, and the band needs two rows and columns to be
    // halved.
    if (picture.empty() || topMargin + bottomMargin >= picture.rows) return result;
    const cv::Mat band = picture.rowRange(topMargin, picture.rows - bottomMargin);
    if (band.cols < 2 || band.rows < 2) return result;
    cv::Mat half;
    cv::resize(band, half, cv::Size(band.cols / 2, band.rows / 2), 0, 0, cv::INTER_LINEAR);
    cv::Mat prepared = half.clone();
    std::vector<cv::Rect> rects;
    if (FindPlateCandidates(prepared, 2, mode, rects) == 0) return result;

    // Vertical strokes: the absolute horizontal derivative, above 40 only.
    cv::Mat dx;
    cv::Sobel(half, dx, CV_32F, 1, 0, 3);
    dx = cv::abs(dx);
    // TOZERO keeps values above 40 and sets the rest to 0, so weak gradients add nothing to a
    // score.
    cv::threshold(dx, dx, 40.0, 0.0, cv::THRESH_TOZERO);
    const cv::Rect whole(0, 0, half.cols, half.rows);
    for (const cv::Rect& r : rects) {
        const cv::Rect c = r & whole;
        if (c.empty()) continue;
        const double score = cv::sum(dx(c))[0];
        // The first candidate is always taken because the score starts negative. On a tie the
        // earlier, larger-area candidate stays.
        if (result.score < 0 || score > result.score) {
            result.score = score;
            // Back to full size: c = (50, 20, 60, 15) with topMargin 60 gives {100, 100, 220,
            // 130}.
            result.rect = {2 * c.x, topMargin + 2 * c.y, 2 * (c.x + c.width), topMargin + 2 * (c.y + c.height)};
        }
    }
    return result;
}

} // namespace k3::plate

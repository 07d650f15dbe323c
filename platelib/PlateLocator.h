// Finding the plate in a frame: wide blobs of a morphologically prepared
// picture are the candidates; the one with the most vertical edge energy (the
// strokes of characters) wins. The search runs on the half-size picture.
#pragma once

#include <opencv2/core.hpp>

#include <vector>

namespace k3::plate {

// Left, top, right, bottom, in frame pixels.
struct PlateRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const PlateRect&) const = default;
};

// Preparation modes of the candidate search.
enum : int { kPrepareNone = 0, kPrepareTopHat = 1, kPrepareInvertedTopHat = 2, kPrepareMeanThreshold = 4 };

// At most 10 rectangles (x, y, width, height) of wide blobs, largest blob
// first. picture is prepared in place.
int FindPlateCandidates(cv::Mat& picture, int scale, int mode, std::vector<cv::Rect>& rects);

struct LocatedPlate {
    double score = -1;   // -1: no candidate
    PlateRect rect;
};

LocatedPlate LocatePlate(const cv::Mat& picture, int topMargin, int bottomMargin, int mode);

} // namespace k3::plate

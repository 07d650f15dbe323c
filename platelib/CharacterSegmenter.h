// Separating the characters of a plate picture: binarise, keep the blobs of
// about the median character's height on about the median line, and redraw
// only those. Also the skew of the separated characters and the rotation that
// levels them.
#pragma once

#include <opencv2/core.hpp>

namespace k3::plate {

enum : int { kBinariseAdaptive = 0, kBinariseOtsu = 1 };

struct Segmentation {
    int count = 0;
    int medianWidth = 0;
    int medianHeight = 0;
};

// picture (8-bit grey) is replaced by the kept blobs drawn with 255 on 0.
// medianKnown chooses the larger block of the adaptive threshold, for
// pictures already scaled to the normal character size.
Segmentation SegmentCharacters(cv::Mat& picture, int binMode, double tolerance, double minHeight, bool medianKnown);

// Direction of the least-squares line through every non-zero pixel, in
// radians (image coordinates, y down); 0 for an empty picture.
double skewAngle(const cv::Mat& picture);

// Rotates picture about (width div 2, height div 2) by angle radians
// (image coordinates: positive turns the x axis towards y), bilinear, the
// border repeated so that no dark wedge enters the plate.
cv::Mat rotateAboutCentre(const cv::Mat& picture, double angle);

} // namespace k3::plate

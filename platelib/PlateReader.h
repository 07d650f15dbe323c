// Reading a located plate: cut it out at twice the size, separate the
// characters, level them, scale them to the normal character size (24 × 40),
// separate again and hand the result to the OCR engine. The score of a
// reading is the sum over its characters of 255 − confidence byte.
#pragma once

#include "OcrEngine.h"
#include "PlateLocator.h"
#include "PlateTemplate.h"

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace k3::plate {

struct Reading {
    std::string text;
    std::string layout;
    int score = 0;
};

// The largest picture the reader accepts (a plate wider or higher than this
// after normalisation is no plate).
inline constexpr int kMaxReadSide = 395;
inline constexpr int kMaxReadPixels = 156025;

// What a list of recognised symbols is worth: too few or too many, or more
// than three "0" or three "I", is worth 0. With templates, the text is cut to
// the first template layout found in it (each template in order, on the
// already cut text).
Reading judgeSymbols(const std::vector<OcrSymbol>& symbols, int minChars, int maxChars,
                     const std::vector<PlateTemplateRecord>& templates);

// picture: the separated characters, light on dark, upright.
Reading ReadCharacters(const cv::Mat& picture, OcrEngine* engine, const std::vector<PlateTemplateRecord>& templates,
                       int minChars = 6, int maxChars = 10);

struct RecognizedPlate {
    Reading reading;
    int angle = 0;         // degrees, truncated
    int scale = 0;         // percent off the normal character height, truncated
    cv::Mat normalised;    // the levelled plate at the normal character size
};

// The rectangle is in picture pixels (left, top, right, bottom).
RecognizedPlate RecognizePlate(const cv::Mat& picture, const PlateRect& rect, OcrEngine* engine,
                               const std::vector<PlateTemplateRecord>& templates);

// The plate cut out of picture at twice the size, as if the whole picture
// had been enlarged (bilinear) and the doubled rectangle cut from it.
cv::Mat enlargedCut(const cv::Mat& picture, const PlateRect& rect);

// (h ≥ 1 ? 1 − 1/h : h − 1) × 100, h = medianHeight / 40, truncated.
int scaleFromMedianHeight(int medianHeight);

} // namespace k3::plate

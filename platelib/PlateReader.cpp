/*
 * Reads a plate in two passes. RecognizePlate cuts the rectangle at double size, separates the
 * characters once to learn their median size and skew, levels the cut, scales it so the median
 * character is 24 × 40 and separates again. ReadCharacters puts the inverted result on a white
 * page for the engine and settles look-alike codes, and judgeSymbols scores the symbols and fits
 * them to a template.
 */
#include "PlateReader.h"

#include "CharacterGroups.h"
#include "CharacterSegmenter.h"
#include "CharacterSets.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace k3::plate {
namespace {

// Tesseract reads dark text on a light ground best, and wants a margin
// around the line.
constexpr int kOcrMargin = 8;

} // namespace

Reading judgeSymbols(const std::vector<OcrSymbol>& symbols, int minChars, int maxChars,
                     const std::vector<PlateTemplateRecord>& templates) {
    Reading r;
    const int n = static_cast<int>(symbols.size());
    // Empty, too short or too long lists give the default Reading: empty text and score 0.
    if (n == 0 || n < minChars || n > maxChars) return r;
    int zeros = 0, ies = 0;
    for (const OcrSymbol& s : symbols) {
        r.text.push_back(s.code);
        r.score += 255 - s.confidence;
        zeros += s.code == '0';
        ies += s.code == 'I';
    }
    // The whole reading is dropped, not just the suspect characters, so its score is 0 as well.
    if (zeros > 3 || ies > 3) return Reading{};
    r.layout.assign(r.text.size(), '*');
    for (const PlateTemplateRecord& t : templates) {
        const std::string want = t.layout();
        if (want.empty()) continue;
        const std::size_t at = layoutOf(r.text).find(want);
        if (at == std::string::npos) continue;
        r.text = r.text.substr(at, want.size());
        r.layout = want;
    }
    return r;
}

Reading ReadCharacters(const cv::Mat& picture, OcrEngine* engine, const std::vector<PlateTemplateRecord>& templates,
                       int minChars, int maxChars) {
    if (picture.empty() || picture.cols > kMaxReadSide || picture.rows > kMaxReadSide ||
        picture.cols * picture.rows > kMaxReadPixels || !engine)
        return Reading{};
    cv::Mat page(picture.rows + 2 * kOcrMargin, picture.cols + 2 * kOcrMargin, CV_8UC1, cv::Scalar(255));
    // The page is the picture plus kOcrMargin white pixels on each side; inverting the
    // light-on-dark characters into its middle makes them dark on white. For example, 100 × 40
    // becomes 116 × 56.
    cv::bitwise_not(picture, page(cv::Rect(kOcrMargin, kOcrMargin, picture.cols, picture.rows)));
    std::vector<OcrSymbol> symbols = engine->recognize(page);
    std::string codes;
    for (const OcrSymbol& s : symbols) codes.push_back(s.code);
    // The codes pass through a plain string and are copied back by position, so each symbol keeps
    // its own confidence.
    settleLookAlikes(codes, characterGroups(picture));
    for (std::size_t i = 0; i < symbols.size(); ++i) symbols[i].code = codes[i];
    return judgeSymbols(symbols, minChars, maxChars, templates);
}

cv::Mat enlargedCut(const cv::Mat& picture, const PlateRect& rect) {
    const cv::Rect whole(0, 0, picture.cols, picture.rows);
    const cv::Rect inner = cv::Rect(rect.left, rect.top, rect.width(), rect.height()) & whole;
    if (inner.empty()) return {};
    // One pixel of context on every side makes the bilinear samples at the
    // cut's edges the same as those of the whole enlarged picture.
    const cv::Rect outer = cv::Rect(inner.x - 1, inner.y - 1, inner.width + 2, inner.height + 2) & whole;
    cv::Mat big;
    cv::resize(picture(outer), big, cv::Size(outer.width * 2, outer.height * 2), 0, 0, cv::INTER_LINEAR);
    // Example: rect 10,5–40,15 in a large picture gives outer (9,4,32,12), enlarged to 64 × 24,
    // and the crop (2,2,60,20). At the picture's border the offset is 0. clone() detaches the
    // result from big.
    return big(cv::Rect(2 * (inner.x - outer.x), 2 * (inner.y - outer.y), 2 * inner.width, 2 * inner.height)).clone();
}

int scaleFromMedianHeight(int medianHeight) {
    const double h = medianHeight / 40.0;
    // Example: medianHeight 80 gives h = 2 and 50, 20 gives h = 0.5 and −50, and 40 gives 0. The
    // cast truncates toward zero.
    const double s = (h >= 1 ? 1 - 1 / h : h - 1) * 100;
    return static_cast<int>(s);
}

RecognizedPlate RecognizePlate(const cv::Mat& picture, const PlateRect& rect, OcrEngine* engine,
                               const std::vector<PlateTemplateRecord>& templates) {
    RecognizedPlate out;
    const cv::Mat cut = enlargedCut(picture, rect);
    if (cut.empty()) return out;
    cv::Mat separated = cut.clone();
    const Segmentation first = SegmentCharacters(separated, kBinariseAdaptive, 0.7, cut.rows / 8.0, false);
    // Two pieces or fewer end the reading; the zero checks also guard the divisions below.
    if (first.count <= 2 || first.medianWidth <= 0 || first.medianHeight <= 0) return out;
    const double skew = skewAngle(separated);
    const cv::Mat levelled = rotateAboutCentre(cut, -skew);
    // Example: a levelled cut of 200 × 80 with a median character of 20 × 32 becomes 240 × 100;
    // integer division truncates.
    const int width = levelled.cols * 24 / first.medianWidth;
    const int height = levelled.rows * 40 / first.medianHeight;
    // Larger than the reader takes: no need to separate what cannot be read.
    if (width <= 0 || height <= 0 || width > kMaxReadSide || height > kMaxReadSide) return out;
    cv::resize(levelled, out.normalised, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
    cv::Mat characters = out.normalised.clone();
    const Segmentation second = SegmentCharacters(characters, kBinariseAdaptive, 0.9, 30, true);
    if (second.count <= 2) return out;
    out.reading = ReadCharacters(characters, engine, templates);
    // Angle and scale are reported only with a reading of non-zero score; scale uses the first
    // pass's median height, measured in the doubled cut.
    if (out.reading.score != 0) {
        out.angle = static_cast<int>(skew * 180.0 / CV_PI);
        out.scale = scaleFromMedianHeight(first.medianHeight);
    }
    return out;
}

} // namespace k3::plate

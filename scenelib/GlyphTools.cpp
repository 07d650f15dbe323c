// Picture-file tools: thumbnail, perspective straightening, averaged glyph.
#include "GlyphTools.h"

#include "Blobs.h"
#include "Frame.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace k3::scene;

namespace {

// A sample's number c selects kAlphabet[c]; the size counts the characters without the terminator.
constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr int kAlphabetSize = 36;

// The sample pictures "./abc/*.bmp" (extension in any case), sorted by name
// so that the sum is built in the same order on every run.
std::vector<fs::path> samplePictures() {
    // "abc" is relative to the working directory. A missing folder or a read error ends the
    // listing with what was found so far, without throwing.
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it("abc", ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::string ext = it->path().extension().string();
        // Lower-casing makes ".BMP" and ".Bmp" match as well.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ext == ".bmp") files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The character a sample stands for: the number its name begins with, 0..35
// into the alphabet; -1 when the name begins otherwise.
int sampleCharacter(const fs::path& file) {
    // "07x.bmp" gives 7 and "35.bmp" gives 35 ('Z'). "123.bmp" gives -1 because 123 is past 35,
    // and "1234.bmp" gives -1 because a fourth digit follows the three read.
    const std::string name = file.filename().string();
    std::size_t digits = 0;
    while (digits < name.size() && digits < 3 && std::isdigit(static_cast<unsigned char>(name[digits]))) ++digits;
    if (digits == 0 || (digits < name.size() && std::isdigit(static_cast<unsigned char>(name[digits])))) return -1;
    const int n = std::atoi(name.substr(0, digits).c_str());
    return n < kAlphabetSize ? n : -1;
}

// Adds one sample's largest region, scaled to n rows and centred, to the sum.
bool addSample(const cv::Mat& grey, double size, int n, cv::Mat& sum) {
    // Threshold 0 makes every nonzero pixel part of a region. The labels are kept so the chosen
    // region can be cut out without other regions that share its box.
    const BlobSet set = findBlobs(grey, 0, true);
    const Blob* best = nullptr;
    // On equal areas the first region in row order stays.
    for (const Blob& b : set.blobs)
        if (!best || b.area > best->area) best = &b;
    if (!best) return false;
    const cv::Rect box(best->minX, best->minY, best->width(), best->height());
    cv::Mat glyph;
    // The result is 1.0 where a pixel belongs to the region, else 0, so one sample adds at most 1
    // to any pixel of the sum.
    cv::compare(set.labels(box), cv::Scalar(best->label), glyph, cv::CMP_EQ);
    glyph.convertTo(glyph, CV_32F, 1.0 / 255.0);
    // This keeps the box's aspect at n rows: with n 20, a 10 x 20 box gets width 10 and is placed
    // at x 5.
    const double w = std::trunc(size * box.width / box.height);
    const int width = static_cast<int>(std::clamp(w, 1.0, static_cast<double>(kMaxSide)));
    cv::Mat scaled;
    cv::resize(glyph, scaled, cv::Size(width, n), 0, 0, cv::INTER_LINEAR);
    // A glyph wider than it is high keeps its middle n columns.
    if (width > n) scaled = scaled(cv::Rect((width - n) / 2, 0, n, n));
    const int x = (n - scaled.cols) / 2;
    // scaled.cols is at most n here, so the rectangle lies within sum.
    cv::Mat target = sum(cv::Rect(x, 0, scaled.cols, n));
    target += scaled;
    return true;
}

} // namespace

extern "C" int omThumb(const char* srcPath, const char* dstPath, int width, int height) {
    return guarded(-2, [&] {
        if (!srcPath || !dstPath) return -1;
        const cv::Mat src = cv::imread(srcPath, cv::IMREAD_COLOR);
        if (src.empty()) return -1;
        // A null path or an unloadable source gives -1 before the size is checked; exceptions give
        // -2.
        if (width < 8 || height < 8 || width > kMaxSide || height > kMaxSide) return -3;
        cv::Mat thumb;
        cv::resize(src, thumb, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
        return cv::imwrite(dstPath, thumb) ? 0 : -2;
    });
}

extern "C" void omPerspective(const char* srcPath, const char* dstPath, const int points[][2], int count) {
    guardedVoid([&] {
        if (!srcPath || !dstPath || !points || count < 4) return;
        const cv::Mat src = cv::imread(srcPath, cv::IMREAD_COLOR);
        if (src.empty()) return;
        int minX = points[0][0], maxX = minX, minY = points[0][1], maxY = minY;
        for (int i = 1; i < count; ++i) {
            minX = std::min(minX, points[i][0]);
            maxX = std::max(maxX, points[i][0]);
            minY = std::min(minY, points[i][1]);
            maxY = std::max(maxY, points[i][1]);
        }
        // The corners run top-left, bottom-left, bottom-right, top-right of the box over all count
        // points.
        const std::array<cv::Point2f, 4> corners{cv::Point2f(minX, minY), cv::Point2f(minX, maxY),
                                                 cv::Point2f(maxX, maxY), cv::Point2f(maxX, minY)};
        std::array<cv::Point2f, 4> from, to;
        std::array<bool, 4> used{};
        for (int i = 0; i < 4; ++i) {
            int best = 0;
            long long bestDist = -1;
            for (int c = 0; c < 4; ++c) {
                // Manhattan distance; on a tie the earlier corner stays.
                const long long d = std::llabs(static_cast<long long>(points[i][0]) - static_cast<long long>(corners[c].x)) +
                                    std::llabs(static_cast<long long>(points[i][1]) - static_cast<long long>(corners[c].y));
                if (bestDist < 0 || d < bestDist) bestDist = d, best = c;
            }
            // Two points on one corner leave no transform to solve.
            if (used[best]) return;
            used[best] = true;
            from[i] = cv::Point2f(points[i][0], points[i][1]);
            to[i] = corners[best];
        }
        // The warp keeps the source's size and coordinates, so the box is cut at the same place.
        // Parts mapped from outside the source are black.
        const cv::Rect cut = cv::Rect(minX, minY, maxX - minX, maxY - minY) & cv::Rect(0, 0, src.cols, src.rows);
        if (cut.empty()) return;
        const cv::Mat m = cv::getPerspectiveTransform(from.data(), to.data());
        cv::Mat warped;
        cv::warpPerspective(src, warped, m, src.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
        cv::imwrite(dstPath, warped(cut));
    });
}

extern "C" void omSumSym(const char* characters, double size, unsigned char* out, int* outWidth, int* outHeight) {
    if (!outWidth || !outHeight) return;
    // The capacity is read before both are zeroed, so every early return reports 0 x 0.
    const int capWidth = *outWidth, capHeight = *outHeight;
    *outWidth = 0;
    *outHeight = 0;
    guardedVoid([&] {
        // The negated test also rejects a NaN size.
        if (!characters || !(size >= 1.0) || size >= kMaxSide + 1.0) return;
        const int n = static_cast<int>(std::trunc(size));
        cv::Mat sum = cv::Mat::zeros(n, n, CV_32F);
        int count = 0;
        for (const fs::path& file : samplePictures()) {
            const int c = sampleCharacter(file);
            // c is below 36, so kAlphabet[c] is never the terminator and strchr matches only
            // listed characters.
            if (c < 0 || !std::strchr(characters, kAlphabet[c])) continue;
            const cv::Mat grey = cv::imread(file.string(), cv::IMREAD_GRAYSCALE);
            if (grey.empty()) continue;
            if (addSample(grey, size, n, sum)) ++count;
        }
        if (count == 0) return;
        cv::Mat mean;
        // Each pixel of sum is at most count, so scaling by 255 / count stays within 0..255: three
        // samples all set at a pixel give 3, then 255.
        sum.convertTo(mean, CV_8U, 255.0 / count);
        cv::Mat columns;
        // These are column sums of the mean; zero columns at either side are trimmed below.
        cv::reduce(mean, columns, 0, cv::REDUCE_SUM, CV_32S);
        int first = 0, last = n - 1;
        while (first < n && columns.at<int>(0, first) == 0) ++first;
        while (last >= first && columns.at<int>(0, last) == 0) --last;
        if (first > last) return;
        // Inverted: pixels where every sample had ink become 0, and empty ones 255.
        cv::Mat glyph = 255 - mean(cv::Rect(first, 0, last - first + 1, n));
        *outWidth = glyph.cols;
        *outHeight = glyph.rows;
        // The size is reported even when nothing is copied, so a first call with out null can size
        // the buffer. A 13 x 20 glyph has 16-byte rows and needs 320 bytes.
        const std::size_t capacity =
            capWidth > 0 && capHeight > 0 && capWidth <= kMaxSide && capHeight <= kMaxSide
                ? frameBytes(capWidth, capHeight, 1) : 0;
        if (!out || frameBytes(glyph.cols, glyph.rows, 1) > capacity) return;
        // Copies into out with rows padded to 4 bytes, as the capacity was computed.
        glyph.copyTo(wrapFrame(out, glyph.cols, glyph.rows, 1));
    });
}

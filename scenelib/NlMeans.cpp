// The denoiser and its exports gray_nlm2, GrayNlm2RGB, yuv_nlm2.
//
// The picture is padded by patchRadius zeros on every side. Pixels of the
// picture itself all use full patches and only other picture pixels as
// candidates, so their patch distances are computed offset by offset with
// running box sums (exact integer sums of squared differences). The padding
// pixels use smaller patches and are computed one by one.
#include "NlMeans.h"

#include "Frame.h"
#include "YuvConvert.h"
#include "scenelib.h"

#include <opencv2/core/types_c.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

namespace k3::scene {

namespace {

constexpr int kTableSize = 300000;   // e[i] = exp(-i / 10000), weights vanish from t = 30 on
constexpr int kMaxRadius = 64;
constexpr int kBandRows = 32;

// The exponential table plus one guard entry equal to the last, so that the
// interpolation of the last interval never reads past the table.
const std::vector<float>& expTable() {
    static const std::vector<float> table = [] {
        std::vector<float> t(kTableSize + 1);
        for (int i = 0; i < kTableSize; ++i) t[static_cast<std::size_t>(i)] = static_cast<float>(std::exp(-i / 10000.0));
        t[kTableSize] = t[kTableSize - 1];
        return t;
    }();
    return table;
}

// E(t) for t = index / 10000: 0 from t = 30 on, else the table interpolated.
inline float weightAt(const float* table, float index) {
    if (!(index < static_cast<float>(kTableSize))) return 0.0f;
    const int i = static_cast<int>(index);
    const float f = index - static_cast<float>(i);
    return table[i] + f * (table[i + 1] - table[i]);
}

// Weights by integer patch distance (sum of squared differences): a table
// read per distance below the cut-off when that table is small, else the
// exponential table itself. Both give E(ssd * indexScale / 10000).
class DirectWeights {
public:
    DirectWeights(float indexScale, std::int64_t maxSsd) {
        const float* table = expTable().data();
        const double cut = std::ceil(kTableSize / static_cast<double>(indexScale));
        const std::int64_t size = std::min<std::int64_t>(static_cast<std::int64_t>(std::min(cut, 1e12)), maxSsd + 1);
        weights_.resize(static_cast<std::size_t>(size) + 1);
        for (std::int64_t i = 0; i < size; ++i)
            weights_[static_cast<std::size_t>(i)] = weightAt(table, static_cast<float>(i) * indexScale);
        weights_.back() = 0.0f;   // every distance from the cut-off on
        last_ = static_cast<std::int32_t>(size);
    }
    static bool fits(float indexScale, std::int64_t maxSsd) {
        return std::min(std::ceil(kTableSize / static_cast<double>(indexScale)), static_cast<double>(maxSsd + 1)) <=
               kMaxDirectWeights;
    }
    float operator()(std::int32_t ssd) const { return weights_[static_cast<std::size_t>(std::min(ssd, last_))]; }

private:
    static constexpr double kMaxDirectWeights = 1 << 20;
    std::vector<float> weights_;
    std::int32_t last_ = 0;
};

class TableWeights {
public:
    explicit TableWeights(float indexScale) : table_(expTable().data()), scale_(indexScale) {}
    float operator()(std::int32_t ssd) const { return weightAt(table_, static_cast<float>(ssd) * scale_); }

private:
    const float* table_;
    float scale_;
};

// One band of picture rows [y0, y1) of the padded picture. A pair of pixels
// looks alike both ways, so each offset is visited once and its weight is
// added to both pixels; the lower pixel of a pair may lie up to searchRadius
// rows below the band, so the band's sums run that far.
struct BandSums {
    int y0 = 0, y1 = 0, rows = 0, cols = 0;   // rows = y1 - y0 + the rows below
    std::vector<float> sum, weighted, highest;   // S, T, m per pixel, `cols` a row
};

template <class Weights>
void interiorBand(const cv::Mat& padded, int pr, int sr, const Weights& weight, BandSums& band) {
    const int W = padded.cols, H = padded.rows;
    const int xFirst = pr, xEnd = W - pr;   // picture columns
    const int y0 = band.y0, y1 = band.y1, cols = xEnd - xFirst;
    band.rows = std::min(y1 + sr, H - pr) - y0;
    band.cols = cols;
    const std::size_t n = static_cast<std::size_t>(band.rows) * cols;
    band.sum.assign(n, 0.0f);
    band.weighted.assign(n, 0.0f);
    band.highest.assign(n, 0.0f);
    std::vector<std::uint16_t> diff(static_cast<std::size_t>(y1 - y0 + 2 * pr) * W);
    std::vector<std::int32_t> column(static_cast<std::size_t>(W));

    for (int dv = 0; dv <= sr; ++dv) {
        // Rows whose partner row is a picture row too.
        const int ya = y0, yb = std::min(y1, H - pr - dv);
        if (ya >= yb) continue;
        for (int du = dv == 0 ? 1 : -sr; du <= sr; ++du) {
            const int xa = std::max(xFirst, pr - du), xb = std::min(xEnd, W - pr - du);
            if (xa >= xb) continue;
            // Squared differences for the rows the patches of rows ya..yb cover.
            const int ca = xa - pr, cb = xb + pr;
            for (int r = ya - pr; r < yb + pr; ++r) {
                const std::uint8_t* p = padded.ptr<std::uint8_t>(r);
                const std::uint8_t* q = padded.ptr<std::uint8_t>(r + dv) + du;
                std::uint16_t* d = diff.data() + static_cast<std::size_t>(r - (ya - pr)) * W;
                for (int x = ca; x < cb; ++x) {
                    const int e = static_cast<int>(p[x]) - q[x];
                    d[x] = static_cast<std::uint16_t>(e * e);
                }
            }
            std::fill(column.begin() + ca, column.begin() + cb, 0);
            for (int r = 0; r < 2 * pr + 1; ++r) {
                const std::uint16_t* d = diff.data() + static_cast<std::size_t>(r) * W;
                for (int x = ca; x < cb; ++x) column[static_cast<std::size_t>(x)] += d[x];
            }
            for (int y = ya; y < yb; ++y) {
                if (y > ya) {
                    const std::uint16_t* add = diff.data() + static_cast<std::size_t>(y + pr - (ya - pr)) * W;
                    const std::uint16_t* sub = diff.data() + static_cast<std::size_t>(y - pr - 1 - (ya - pr)) * W;
                    for (int x = ca; x < cb; ++x) column[static_cast<std::size_t>(x)] += add[x] - sub[x];
                }
                const std::uint8_t* here = padded.ptr<std::uint8_t>(y);
                const std::uint8_t* there = padded.ptr<std::uint8_t>(y + dv) + du;
                // Rows of this band's sums, indexed from the first picture column.
                const std::size_t rowP = static_cast<std::size_t>(y - y0) * cols;
                const std::size_t rowQ = static_cast<std::size_t>(y + dv - y0) * cols;
                float* sP = band.sum.data() + rowP;
                float* tP = band.weighted.data() + rowP;
                float* mP = band.highest.data() + rowP;
                float* sQ = band.sum.data() + rowQ;
                float* tQ = band.weighted.data() + rowQ;
                float* mQ = band.highest.data() + rowQ;
                std::int32_t box = 0;
                for (int i = xa - pr; i < xa + pr; ++i) box += column[static_cast<std::size_t>(i)];
                for (int x = xa; x < xb; ++x) {
                    box += column[static_cast<std::size_t>(x + pr)];
                    const float w = weight(box);
                    box -= column[static_cast<std::size_t>(x - pr)];
                    const int kp = x - xFirst, kq = x + du - xFirst;
                    sP[kp] += w;
                    tP[kp] += w * there[x];
                    mP[kp] = std::max(mP[kp], w);
                    sQ[kq] += w;
                    tQ[kq] += w * here[x];
                    mQ[kq] = std::max(mQ[kq], w);
                }
            }
        }
    }
}

// One padding pixel, whose patch shrinks to the distance from the padded edge.
float borderPixel(const cv::Mat& padded, int pr, int sr, double h2, int x, int y) {
    const float* table = expTable().data();
    const int W = padded.cols, H = padded.rows;
    const int r = std::min({pr, x, y, W - 1 - x, H - 1 - y});
    const int side = 2 * r + 1;
    const double indexScale = std::min(10000.0 / (side * side * h2), static_cast<double>(FLT_MAX));
    double s = 0, t = 0, m = 0;
    for (int v = std::max(y - sr, r); v <= std::min(y + sr, H - 1 - r); ++v) {
        for (int u = std::max(x - sr, r); u <= std::min(x + sr, W - 1 - r); ++u) {
            if (u == x && v == y) continue;
            std::int64_t ssd = 0;
            for (int j = -r; j <= r; ++j) {
                const std::uint8_t* a = padded.ptr<std::uint8_t>(y + j);
                const std::uint8_t* b = padded.ptr<std::uint8_t>(v + j);
                for (int i = -r; i <= r; ++i) {
                    const int e = a[x + i] - b[u + i];
                    ssd += e * e;
                }
            }
            const double w = weightAt(table, static_cast<float>(static_cast<double>(ssd) * indexScale));
            s += w;
            t += w * padded.at<std::uint8_t>(v, u);
            m = std::max(m, w);
        }
    }
    const double value = padded.at<std::uint8_t>(y, x);
    return static_cast<float>(s + m > 1e-10 ? (m * value + t) / (s + m) : value);
}

} // namespace

bool validNlMeans(int patchRadius, int searchRadius, double h) {
    return patchRadius >= 0 && searchRadius >= 0 && patchRadius <= kMaxRadius && searchRadius <= kMaxRadius &&
           h > 0 && std::isfinite(h);
}

void nlMeans(const cv::Mat& src, cv::Mat& dst, int pr, int sr, double h) {
    cv::Mat padded;
    cv::copyMakeBorder(src, padded, pr, pr, pr, pr, cv::BORDER_CONSTANT, cv::Scalar(0));
    const int W = padded.cols, H = padded.rows;
    const double h2 = h * h;
    const int side = 2 * pr + 1;
    const float indexScale = static_cast<float>(std::min(10000.0 / (side * side * h2), static_cast<double>(FLT_MAX)));
    cv::Mat out(H, W, CV_32F);

    // The picture's own pixels, band by band, then each row from the bands that reach it.
    const int bands = (src.rows + kBandRows - 1) / kBandRows;
    std::vector<BandSums> sums(static_cast<std::size_t>(bands));
    const std::int64_t maxSsd = static_cast<std::int64_t>(side) * side * 255 * 255;
    const bool direct = DirectWeights::fits(indexScale, maxSsd);
    const DirectWeights directWeights = direct ? DirectWeights(indexScale, maxSsd) : DirectWeights(FLT_MAX, 0);
    const TableWeights tableWeights(indexScale);
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
        for (int b = range.start; b < range.end; ++b) {
            BandSums& band = sums[static_cast<std::size_t>(b)];
            band.y0 = pr + b * kBandRows;
            band.y1 = std::min(pr + src.rows, band.y0 + kBandRows);
            if (direct)
                interiorBand(padded, pr, sr, directWeights, band);
            else
                interiorBand(padded, pr, sr, tableWeights, band);
        }
    });
    cv::parallel_for_(cv::Range(pr, pr + src.rows), [&](const cv::Range& range) {
        std::vector<float> s(static_cast<std::size_t>(src.cols)), t(s.size()), m(s.size());
        for (int y = range.start; y < range.end; ++y) {
            std::fill(s.begin(), s.end(), 0.0f);
            std::fill(t.begin(), t.end(), 0.0f);
            std::fill(m.begin(), m.end(), 0.0f);
            for (int b = (y - pr) / kBandRows; b >= 0; --b) {
                const BandSums& band = sums[static_cast<std::size_t>(b)];
                if (y >= band.y0 + band.rows) break;
                const std::size_t row = static_cast<std::size_t>(y - band.y0) * band.cols;
                for (int x = 0; x < src.cols; ++x) {
                    s[static_cast<std::size_t>(x)] += band.sum[row + x];
                    t[static_cast<std::size_t>(x)] += band.weighted[row + x];
                    m[static_cast<std::size_t>(x)] = std::max(m[static_cast<std::size_t>(x)], band.highest[row + x]);
                }
            }
            const std::uint8_t* p = padded.ptr<std::uint8_t>(y) + pr;
            float* o = out.ptr<float>(y) + pr;
            for (int x = 0; x < src.cols; ++x) {
                const float sx = s[static_cast<std::size_t>(x)], mx = m[static_cast<std::size_t>(x)];
                o[x] = sx + mx > 1e-10f ? (mx * p[x] + t[static_cast<std::size_t>(x)]) / (sx + mx) : p[x];
            }
        }
    });
    if (pr > 0) {
        cv::parallel_for_(cv::Range(0, H), [&](const cv::Range& range) {
            for (int y = range.start; y < range.end; ++y) {
                float* o = out.ptr<float>(y);
                const bool wholeRow = y < pr || y >= H - pr;
                for (int x = 0; x < W; ++x) {
                    if (!wholeRow && x == pr) x = W - pr;   // skip the picture's own pixels
                    o[x] = borderPixel(padded, pr, sr, h2, x, y);
                }
            }
        });
    }

    double lo = 0, hi = 0;
    cv::minMaxLoc(out, &lo, &hi);
    const cv::Mat picture = out(cv::Rect(pr, pr, src.cols, src.rows));
    if (hi > lo)
        picture.convertTo(dst, CV_8U, 255.0 / (hi - lo), -lo * 255.0 / (hi - lo));
    else
        picture.convertTo(dst, CV_8U);
}

} // namespace k3::scene

using namespace k3::scene;

namespace {

// Each of the three channels of a colour picture on its own.
void nlMeansColour(const cv::Mat& src, cv::Mat& dst, int pr, int sr, double h) {
    cv::Mat channels[3];
    cv::split(src, channels);
    for (cv::Mat& c : channels) nlMeans(c, c, pr, sr, h);
    cv::merge(channels, 3, dst);
}

// An 8-bit grey image header, validated; empty when unusable.
cv::Mat headerPicture(const IplImage* image) {
    if (!image || image->nSize != static_cast<int>(sizeof(IplImage)) || image->nChannels != 1 ||
        image->depth != IPL_DEPTH_8U || !image->imageData || !validSize(image->width, image->height) ||
        image->widthStep < image->width ||
        static_cast<long long>(image->widthStep) * image->height > image->imageSize)
        return {};
    cv::Mat whole(image->height, image->width, CV_8UC1, image->imageData, static_cast<std::size_t>(image->widthStep));
    if (!image->roi) return whole;
    const IplROI& roi = *image->roi;
    const cv::Rect r(roi.xOffset, roi.yOffset, roi.width, roi.height);
    if (roi.coi != 0 || r.empty() || (r & cv::Rect(0, 0, whole.cols, whole.rows)) != r) return {};
    return whole(r);
}

} // namespace

extern "C" void gray_nlm2(const struct _IplImage* in, struct _IplImage* out, int patchRadius, int searchRadius,
                          float h) {
    if (!validNlMeans(patchRadius, searchRadius, h)) return;
    guardedVoid([&] {
        const cv::Mat src = headerPicture(in);
        cv::Mat dst = headerPicture(out);
        if (src.empty() || dst.empty() || src.size() != dst.size()) return;
        cv::Mat result;
        nlMeans(src, result, patchRadius, searchRadius, h);
        result.copyTo(dst);
    });
}

extern "C" void GrayNlm2RGB(const uint8_t* src, uint8_t* dst, int width, int height, int patchRadius,
                            int searchRadius, double h) {
    if (!src || !dst || !validSize(width, height) || !validNlMeans(patchRadius, searchRadius, h)) return;
    guardedVoid([&] {
        cv::Mat result;
        nlMeansColour(wrapFrame(src, width, height, 3), result, patchRadius, searchRadius, h);
        result.copyTo(wrapFrame(dst, width, height, 3));
    });
}

extern "C" void yuv_nlm2(const uint8_t* yuvIn, uint8_t* yuvOut, int width, int height, int patchRadius,
                         int searchRadius, float h) {
    if (!yuvIn || !validYuvSize(width, height) || !validNlMeans(patchRadius, searchRadius, h)) return;
    guardedVoid([&] {
        cv::Mat rgb(height, width, CV_8UC3), result;
        yuvToRgb(yuvIn, width, height, rgb);
        nlMeansColour(rgb, result, patchRadius, searchRadius, h);
        if (yuvOut) rgbToYuv(result, yuvOut);
    });
}

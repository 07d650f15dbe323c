// Colour conversions and their exports.
#include "YuvConvert.h"

#include "Debug.h"
#include "Frame.h"
#include "scenelib.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace k3::scene {

namespace {

constexpr int kHalf = 0x8000;   // one half in 16.16

YuvTables buildTables() {
    YuvTables t{};
    for (int s = 0; s < 256; ++s) {
        t.y[s] = -0x12A150 + s * 0x12A15;
        t.vr[s] = -0xCC4A80 + s * 0x19895;
        t.ub[s] = -0x1023480 + s * 0x20469;
        t.ug[s] = -0x322580 + s * 0x644B;
        t.vg[s] = -0x680F80 + s * 0xD01F;
    }
    for (int i = -384; i < 640; ++i) t.clamp[i + 384] = static_cast<std::uint8_t>(std::clamp(i, 0, 255));
    return t;
}

} // namespace

const YuvTables& yuvTables() {
    static const YuvTables tables = buildTables();
    return tables;
}

bool validYuvSize(int width, int height) {
    return validSize(width, height) && width % 2 == 0 && height % 2 == 0;
}

void yuvToRgb(const std::uint8_t* yuv, int width, int height, cv::Mat& rgb) {
    const YuvTables& t = yuvTables();
    const std::uint8_t* const clamp = t.clamp + 384;
    const int cw = width / 2;
    const std::uint8_t* planeY = yuv;
    const std::uint8_t* planeU = yuv + static_cast<std::size_t>(width) * height;
    const std::uint8_t* planeV = planeU + static_cast<std::size_t>(cw) * (height / 2);
    cv::parallel_for_(cv::Range(0, height / 2), [&](const cv::Range& pairs) {
        for (int j = pairs.start; j < pairs.end; ++j) {
            const std::uint8_t* y0 = planeY + static_cast<std::size_t>(2 * j) * width;
            const std::uint8_t* y1 = y0 + width;
            const std::uint8_t* u = planeU + static_cast<std::size_t>(j) * cw;
            const std::uint8_t* v = planeV + static_cast<std::size_t>(j) * cw;
            std::uint8_t* o0 = rgb.ptr<std::uint8_t>(2 * j);
            std::uint8_t* o1 = rgb.ptr<std::uint8_t>(2 * j + 1);
            for (int i = 0; i < cw; ++i) {
                const int r = t.vr[v[i]], g = -t.vg[v[i]] - t.ug[u[i]], b = t.ub[u[i]];
                const auto put = [&](std::uint8_t* o, int luma) {
                    // Half a unit before the shift rounds instead of truncating, so that
                    // the white of video range (235) comes out 255, not 254.
                    const int l = t.y[luma] + kHalf;
                    o[0] = clamp[(l + r) >> 16];
                    o[1] = clamp[(l + g) >> 16];
                    o[2] = clamp[(l + b) >> 16];
                };
                put(o0 + 6 * i, y0[2 * i]);
                put(o0 + 6 * i + 3, y0[2 * i + 1]);
                put(o1 + 6 * i, y1[2 * i]);
                put(o1 + 6 * i + 3, y1[2 * i + 1]);
            }
        }
    });
}

void rgbToYuv(const cv::Mat& rgb, std::uint8_t* yuv) {
    const int width = rgb.cols, height = rgb.rows, cw = width / 2;
    std::uint8_t* planeY = yuv;
    std::uint8_t* planeU = yuv + static_cast<std::size_t>(width) * height;
    std::uint8_t* planeV = planeU + static_cast<std::size_t>(cw) * (height / 2);
    // The coefficients times 10 000, so that every result is the exact
    // truncation of the real-valued formula.
    const auto chromaU = [](int r, int g, int b) { return std::clamp(5000 * b - 3312 * g - 1688 * r + 1280000, 0, 2550000); };
    const auto chromaV = [](int r, int g, int b) { return std::clamp(5000 * r - 4184 * g - 816 * b + 1280000, 0, 2550000); };
    cv::parallel_for_(cv::Range(0, height / 2), [&](const cv::Range& pairs) {
        for (int j = pairs.start; j < pairs.end; ++j) {
            const std::uint8_t* p0 = rgb.ptr<std::uint8_t>(2 * j);
            const std::uint8_t* p1 = rgb.ptr<std::uint8_t>(2 * j + 1);
            std::uint8_t* y0 = planeY + static_cast<std::size_t>(2 * j) * width;
            std::uint8_t* y1 = y0 + width;
            for (int x = 0; x < width; ++x) {
                y0[x] = static_cast<std::uint8_t>((2989 * p0[3 * x] + 5866 * p0[3 * x + 1] + 1145 * p0[3 * x + 2]) / 10000);
                y1[x] = static_cast<std::uint8_t>((2989 * p1[3 * x] + 5866 * p1[3 * x + 1] + 1145 * p1[3 * x + 2]) / 10000);
            }
            for (int i = 0; i < cw; ++i) {
                int su = 0, sv = 0;
                for (const std::uint8_t* p : {p0 + 6 * i, p0 + 6 * i + 3, p1 + 6 * i, p1 + 6 * i + 3}) {
                    su += chromaU(p[0], p[1], p[2]);
                    sv += chromaV(p[0], p[1], p[2]);
                }
                planeU[static_cast<std::size_t>(j) * cw + i] = static_cast<std::uint8_t>(su / 40000);
                planeV[static_cast<std::size_t>(j) * cw + i] = static_cast<std::uint8_t>(sv / 40000);
            }
        }
    });
}

} // namespace k3::scene

using namespace k3::scene;

extern "C" void yuv_init_tbl(void) { yuvTables(); }

extern "C" void yuv2rgb420(const uint8_t* yuv, uint8_t* rgb, int width, int height) {
    if (!yuv || !rgb || !validYuvSize(width, height)) return;
    guardedVoid([&] {
        cv::Mat out = wrapFrame(rgb, width, height, 3);
        yuvToRgb(yuv, width, height, out);
    });
}

extern "C" void rgb2yuv422(const uint8_t* rgb, uint8_t* yuv, int width, int height) {
    if (!yuv || !rgb || !validYuvSize(width, height)) return;
    guardedVoid([&] { rgbToYuv(wrapFrame(rgb, width, height, 3), yuv); });
}

extern "C" void yuv_scale(const uint8_t* yuv, uint8_t* rgbOut, int width, int height, int outWidth, int outHeight) {
    if (!yuv || !rgbOut || !validYuvSize(width, height) || !validSize(outWidth, outHeight)) return;
    guardedVoid([&] {
        cv::Mat rgb(height, width, CV_8UC3);
        yuvToRgb(yuv, width, height, rgb);
        cv::Mat out = wrapFrame(rgbOut, outWidth, outHeight, 3);
        cv::resize(rgb, out, out.size(), 0, 0, cv::INTER_LINEAR);
        if (showing()) {
            cv::Mat bgr;
            cv::cvtColor(out, bgr, cv::COLOR_RGB2BGR);
            show("video", bgr);
        }
    });
}

// acc_*: a long-exposure view for dark scenes, the sum of the frames since
// acc_start stretched to 0..255.
#include "Frame.h"
#include "YuvConvert.h"
#include "scenelib.h"

#include <opencv2/imgproc.hpp>

#include <mutex>

using namespace k3::scene;

namespace {

struct Accumulator {
    std::mutex lock;   // guards sum
    cv::Mat sum;       // CV_32FC3, R, G, B; empty when stopped
};

Accumulator& accumulator() {
    static Accumulator a;
    return a;
}

} // namespace

extern "C" void acc_start(int width, int height) {
    yuvTables();
    Accumulator& a = accumulator();
    std::lock_guard l(a.lock);
    a.sum.release();
    if (!validYuvSize(width, height)) return;
    guardedVoid([&] { a.sum = cv::Mat::zeros(height, width, CV_32FC3); });
}

extern "C" void acc_run(const uint8_t* yuvIn, uint8_t* yuvOut, int width, int height) {
    if (!yuvIn) return;
    Accumulator& a = accumulator();
    std::lock_guard l(a.lock);
    if (a.sum.empty() || a.sum.cols != width || a.sum.rows != height) return;
    guardedVoid([&] {
        cv::Mat rgb(height, width, CV_8UC3);
        yuvToRgb(yuvIn, width, height, rgb);
        cv::accumulate(rgb, a.sum);
        if (!yuvOut) return;
        // The bounds start at 255 and 0, so a dim sum keeps its own range and a bright one starts at 255.
        double lo = 255.0, hi = 0.0;
        cv::Mat planes[3];
        cv::split(a.sum, planes);
        for (const cv::Mat& p : planes) {
            double mn = 0, mx = 0;
            cv::minMaxLoc(p, &mn, &mx);
            if (mn <= lo) lo = mn;
            if (mx >= hi) hi = mx;
        }
        cv::Mat out;
        if (hi > lo)
            a.sum.convertTo(out, CV_8U, 255.0 / (hi - lo), -lo * 255.0 / (hi - lo));
        else
            a.sum.convertTo(out, CV_8U);   // one flat value: shown as it is, saturated
        rgbToYuv(out, yuvOut);
    });
}

extern "C" void acc_stop(void) {
    Accumulator& a = accumulator();
    std::lock_guard l(a.lock);
    a.sum.release();
}

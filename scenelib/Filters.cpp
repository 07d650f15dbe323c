// The simple colour filters: histogram equalisation, contrast stretch,
// brightness, smoothing. Each works on a copy, so dst may be src.
#include "Frame.h"
#include "scenelib.h"

#include <opencv2/imgproc.hpp>

using namespace k3::scene;

namespace {

// A null pointer or a size outside 1..kMaxSide returns without writing. The body reads src as
// 3-byte pixels with rows padded to 4 bytes and returns a new picture. That picture is copied into
// dst only at the end, so dst may share src's buffer, and an exception thrown by the body leaves
// dst untouched.
template <class F>
void filter(const uint8_t* src, uint8_t* dst, int width, int height, F&& body) {
    if (!src || !dst || !validSize(width, height)) return;
    guardedVoid([&] {
        cv::Mat result = body(wrapFrame(src, width, height, 3));
        result.copyTo(wrapFrame(dst, width, height, 3));
    });
}

// min..max to 0..255; a flat channel stays as it is.
void stretch(cv::Mat& channel) {
    double lo = 0, hi = 0;
    cv::minMaxLoc(channel, &lo, &hi);
    // Here lo 50 and hi 200 give scale 1.7 and offset -85, so 50 maps to 0 and 200 to 255;
    // convertTo rounds and saturates in place.
    if (hi > lo) channel.convertTo(channel, channel.type(), 255.0 / (hi - lo), -lo * 255.0 / (hi - lo));
}

// Applies f to the luma of a colour picture.
template <class F>
cv::Mat onLuma(const cv::Mat& bgr, F&& f) {
    cv::Mat ycrcb, planes[3], out;
    // Pixels are read as blue, green, red. Only Y is changed, so each pixel keeps its chroma.
    cv::cvtColor(bgr, ycrcb, cv::COLOR_BGR2YCrCb);
    cv::split(ycrcb, planes);
    f(planes[0]);
    cv::merge(planes, 3, ycrcb);
    cv::cvtColor(ycrcb, out, cv::COLOR_YCrCb2BGR);
    return out;
}

// Applies f to each channel on its own.
template <class F>
cv::Mat perChannel(const cv::Mat& picture, F&& f) {
    cv::Mat planes[3], out;
    cv::split(picture, planes);
    for (cv::Mat& p : planes) f(p);
    cv::merge(planes, 3, out);
    return out;
}

} // namespace

extern "C" void HistEqRGB(const uint8_t* src, uint8_t* dst, int width, int height) {
    filter(src, dst, width, height, [](const cv::Mat& in) {
        // Each channel is equalised on its own, so the colour balance can shift.
        return perChannel(in, [](cv::Mat& c) { cv::equalizeHist(c, c); });
    });
}

extern "C" void HistEqY(const uint8_t* src, uint8_t* dst, int width, int height) {
    filter(src, dst, width, height, [](const cv::Mat& in) {
        return onLuma(in, [](cv::Mat& y) { cv::equalizeHist(y, y); });
    });
}

extern "C" void NormRGB(const uint8_t* src, uint8_t* dst, int width, int height) {
    filter(src, dst, width, height, [](const cv::Mat& in) { return perChannel(in, stretch); });
}

extern "C" void NormY(const uint8_t* src, uint8_t* dst, int width, int height) {
    filter(src, dst, width, height, [](const cv::Mat& in) { return onLuma(in, stretch); });
}

extern "C" void BrightnessRGB(const uint8_t* src, uint8_t* dst, int width, int height, int delta) {
    filter(src, dst, width, height, [delta](const cv::Mat& in) {
        cv::Mat out;
        // The addition saturates: with delta 40, a value of 230 becomes 255, not 14. A negative
        // delta darkens.
        cv::add(in, cv::Scalar::all(delta), out);
        return out;
    });
}

extern "C" void BrightnessY(const uint8_t* src, uint8_t* dst, int width, int height, int delta) {
    filter(src, dst, width, height, [delta](const cv::Mat& in) {
        cv::Mat f, ycrcb, out;
        // In float the shifted luma is not clipped until the final conversion, which rounds and
        // saturates each channel to 0..255.
        in.convertTo(f, CV_32F);
        cv::cvtColor(f, ycrcb, cv::COLOR_BGR2YCrCb);
        cv::add(ycrcb, cv::Scalar(delta, 0, 0), ycrcb);
        cv::cvtColor(ycrcb, f, cv::COLOR_YCrCb2BGR);
        f.convertTo(out, CV_8U);
        return out;
    });
}

extern "C" void SmoothRGB(const uint8_t* src, uint8_t* dst, int width, int height) {
    filter(src, dst, width, height, [](const cv::Mat& in) {
        cv::Mat out;
        // A sigma of 0 makes OpenCV derive it from the 15-pixel kernel.
        cv::GaussianBlur(in, out, cv::Size(15, 15), 0);
        return out;
    });
}

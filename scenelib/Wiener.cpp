// Wiener2RGB: deblurring of an out-of-focus colour picture, one channel at a
// time, by Wiener deconvolution with a disc point spread function.
#include "Frame.h"
#include "scenelib.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace k3::scene;

namespace {

// 1 - a(d) for border distances d: a is the one-sided autocorrelation of an
// n-tap Gaussian, scaled to run from 1 at the border down to 0 at n - 1, so
// that the border fades to 0 and the inside keeps its full weight.
cv::Mat taperProfile(int length, int n) {
    const cv::Mat g = cv::getGaussianKernel(n, n / 4, CV_64F);
    std::vector<double> a(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k)
        for (int i = 0; i + k < n; ++i) a[static_cast<std::size_t>(k)] += g.at<double>(i) * g.at<double>(i + k);
    const double top = a.front(), bottom = a.back();
    cv::Mat profile(length, 1, CV_32F);
    for (int i = 0; i < length; ++i) {
        const int d = std::min({i, length - 1 - i, n - 1});
        profile.at<float>(i) = static_cast<float>(1.0 - (a[static_cast<std::size_t>(d)] - bottom) / (top - bottom));
    }
    return profile;
}

// Moves the picture by (dx, dy), wrapping round.
cv::Mat circularShift(const cv::Mat& m, int dx, int dy) {
    cv::Mat out(m.size(), m.type());
    const int w = m.cols, h = m.rows;
    dx = ((dx % w) + w) % w;
    dy = ((dy % h) + h) % h;
    const auto move = [&](int sx, int sy, int width, int height) {
        if (width > 0 && height > 0)
            m(cv::Rect(sx, sy, width, height)).copyTo(out(cv::Rect((sx + dx) % w, (sy + dy) % h, width, height)));
    };
    move(0, 0, w - dx, h - dy);
    move(w - dx, 0, dx, h - dy);
    move(0, h - dy, w - dx, dy);
    move(w - dx, h - dy, dx, dy);
    return out;
}

void deblurChannel(cv::Mat& channel, int radius, double noise) {
    const int w = channel.cols, h = channel.rows;
    const int n = std::min(4 * radius + 1, 50);
    cv::Mat picture;
    channel.convertTo(picture, CV_32F);
    picture = picture.mul(taperProfile(h, n) * taperProfile(w, n).t());

    cv::Mat psf = cv::Mat::zeros(h, w, CV_32F);
    cv::circle(psf, cv::Point(w / 2, h / 2), radius, cv::Scalar(1.0 / (CV_PI * radius * radius)), cv::FILLED,
               cv::LINE_8);
    cv::Mat H, G, F;
    cv::dft(psf, H, cv::DFT_COMPLEX_OUTPUT);
    cv::dft(picture, G, cv::DFT_COMPLEX_OUTPUT);
    cv::Mat planes[2];
    cv::split(H, planes);
    cv::Mat power = planes[0].mul(planes[0]) + planes[1].mul(planes[1]);
    const double k = noise > 0 ? noise : 2.0 * cv::mean(power)[0];
    cv::mulSpectrums(G, H, F, 0, true);
    cv::split(F, planes);
    const cv::Mat denominator = power + k;
    cv::divide(planes[0], denominator, planes[0]);
    cv::divide(planes[1], denominator, planes[1]);
    cv::merge(planes, 2, F);
    cv::Mat restored;
    cv::idft(F, restored, cv::DFT_SCALE | cv::DFT_REAL_OUTPUT);
    // The point spread function sits at the centre: undo the shift that puts in.
    circularShift(restored, w / 2, h / 2).convertTo(channel, CV_8U);
}

double entropyBits(const cv::Mat& channel) {
    const int channels[] = {0}, bins[] = {256};
    const float range[] = {0, 256};
    const float* ranges[] = {range};
    cv::Mat hist;
    cv::calcHist(&channel, 1, channels, cv::noArray(), hist, 1, bins, ranges);
    const double total = channel.total();
    double e = 0;
    for (int i = 0; i < 256; ++i) {
        const double p = hist.at<float>(i) / total;
        if (p > 0) e -= p * std::log(p);
    }
    return e / std::log(2.0);
}

} // namespace

extern "C" double Wiener2RGB(const uint8_t* src, uint8_t* dst, int width, int height, int radius, double noise) {
    if (!src || !dst || !validSize(width, height) || radius <= 0 || radius > std::max(width, height) ||
        !std::isfinite(noise))
        return -1.0;
    return guarded(-1.0, [&] {
        cv::Mat channels[3];
        cv::split(wrapFrame(src, width, height, 3), channels);
        for (cv::Mat& c : channels) deblurChannel(c, radius, noise);
        cv::Mat result;
        cv::merge(channels, 3, result);
        result.copyTo(wrapFrame(dst, width, height, 3));
        return entropyBits(channels[2]);
    });
}

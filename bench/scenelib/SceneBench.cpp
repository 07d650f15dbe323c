// The analytics library against OpenCV doing the same work, on the same
// 704 x 576 frames in one run: the motion detector against its steps done
// directly (and, for orientation, against MOG2) on a street with moving
// squares and on the same street with motion in every row, template
// matching against cv::matchTemplate, the denoiser against
// cv::fastNlMeansDenoising and the YUV conversion against cv::cvtColor.
// Prints each time and the ratio.
#include "scenelib.h"

#include <opencv2/core/types_c.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>
#include <opencv2/video/background_segm.hpp>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kW = 704, kH = 576;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> t) {
    std::nth_element(t.begin(), t.begin() + t.size() / 2, t.end());
    return t[t.size() / 2];
}

double processCpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Timing {
    double wall = 0, cpu = 0;   // medians, milliseconds a call
};

// Medians of each of two calls over `runs`, the two taking turns so that a
// busy machine slows both alike (after one warm-up call each). Wall-clock
// time, and the processor time of all the process's threads, which other
// programs on the machine hardly change.
std::pair<Timing, Timing> medianMs(int runs, const std::function<void()>& ours, const std::function<void()>& theirs) {
    ours();
    theirs();
    std::vector<double> wa, wb, ca, cb;
    const auto once = [](const std::function<void()>& fn, std::vector<double>& wall, std::vector<double>& cpu) {
        const double c0 = processCpuMs();
        const auto t0 = Clock::now();
        fn();
        wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        cpu.push_back(processCpuMs() - c0);
    };
    for (int i = 0; i < runs; ++i) {
        once(ours, wa, ca);
        once(theirs, wb, cb);
    }
    return {{median(wa), median(ca)}, {median(wb), median(cb)}};
}

void report(const char* what, Timing ours, const char* baseline, Timing theirs, double target) {
    const double wall = ours.wall / theirs.wall, cpu = ours.cpu / theirs.cpu;
    std::printf("%-28s %8.3f ms (cpu %8.3f)  %-32s %8.3f ms (cpu %8.3f)  ratio %.2f (cpu %.2f)", what, ours.wall,
                ours.cpu, baseline, theirs.wall, theirs.cpu, wall, cpu);
    if (target > 0) std::printf("  target <= %.2f%s", target, std::min(wall, cpu) <= target ? "" : " MISSED");
    std::printf("\n");
}

// A street-like scene: textured background, a few bright squares moving across.
std::vector<cv::Mat> movingScene(int frames) {
    cv::Mat background(kH, kW, CV_8U);
    cv::RNG rng(1);
    rng.fill(background, cv::RNG::UNIFORM, 30, 90);
    cv::GaussianBlur(background, background, cv::Size(0, 0), 3);
    std::vector<cv::Mat> out;
    for (int i = 0; i < frames; ++i) {
        cv::Mat f = background.clone();
        for (int k = 0; k < 4; ++k)
            cv::rectangle(f, cv::Rect((40 + 9 * i + 150 * k) % (kW - 60), 80 + 110 * k, 50, 50), cv::Scalar(220),
                          cv::FILLED);
        out.push_back(f);
    }
    return out;
}

// The same street with a bright bar from the top to the bottom of the frame
// moving across it besides the squares: moving pixels in every row.
std::vector<cv::Mat> fullHeightScene(int frames) {
    std::vector<cv::Mat> out = movingScene(frames);
    for (int i = 0; i < frames; ++i)
        cv::rectangle(out[static_cast<std::size_t>(i)], cv::Rect((20 + 11 * i) % (kW - 40), 0, 30, kH), cv::Scalar(230),
                      cv::FILLED);
    return out;
}

// The motion detector's steps written directly with OpenCV, with the work
// pictures kept from frame to frame as the library keeps them.
struct DirectSteps {
    int scale, k, frames = 0;
    cv::Mat average, background, work, smooth, diff, mask, labels, stats, centroids;
    explicit DirectSteps(int s) : scale(s), k(4 / s) {
        average = cv::Mat::zeros(kH / s, kW / s, CV_32F);
        background = average.clone();
    }
    int run(const cv::Mat& frame) {
        const cv::Mat* in = &frame;
        if (scale != 1) {
            cv::resize(frame, work, cv::Size(kW / scale, kH / scale), 0, 0, cv::INTER_LINEAR);
            in = &work;
        }
        cv::GaussianBlur(*in, smooth, cv::Size(2 * k + 1, 2 * k + 1), 0);
        cv::accumulateWeighted(smooth, average, 0.3);
        if (frames++ < 10) average.copyTo(background);   // learning, as the detector does
        cv::subtract(average, background, diff);
        cv::threshold(diff, diff, 15, 255, cv::THRESH_BINARY);
        diff.convertTo(mask, CV_8U);
        cv::morphologyEx(mask, mask, cv::MORPH_CLOSE,
                         cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * k + 1, 2 * k + 1)));
        return cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S) - 1;
    }
};

void benchMotion(const std::vector<cv::Mat>& frames, const char* scene, bool withMog) {
    const int roi[4] = {0, 0, kW, kH};
    for (const int scale : {1, 2}) {
        MD_Start(10, 2, kW, kH, roi, scale);
        DirectSteps direct(scale);
        std::size_t i = 0, j = 0;
        static int rects[4096][4];
        for (int warm = 0; warm < 20; ++warm) {
            MD_Run(frames[i++ % frames.size()].data, rects, 0.3f, 15, 0);
            direct.run(frames[j++ % frames.size()]);
        }
        const auto [ours, theirs] = medianMs(
            100, [&] { MD_Run(frames[i++ % frames.size()].data, rects, 0.3f, 15, 0); },
            [&] { direct.run(frames[j++ % frames.size()]); });
        char what[64];
        std::snprintf(what, sizeof what, "MD_Run scale %d%s", scale, scene);
        report(what, ours, "OpenCV steps", theirs, 1.1);
        if (scale == 1 && withMog) {
            auto mog = cv::createBackgroundSubtractorMOG2(500, 16, false);
            cv::Mat fg, labels, stats, centroids;
            std::size_t m = 0;
            const auto [ours2, mog2] = medianMs(
                60, [&] { MD_Run(frames[i++ % frames.size()].data, rects, 0.3f, 15, 0); },
                [&] {
                    mog->apply(frames[m++ % frames.size()], fg);
                    cv::connectedComponentsWithStats(fg, labels, stats, centroids, 8, CV_32S);
                });
            report(what, ours2, "MOG2 + components (orientation)", mog2, 0);
        }
    }
}

void benchTemplate() {
    cv::Mat image(kH, kW, CV_8U);
    cv::RNG rng(2);
    rng.fill(image, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(image, image, cv::Size(5, 5), 0);
    const cv::Mat templ = image(cv::Rect(300, 200, 64, 48)).clone();   // rows of 64 bytes: no padding
    std::int64_t at = 0;
    cv::Point best;
    const auto [ours, theirs] = medianMs(
        40, [&] { at = find_templ(templ.data, 64, 48, image.data, kW, kH); },
        [&] {
            cv::Mat score;
            cv::matchTemplate(image, templ, score, cv::TM_CCOEFF_NORMED);
            cv::minMaxLoc(score, nullptr, nullptr, nullptr, &best);
        });
    if (static_cast<int>(at & 0xFFFFFFFF) != best.x || static_cast<int>(at >> 32) != best.y)
        std::printf("find_templ and matchTemplate disagree\n");
    report("find_templ 64 x 48", ours, "cv::matchTemplate", theirs, 1.05);
}

void benchDenoise() {
    cv::Mat clean(kH, kW, CV_8U), noisy;
    cv::RNG rng(3);
    rng.fill(clean, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(clean, clean, cv::Size(0, 0), 4);
    cv::Mat noise(kH, kW, CV_8S);
    rng.fill(noise, cv::RNG::NORMAL, 0, 10);
    cv::add(clean, noise, noisy, cv::noArray(), CV_8U);
    cv::Mat ours(kH, kW, CV_8U), theirs;
    IplImage in = cvIplImage(noisy), out = cvIplImage(ours);
    for (const auto& [pr, sr] : {std::pair{1, 5}, {3, 10}}) {
        const auto [a, b] = medianMs(
            3, [&] { gray_nlm2(&in, &out, pr, sr, 10.0f); },
            [&] { cv::fastNlMeansDenoising(noisy, theirs, 10.0f, 2 * pr + 1, 2 * sr + 1); });
        char what[64];
        std::snprintf(what, sizeof what, "gray_nlm2 patch %d search %d", 2 * pr + 1, 2 * sr + 1);
        report(what, a, "cv::fastNlMeansDenoising", b, 2.0);
    }
}

void benchYuv() {
    cv::Mat yuv(kH * 3 / 2, kW, CV_8U);
    cv::RNG rng(4);
    rng.fill(yuv, cv::RNG::UNIFORM, 16, 236);
    cv::Mat ours(kH, kW, CV_8UC3), theirs;
    yuv_init_tbl();
    const auto [a, b] = medianMs(
        300, [&] { yuv2rgb420(yuv.data, ours.data, kW, kH); },
        [&] { cv::cvtColor(yuv, theirs, cv::COLOR_YUV2RGB_I420); });
    report("yuv2rgb420", a, "cv::cvtColor YUV2RGB_I420", b, 2.0);
}

} // namespace

int main() {
    std::printf("scenelib on %d x %d frames, OpenCV threads %d\n", kW, kH, cv::getNumThreads());
    benchMotion(movingScene(50), "", true);
    benchMotion(fullHeightScene(50), " full height", false);
    benchTemplate();
    benchYuv();
    benchDenoise();
    return 0;
}

// Bad input, case by case, with the documented answer of each. Built with
// AddressSanitizer (label "asan"): every buffer is allocated to its exact
// size, so a read or write past it stops the test.
#include "scenelib.h"

#include "TestFrames.h"

#include <gtest/gtest.h>

#include <opencv2/core/types_c.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using k3::scene::testing::TestFrame;
using k3::scene::testing::noisePicture;

namespace {

// 1 when every byte still holds the fill value.
double untouched(const std::vector<std::uint8_t>& bytes, std::uint8_t fill) {
    return std::all_of(bytes.begin(), bytes.end(), [fill](std::uint8_t v) { return v == fill; }) ? 1 : 0;
}

struct Case {
    std::string what;
    std::function<double()> call;
    double expected;
};

// Builds a full CNT_run call with fixed threshold 100, minArea 10 and all three keep flags on. A
// null frame still passes a 64 x 48 size, so only the null pointer can cause the refusal. points
// holds 150 entries, the most the header allows for a group.
int cntRun(int code, TestFrame* frame, int x1, int y1, int x2, int y2, int window, int step, int margin, int maxCount) {
    int points[150][2], count = 0, passed = 0, minArea = 10;
    const std::uint8_t* data = frame ? frame->data() : nullptr;
    const int w = frame ? frame->width() : 64, h = frame ? frame->height() : 48;
    return CNT_run("bad", code, data, w, h, points, &count, 100, margin, x1, y1, x2, y2, window, &maxCount, 0, &passed,
                   0, 0, &minArea, 1, 1, 1, step);
}

// Every motion case restarts the single process-wide detector, so no case depends on what an
// earlier one left behind.
std::vector<Case> motionCases() {
    // A refused start leaves the detector idle: it must not read even a small frame.
    const auto afterStart = [](int w, int h, const int* roi, int scale) {
        // The start uses the given size, but the frame is always 64 x 48. After a refused start,
        // MD_Run must return 0 without touching rects.
        return [=] {
            MD_Start(0, 0, w, h, roi, scale);
            TestFrame f(64, 48, 1, 255);
            int rects[8][4];
            return static_cast<double>(MD_Run(f.data(), rects, 0.5f, 10, 0));
        };
    };
    // whole covers a full 704 x 576 frame. outside lies entirely above and to the left of the
    // frame, so clamping it to the frame leaves nothing.
    static const int whole[4] = {0, 0, 704, 576}, outside[4] = {-500, -500, -10, -10};
    // "MD_Run null frame" first makes a valid 64 x 48 start, so the null pointer is the only thing
    // left to refuse. "MD huge size" uses INT_MAX x 2, whose pixel count does not fit in an int.
    return {
        {"MD scale 0", afterStart(704, 576, whole, 0), 0},
        {"MD scale -3", afterStart(704, 576, whole, -3), 0},
        {"MD work image above 704 x 576", afterStart(1410, 1154, whole, 1), 0},
        {"MD null roi", afterStart(704, 576, nullptr, 1), 0},
        {"MD roi outside the frame", afterStart(704, 576, outside, 1), 0},
        {"MD zero width", afterStart(0, 576, whole, 1), 0},
        {"MD huge size", afterStart(INT_MAX, 2, whole, 1), 0},
        {"MD_Run null frame", [] { MD_Start(0, 0, 64, 48, whole, 1); int r[4][4]; return double(MD_Run(nullptr, r, 0.5f, 10, 0)); }, 0},
        {"MD_RunCapped null rects", [] { TestFrame f(64, 48, 1, 255); return double(MD_RunCapped(f.data(), nullptr, 4, 0.5f, 10, 0)); }, 0},
        {"MD_RunCapped zero capacity", [] { TestFrame f(64, 48, 1, 255); int r[1][4]; return double(MD_RunCapped(f.data(), r, 0, 0.5f, 10, 0)); }, 0},
        {"MD_Run NaN alpha", [] { TestFrame f(64, 48, 1, 255); int r[4][4]; return double(MD_Run(f.data(), r, std::nanf(""), 10, 0)); }, 0},
    };
}

std::vector<Case> watchdogCases() {
    // instance 0 is the one the case starts; others are not handed out.
    const auto zones = [](int instance, int count, int w, int h, bool nullFrame) {
        // z is static, but every call resets each row to the whole 0..100 percent rectangle. flags
        // starts as 16 entries of -5, and the case passes only if MDD_Run leaves them all as they
        // are.
        return [=] {
            static int z[16][4] = {};
            for (auto& r : z) r[0] = r[1] = 0, r[2] = r[3] = 100;
            std::vector<int> flags(16, -5);
            TestFrame f(std::max(w, 1), std::max(h, 1), 1, 200);
            // Every case uses up one instance, because MDD_Start is called whatever the case and
            // MDD_Stop frees nothing. With instance 0, the case uses the instance it just started.
            // Any other value is passed as it stands, so 63 counts as unknown only while fewer
            // than 64 instances have been handed out.
            const int started = MDD_Start();
            MDD_Run(instance == 0 ? started : instance, nullFrame ? nullptr : f.data(), w, h, z, count, 10, 10,
                    flags.data());
            return std::all_of(flags.begin(), flags.end(), [](int v) { return v == -5; }) ? 1.0 : 0.0;
        };
    };
    // brightness and contrast start at 17. The case passes when ARU_Run changes neither: channel
    // 64 is past 0..63, the brightness pointer is null, or the picture is 3 pixels wide.
    const auto regulate = [](int channel, int w, bool nullOut) {
        return [=] {
            TestFrame f(std::max(w, 1), 48, 1, 100);
            int b = 17, c = 17;
            ARU_Run(channel, f.data(), w, 48, nullOut ? nullptr : &b, &c, 1, 1);
            return b == 17 && c == 17 ? 1.0 : 0.0;
        };
    };
    // A flat frame of 90 rows is expected to raise the alarm (1). So the 5-pixel width must be
    // measured, not refused, while the other sizes and the null frame give 0.
    const auto lens = [](int w, int h, bool nullFrame) {
        return [=] {
            TestFrame f(std::max(w, 1), std::max(h, 1), 1, 128);
            return double(close_run(0, nullFrame ? nullptr : f.data(), w, h, 100));
        };
    };
    return {
        {"MDD 16 zones", zones(0, 16, 64, 48, false), 1},
        {"MDD no zones", zones(0, 0, 64, 48, false), 1},
        {"MDD null frame", zones(0, 1, 64, 48, true), 1},
        {"MDD unknown instance", zones(63, 1, 64, 48, false), 1},
        {"MDD negative instance", zones(-1, 1, 64, 48, false), 1},
        {"MDD zero width", zones(0, 1, 0, 48, false), 1},
        {"MDD huge height", zones(0, 1, 64, 40000, false), 1},
        {"MDD zone far outside in percent", [] {
             // Traced through MDD_Run, w and h come out positive. x is clamped to 0 and x + w to
             // 88, so the zone becomes the whole thumbnail. On a fresh instance the average
             // becomes 0.1 x 200 = 20. The change 180 is above 10 on all 6336 pixels, so flag
             // becomes 1. If the instances have run out, MDD_Start gives -1 and flag stays -5.
             const int z[1][4] = {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}};
             TestFrame f(64, 48, 1, 200);
             int flag = -5;
             MDD_Run(MDD_Start(), f.data(), 64, 48, z, 1, 10, 10, &flag);
             return double(flag);
         }, 1},
        {"MDD 65th instance", [] { int last = 0; for (int i = 0; i < 65; ++i) last = MDD_Start(); return double(last); }, -1},
        {"ARU channel 64", regulate(64, 64, false), 1},
        {"ARU null brightness", regulate(0, 64, true), 1},
        {"ARU picture too small for a quarter", regulate(0, 3, false), 1},
        {"close_run 70 rows", lens(64, 70, false), 0},
        {"close_run null frame", lens(64, 100, true), 0},
        {"close_run zero width", lens(0, 100, false), 0},
        {"close_run huge width", lens(20000, 1, false), 0},
        {"close_run odd width", lens(5, 90, false), 1},
    };
}

std::vector<Case> counterCases() {
    const auto run = [](int code, int x1, int y1, int x2, int y2, int window, int step, int margin, int maxCount) {
        return [=] {
            // Under the header's row rule, a 65-pixel colour row is 195 bytes rounded up to 196.
            // The 65 x 49 size therefore includes row padding in every counter case.
            TestFrame f(65, 49, 3, 200);
            return double(cntRun(code, &f, x1, y1, x2, y2, window, step, margin, maxCount));
        };
    };
    // out is a grey frame filled with 7, and it must stay that way. With a height of 20 and width
    // w, k is valid from 0 to w + 20; -1 and 1000000000 are outside that range, and width 0 is
    // refused.
    const auto mask = [](int k, int w) {
        return [=] {
            TestFrame colour(std::max(w, 1), 20, 3, 200), out(std::max(w, 1), 20, 1, 7);
            CNT_rgb2bw(colour.data(), w, 20, 0, 0, 10, k, 1, 1, 1, out.data());
            return untouched(out.bytes(), 7);
        };
    };
    // Every counter case expects 0, the header's "nothing to do" answer. This includes code 12,
    // which has no slot, and the INT_MIN / INT_MAX corners, which must not overflow while being
    // clipped.
    return {
        {"CNT null frame", [] { return double(cntRun(1, nullptr, 5, 5, 40, 40, 0, 1, 2, 5)); }, 0},
        {"CNT code without a slot", run(12, 5, 5, 40, 40, 0, 1, 2, 5), 0},
        {"CNT step 0", run(1, 5, 5, 40, 40, 0, 0, 2, 5), 0},
        {"CNT negative window", run(1, 5, 5, 40, 40, -1, 1, 2, 5), 0},
        {"CNT negative margin", run(1, 5, 5, 40, 40, 0, 1, -2, 5), 0},
        {"CNT empty zone", run(1, 5, 5, 5, 40, 0, 1, 2, 5), 0},
        {"CNT zone outside the frame", run(1, 1000, 1000, 2000, 2000, 0, 1, 2, 5), 0},
        {"CNT extreme corners", run(4, INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, 1, 2, 5), 0},
        {"CNT huge window", run(5, 5, 5, 40, 40, INT_MAX, 1, 2, 5), 0},
        {"CNT margin wider than the frame", run(9, 5, 5, 40, 40, 0, 1, 1000, 5), 0},
        {"CNT group with negative maximum", run(16, 0, 0, 65, 49, 0, 1, 1, -3), 0},
        {"CNT odd frame width, group", run(0, 1, 1, 64, 48, 0, 1, 1, 4), 0},
        {"CNT_rgb2bw negative k", mask(-1, 64), 1},
        {"CNT_rgb2bw huge k", mask(1000000000, 64), 1},
        {"CNT_rgb2bw zero width", mask(1, 0), 1},
        {"inpdev8 bit -1", [] { return double(inpdev8(-1)); }, 0},
        {"inpdev8 bit 8", [] { return double(inpdev8(8)); }, 0},
    };
}

// Rectangles are inclusive, so {0, 0, 64, 47} reaches column 64 of a 64-wide picture, one column
// past its end.
std::vector<Case> matchCases() {
    return {
        {"SSE_SetTemplate null picture", [] { const int r[4] = {0, 0, 8, 8}; return double(SSE_SetTemplate(nullptr, 64, 48, r)); }, 0},
        {"SSE_SetTemplate rect past the picture", [] {
             std::vector<std::uint8_t> p(64 * 48, 9);
             const int r[4] = {0, 0, 64, 47};
             return double(SSE_SetTemplate(p.data(), 64, 48, r));
         }, 0},
        {"SSE_SetTemplate above 704 x 576", [] {
             std::vector<std::uint8_t> p(705 * 577, 9);
             const int r[4] = {0, 0, 8, 8};
             return double(SSE_SetTemplate(p.data(), 705, 577, r));
         }, 0},
        {"SSE_SimilarityEx null rect", [] { std::vector<std::uint8_t> p(64 * 48, 9); return SSE_SimilarityEx(p.data(), 64, 48, nullptr); }, 0},
        {"SSE found rectangle at the picture's edge", [] {
             // The template spans the picture; the scene moved by (4, 4): the
             // found rectangle would end one past the last row and column.
             const cv::Mat scene = noisePicture(64, 48, CV_8U, 5);
             // moved is black except for the scene's top-left 60 x 44 block, which is copied to
             // (4, 4).
             std::vector<std::uint8_t> p(scene.datastart, scene.dataend), moved(64 * 48, 0);
             cv::Mat m(48, 64, CV_8U, moved.data());
             scene(cv::Rect(0, 0, 60, 44)).copyTo(m(cv::Rect(4, 4, 60, 44)));
             // {0, 0, 63, 47} is the whole 64 x 48 picture in inclusive coordinates.
             const int r[4] = {0, 0, 63, 47};
             SSE_SetTemplate(p.data(), 64, 48, r);
             int found[4];
             const double s = SSE_SimilarityEx(moved.data(), 64, 48, found);
             // The case passes only if the found rectangle stays inside the picture and the
             // similarity stays in 0..1.
             return found[2] <= 63 && found[3] <= 47 && s >= 0 && s <= 1 ? 1.0 : 0.0;
         }, 1},
        {"find_templ larger template", [] { TestFrame a(8, 8, 1, 1), b(16, 16, 1, 2); return double(find_templ(b.data(), 16, 16, a.data(), 8, 8)); }, -1},
        {"find_templ zero width", [] { TestFrame a(8, 8, 1, 1); return double(find_templ(a.data(), 0, 8, a.data(), 8, 8)); }, -1},
        {"find_templ huge image", [] { TestFrame a(8, 8, 1, 1); return double(find_templ(a.data(), 8, 8, a.data(), INT_MAX, 8)); }, -1},
        {"compare2images null", [] { TestFrame a(8, 8, 1, 1); return double(compare2images(nullptr, 8, 8, a.data(), 8, 8)); }, 0},
        {"compare2images flat pictures", [] { TestFrame a(9, 7, 1, 1), b(5, 3, 1, 3); return double(compare2images(a.data(), 9, 7, b.data(), 5, 3)); }, 0},
        {"compare2images negative size", [] { TestFrame a(8, 8, 1, 1); return double(compare2images(a.data(), 8, -8, a.data(), 8, 8)); }, 0},
    };
}

// Each writer_start case expects -1. Cases that only return 1.0 pass if nothing goes wrong under
// AddressSanitizer. writer_stop leaves no writer open for later cases.
std::vector<Case> writerCases() {
    return {
        {"writer_start null name", [] { return double(writer_start(nullptr, 25, 64, 48)); }, -1},
        {"writer_start zero rate", [] { return double(writer_start("/tmp/never.avi", 0, 64, 48)); }, -1},
        {"writer_start huge size", [] { return double(writer_start("/tmp/never.avi", 25, INT_MAX, 48)); }, -1},
        {"writer_write without a writer", [] { TestFrame f(64, 48, 1); writer_write(f.data(), 64, 48); writer_write(nullptr, 64, 48); return 1.0; }, 1},
        {"writer_write_rgb odd size", [] { std::vector<std::uint8_t> y(63 * 47 * 2); writer_write_rgb(y.data(), 63, 47); writer_stop(); return 1.0; }, 1},
    };
}

std::vector<Case> enhancementCases() {
    const auto nlm = [](int pr, int sr, float h) {
        // The 16 x 12 noise picture goes into a destination filled with 7, and the case passes if
        // every byte is still 7. cvIplImage only builds headers over the Mats' pixels, so whatever
        // gray_nlm2 writes shows up in dst.
        return [=] {
            cv::Mat src = noisePicture(16, 12, CV_8U, 1), dst(12, 16, CV_8U, cv::Scalar(7));
            IplImage in = cvIplImage(src), out = cvIplImage(dst);
            gray_nlm2(&in, &out, pr, sr, h);
            return cv::countNonZero(dst != 7) == 0 ? 1.0 : 0.0;
        };
    };
    // This wraps one filter as f(src, dst, w, h). The buffers are at least 1 x 1, so zero or
    // negative sizes still get a real allocation. The case passes if dst stays all 7.
    const auto colour = [](const std::function<void(const std::uint8_t*, std::uint8_t*, int, int)>& f, int w, int h) {
        return [=] {
            TestFrame src(std::max(w, 1), std::max(h, 1), 3, 50), dst(std::max(w, 1), std::max(h, 1), 3, 7);
            f(src.data(), dst.data(), w, h);
            return untouched(dst.bytes(), 7);
        };
    };
    return {
        {"gray_nlm2 null images", [] { gray_nlm2(nullptr, nullptr, 1, 1, 10.0f); return 1.0; }, 1},
        {"gray_nlm2 h 0", nlm(1, 2, 0.0f), 1},
        {"gray_nlm2 h NaN", nlm(1, 2, std::nanf("")), 1},
        {"gray_nlm2 negative radius", nlm(-1, 2, 10.0f), 1},
        {"gray_nlm2 radius 1000", nlm(1, 1000, 10.0f), 1},
        {"denoiser weight read at the end of the table", [] {
             // pr 0: patch distance 100^2 / h^2 lands between the last two table entries.
             TestFrame src(2, 1, 3, 0), dst(2, 1, 3, 7);
             // Only the first pixel is set to 100, so the two pixels differ by 100 in each
             // channel. The expected 0 means the output must actually be written.
             src.data()[0] = src.data()[1] = src.data()[2] = 100;
             GrayNlm2RGB(src.data(), dst.data(), 2, 1, 0, 1, 100.0 / std::sqrt(29.99995));
             return untouched(dst.bytes(), 7);
         }, 0},
        {"GrayNlm2RGB null", colour([](auto s, auto, int w, int h) { GrayNlm2RGB(s, nullptr, w, h, 1, 1, 10); }, 8, 8), 1},
        {"GrayNlm2RGB zero height", colour([](auto s, auto d, int w, int) { GrayNlm2RGB(s, d, w, 0, 1, 1, 10); }, 8, 8), 1},
        {"yuv_nlm2 null input", [] { std::vector<std::uint8_t> out(8 * 8 * 3 / 2, 7); yuv_nlm2(nullptr, out.data(), 8, 8, 1, 1, 10); return untouched(out, 7); }, 1},
        {"yuv_nlm2 odd size", [] { std::vector<std::uint8_t> in(7 * 8 * 2, 9), out(in.size(), 7); yuv_nlm2(in.data(), out.data(), 7, 8, 1, 1, 10); return untouched(out, 7); }, 1},
        {"Wiener2RGB radius 0", [] { TestFrame s(16, 16, 3, 50), d(16, 16, 3, 7); return Wiener2RGB(s.data(), d.data(), 16, 16, 0, 0.01); }, -1},
        {"Wiener2RGB radius past the picture", [] { TestFrame s(16, 16, 3, 50), d(16, 16, 3, 7); return Wiener2RGB(s.data(), d.data(), 16, 16, 17, 0.01); }, -1},
        {"Wiener2RGB odd picture", [] { TestFrame s(17, 13, 3, 50), d(17, 13, 3, 7); return Wiener2RGB(s.data(), d.data(), 17, 13, 2, 0) >= 0 ? 1.0 : 0.0; }, 1},
        {"Wiener2RGB flat picture without noise figure", [] { TestFrame s(16, 16, 3, 0), d(16, 16, 3, 7); return Wiener2RGB(s.data(), d.data(), 16, 16, 2, 0); }, 0},
        {"HistEqRGB zero width", colour([](auto s, auto d, int, int h) { HistEqRGB(s, d, 0, h); }, 8, 8), 1},
        {"NormY huge width", colour([](auto s, auto d, int, int h) { NormY(s, d, 100000, h); }, 8, 8), 1},
        {"SmoothRGB null source", colour([](auto, auto d, int w, int h) { SmoothRGB(nullptr, d, w, h); }, 8, 8), 1},
        {"BrightnessY negative height", colour([](auto s, auto d, int w, int) { BrightnessY(s, d, w, -4, 10); }, 8, 8), 1},
        {"acc_run before acc_start", [] { acc_stop(); std::vector<std::uint8_t> in(8 * 8 * 3 / 2, 9), out(in.size(), 7); acc_run(in.data(), out.data(), 8, 8); return untouched(out, 7); }, 1},
        {"acc_run another size", [] { acc_start(8, 8); std::vector<std::uint8_t> in(16 * 8 * 3 / 2, 9), out(in.size(), 7); acc_run(in.data(), out.data(), 16, 8); acc_stop(); return untouched(out, 7); }, 1},
        {"acc_start odd size", [] { acc_start(7, 8); std::vector<std::uint8_t> in(7 * 8 * 2, 9), out(in.size(), 7); acc_run(in.data(), out.data(), 7, 8); return untouched(out, 7); }, 1},
        {"acc_run flat frames", [] { acc_start(8, 8); std::vector<std::uint8_t> in(8 * 8 * 3 / 2, 128), out(in.size(), 7); acc_run(in.data(), out.data(), 8, 8); acc_stop(); return untouched(out, 7); }, 0},
    };
}

std::vector<Case> conversionCases() {
    const auto toRgb = [](int w, int h) {
        return [=] {
            // Refused sizes: the buffers are small, nothing may touch them.
            std::vector<std::uint8_t> yuv(8 * 8 * 2, 100);
            TestFrame out(8, 8, 3, 7);
            yuv2rgb420(yuv.data(), out.data(), w, h);
            return untouched(out.bytes(), 7);
        };
    };
    return {
        {"yuv2rgb420 odd width", toRgb(7, 8), 1},
        {"yuv2rgb420 odd height", toRgb(8, 7), 1},
        {"yuv2rgb420 zero size", toRgb(0, 0), 1},
        {"yuv2rgb420 huge width", toRgb(INT_MAX - 1, 2), 1},
        {"yuv2rgb420 null output", [] { std::vector<std::uint8_t> y(96, 1); yuv2rgb420(y.data(), nullptr, 8, 8); return 1.0; }, 1},
        {"rgb2yuv422 odd size", [] { TestFrame in(7, 7, 3, 1); std::vector<std::uint8_t> out(7 * 7 * 2, 7); rgb2yuv422(in.data(), out.data(), 7, 7); return untouched(out, 7); }, 1},
        {"yuv_scale zero output", [] { std::vector<std::uint8_t> y(96, 1); TestFrame out(4, 4, 3, 7); yuv_scale(y.data(), out.data(), 8, 8, 0, 4); return untouched(out.bytes(), 7); }, 1},
        {"yuv_scale to an odd size", [] { std::vector<std::uint8_t> y(96, 1); TestFrame out(5, 3, 3, 7); yuv_scale(y.data(), out.data(), 8, 8, 5, 3); return untouched(out.bytes(), 7); }, 0},
    };
}

// Each case expects -1, an ignored call, or w + h == 0 after a size that is too large or NaN.
std::vector<Case> glyphCases() {
    return {
        {"omThumb null paths", [] { return double(omThumb(nullptr, nullptr, 16, 16)); }, -1},
        {"omPerspective no points", [] { omPerspective("/nonexistent.png", "/tmp/never.png", nullptr, 0); return 1.0; }, 1},
        {"omSumSym null size outputs", [] { std::uint8_t out[4]; omSumSym("7", 20, out, nullptr, nullptr); return 1.0; }, 1},
        {"omSumSym huge size", [] { int w = 4, h = 4; std::uint8_t out[16]; omSumSym("7", 1e12, out, &w, &h); return double(w + h); }, 0},
        {"omSumSym NaN size", [] { int w = 4, h = 4; omSumSym("7", std::nan(""), nullptr, &w, &h); return double(w + h); }, 0},
    };
}

// Each parameter is one Case. Its call runs once, and the result is compared exactly with
// expected.
class BadInput : public ::testing::TestWithParam<Case> {};

// gtest prints a failing Case by its description, not as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

} // namespace

// The comparison is exact equality on doubles, so every expected value is a whole number that the
// calls return exactly.
TEST_P(BadInput, GivesTheDocumentedAnswer) { EXPECT_EQ(GetParam().call(), GetParam().expected) << GetParam().what; }

namespace {
// gtest accepts only letters, digits and underscores in parameter names, so every other character
// becomes '_'. For example, "MD scale -3" becomes "MD_scale__3". Descriptions must therefore stay
// distinct after this mapping within a suite.
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char c : info.param.what) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}
} // namespace

// All suites run in one process and share the library's process-wide state. Cases restart the
// detector, writer or accumulator they use, but zone instances are never given back.
INSTANTIATE_TEST_SUITE_P(Motion, BadInput, ::testing::ValuesIn(motionCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Watchdogs, BadInput, ::testing::ValuesIn(watchdogCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Counter, BadInput, ::testing::ValuesIn(counterCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Matching, BadInput, ::testing::ValuesIn(matchCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Writer, BadInput, ::testing::ValuesIn(writerCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Enhancement, BadInput, ::testing::ValuesIn(enhancementCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Conversion, BadInput, ::testing::ValuesIn(conversionCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Glyphs, BadInput, ::testing::ValuesIn(glyphCases()), caseName);

// Zone detectors, brightness/contrast regulation and the lens alarm.
#include "scenelib.h"

#include "TestFrames.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

using k3::scene::testing::TestFrame;
using k3::scene::testing::noisePicture;

namespace {

constexpr int kTW = 88, kTH = 72;   // the thumbnail: frames of this size go in unscaled

// The zone detector's formula on a thumbnail-sized frame, step by step.
class ZoneReference {
public:
    std::vector<int> run(const cv::Mat& t, const std::vector<std::array<int, 4>>& zones, int threshold, int percent) {
        std::vector<int> flags;
        std::vector<std::uint8_t> change(kTW * kTH);
        for (int i = 0; i < kTW * kTH; ++i) {
            acc_[i] = 0.9f * acc_[i] + 0.1f * t.data[i];
            const int b = static_cast<int>(std::lrint(acc_[i]));
            change[i] = std::abs(t.data[i] - b) > threshold;
        }
        for (const auto& z : zones) {
            const double w = std::trunc((z[2] - z[0]) * 0.88), h = std::trunc((z[3] - z[1]) * 0.72);
            if (!(w > 0 && h > 0)) {
                flags.push_back(0);
                continue;
            }
            const int x0 = static_cast<int>(std::clamp(std::trunc(z[0] * 0.88), 0.0, 88.0));
            const int y0 = static_cast<int>(std::clamp(std::trunc(z[1] * 0.72), 0.0, 72.0));
            const int x1 = static_cast<int>(std::clamp(std::trunc(z[0] * 0.88) + w, 0.0, 88.0));
            const int y1 = static_cast<int>(std::clamp(std::trunc(z[1] * 0.72) + h, 0.0, 72.0));
            int n = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) n += change[y * kTW + x];
            flags.push_back(x1 > x0 && y1 > y0 && n > (x1 - x0) * (y1 - y0) * percent * 0.01);
        }
        return flags;
    }

private:
    std::vector<float> acc_ = std::vector<float>(kTW * kTH, 0.0f);
};

std::vector<int> runZones(int instance, cv::Mat picture, const std::vector<std::array<int, 4>>& zones, int threshold,
                          int percent) {
    TestFrame frame = TestFrame::of(picture);
    std::vector<int> flags(zones.size(), -5);
    MDD_Run(instance, frame.data(), frame.width(), frame.height(), reinterpret_cast<const int(*)[4]>(zones.data()),
            static_cast<int>(zones.size()), threshold, percent, flags.data());
    return flags;
}

} // namespace

TEST(ZoneDetectors, FlagWhenMoreThanThePercentChanges) {
    // {0, 0, 100, 100} at 50 %: 3168 changed pixels of 6336 are not enough, 3169 are.
    for (const int changed : {3168, 3169}) {
        const int instance = MDD_Start();
        cv::Mat t(kTH, kTW, CV_8U, cv::Scalar(0));
        std::fill_n(t.data, changed, std::uint8_t{255});
        EXPECT_EQ(runZones(instance, t, {{0, 0, 100, 100}}, 50, 50)[0], changed > 3168 ? 1 : 0);
    }
}

TEST(ZoneDetectors, EachInstanceAndZoneAnswersForItself) {
    const int a = MDD_Start(), b = MDD_Start();
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    const std::vector<std::array<int, 4>> zones = {
        {0, 0, 50, 50}, {50, 50, 100, 100}, {10, 60, 40, 95}, {-20, -20, 30, 120}, {60, 0, 200, 40}, {50, 50, 50, 90}};
    ZoneReference ra, rb;
    // A scene settles, then something bright enters part of it; b sees only the settled scene.
    const cv::Mat scene = noisePicture(kTW, kTH, CV_8U, 7, 40, 80);
    for (int i = 0; i < 60; ++i) {
        cv::Mat picture = scene.clone();
        if (i >= 45) cv::rectangle(picture, cv::Rect(5 + i % 7, 8, 30, 25), cv::Scalar(230), cv::FILLED);
        EXPECT_EQ(runZones(a, picture, zones, 25, 30), ra.run(picture, zones, 25, 30)) << "frame " << i;
        EXPECT_EQ(runZones(b, scene, zones, 25, 30), rb.run(scene, zones, 25, 30)) << "frame " << i;
    }
    EXPECT_EQ(runZones(a, [&] {
        cv::Mat p = scene.clone();
        cv::rectangle(p, cv::Rect(5, 8, 30, 25), cv::Scalar(230), cv::FILLED);
        return p;
    }(), zones, 25, 30), (std::vector<int>{1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(runZones(b, scene, zones, 25, 30), (std::vector<int>{0, 0, 0, 0, 0, 0}));

    // A full-size frame goes through the thumbnail too.
    const int c = MDD_Start();
    TestFrame big(705, 577, 1, 0);
    int flag = -5;
    const int whole[1][4] = {{0, 0, 100, 100}};
    MDD_Run(c, big.data(), 705, 577, whole, 1, 10, 50, &flag);
    EXPECT_EQ(flag, 0);
}

TEST(ZoneDetectors, GuardsLeaveTheFlagsUntouched) {
    const int instance = MDD_Start();
    TestFrame frame(kTW, kTH, 1, 255);
    int zones[16][4];
    for (auto& z : zones) z[0] = 0, z[1] = 0, z[2] = 100, z[3] = 100;
    std::vector<int> flags(16, -5);
    for (const int count : {16, 0, -1}) MDD_Run(instance, frame.data(), kTW, kTH, zones, count, 10, 10, flags.data());
    MDD_Run(instance, nullptr, kTW, kTH, zones, 1, 10, 10, flags.data());
    MDD_Run(instance + 1, frame.data(), kTW, kTH, zones, 1, 10, 10, flags.data());   // not handed out
    MDD_Run(-1, frame.data(), kTW, kTH, zones, 1, 10, 10, flags.data());
    EXPECT_EQ(flags, std::vector<int>(16, -5));
    MDD_Run(instance, frame.data(), kTW, kTH, zones, 15, 10, 10, flags.data());
    EXPECT_EQ(std::count(flags.begin(), flags.begin() + 15, 1), 15);
    EXPECT_EQ(flags[15], -5);
    MDD_Stop();
}

TEST(ZoneDetectors, SixtyFourInstancesAtMost) {
    for (int i = 0; i < 64; ++i) EXPECT_EQ(MDD_Start(), i);
    EXPECT_EQ(MDD_Start(), -1);
    EXPECT_EQ(MDD_Start(), -1);
}

namespace {

// A grey frame with the given mean and spread (two halves mean +- spread).
TestFrame statsFrame(int mean, int spread) {
    TestFrame f(64, 48, 1);
    cv::Mat m = f.mat();
    m.setTo(mean - spread);
    m(cv::Rect(0, 0, 64, 24)).setTo(mean + spread);
    return f;
}

struct Settings {
    int brightness, contrast;
};

Settings regulate(int channel, TestFrame frame, Settings s, bool b = true, bool c = true) {
    ARU_Run(channel, frame.data(), frame.width(), frame.height(), &s.brightness, &s.contrast, b, c);
    return s;
}

} // namespace

TEST(Regulators, StepTowardsTheRememberedStatisticsAlternatingFromContrast) {
    // First call (a contrast call): both references are taken, nothing moves.
    Settings s = regulate(0, statsFrame(100, 30), {50, 60});
    EXPECT_EQ(s.brightness, 50);
    EXPECT_EQ(s.contrast, 60);
    // Darker and flatter than remembered: the second call steps brightness up, the third contrast.
    s = regulate(0, statsFrame(80, 10), s);
    EXPECT_EQ(s.brightness, 51);
    EXPECT_EQ(s.contrast, 60);
    s = regulate(0, statsFrame(80, 10), s);
    EXPECT_EQ(s.brightness, 51);
    EXPECT_EQ(s.contrast, 61);
    for (int i = 0; i < 8; ++i) s = regulate(0, statsFrame(80, 10), s);
    EXPECT_EQ(s.brightness, 55);
    EXPECT_EQ(s.contrast, 65);
    // Brighter and sharper: back down.
    for (int i = 0; i < 4; ++i) s = regulate(0, statsFrame(140, 60), s);
    EXPECT_EQ(s.brightness, 53);
    EXPECT_EQ(s.contrast, 63);
    // Another channel shares the alternation and has its own reference.
    Settings other = regulate(5, statsFrame(30, 5), {10, 10});   // a brightness call: reference taken, no step
    EXPECT_EQ(other.brightness, 10);
    s = regulate(0, statsFrame(140, 60), s);                     // a contrast call
    EXPECT_EQ(s.brightness, 53);
    EXPECT_EQ(s.contrast, 62);
}

TEST(Regulators, LimitsResetsAndUnregulatedValues) {
    regulate(1, statsFrame(100, 30), {0, 0});                 // contrast call: references taken
    EXPECT_EQ(regulate(1, statsFrame(60, 30), {255, 0}).brightness, 255);   // darker, already at the top
    EXPECT_EQ(regulate(1, statsFrame(60, 5), {0, 127}).contrast, 127);
    EXPECT_EQ(regulate(1, statsFrame(60, 30), {300, 0}).brightness, 255);
    EXPECT_EQ(regulate(1, statsFrame(60, 50), {0, 0}).contrast, 0);       // sharper, already at the bottom
    EXPECT_EQ(regulate(1, statsFrame(160, 30), {-4, 0}).brightness, 0);
    // Without regulation the reference follows the picture and the value is not written.
    const Settings s = regulate(1, statsFrame(60, 30), {-9, -9}, false, false);
    EXPECT_EQ(s.brightness, -9);
    EXPECT_EQ(s.contrast, -9);
    // After a reset the next call takes a new reference and leaves B as it is.
    ARU_Start(1, 1, 1);
    EXPECT_EQ(regulate(1, statsFrame(20, 30), {77, 0}).brightness, 77);   // a brightness call
    EXPECT_EQ(regulate(1, statsFrame(20, 30), {77, 0}).brightness, 77);
    EXPECT_EQ(regulate(1, statsFrame(10, 30), {77, 0}).brightness, 78);
    // Channels outside 0..63 and null pointers: nothing.
    for (const int channel : {-1, 64}) {
        ARU_Start(channel, 1, 1);
        EXPECT_EQ(regulate(channel, statsFrame(10, 30), {77, 7}).brightness, 77);
    }
    int b = 5;
    TestFrame f = statsFrame(10, 30);
    ARU_Run(1, f.data(), 64, 48, &b, nullptr, 1, 1);
    ARU_Run(1, f.data(), 3, 3, &b, &b, 1, 1);   // no quarter-size picture
    EXPECT_EQ(b, 5);
}

TEST(LensWatch, CoveredOrBlurredLensRaisesTheAlarmInTheFrame) {
    // A detailed scene: no alarm, the frame untouched.
    const cv::Mat scene = noisePicture(320, 240, CV_8U, 3);
    TestFrame frame = TestFrame::of(scene);
    EXPECT_EQ(close_run(0, frame.data(), 320, 240, 20), 0);
    EXPECT_EQ(cv::norm(frame.mat(), scene, cv::NORM_INF), 0);
    // The same scene out of focus: the alarm, written below the first 70 rows.
    cv::Mat blurred;
    cv::GaussianBlur(scene, blurred, cv::Size(31, 31), 10);
    frame = TestFrame::of(blurred);
    EXPECT_EQ(close_run(0, frame.data(), 320, 240, 20), 1);
    EXPECT_EQ(cv::norm(frame.mat()(cv::Rect(0, 0, 320, 70)), blurred(cv::Rect(0, 0, 320, 70)), cv::NORM_INF), 0);
    EXPECT_GT(cv::norm(frame.mat()(cv::Rect(10, 85, 120, 30)), blurred(cv::Rect(10, 85, 120, 30)), cv::NORM_INF), 0);

    // A covered lens (flat grey): black text on 128 or brighter, white below.
    for (const int grey : {128, 127}) {
        TestFrame flat(101, 171, 1, static_cast<std::uint8_t>(grey));   // odd width: padded rows
        EXPECT_EQ(close_run(0, flat.data(), 101, 171, 1), 1);
        const cv::Mat text = flat.mat()(cv::Rect(10, 70, 91, 45));
        double lo = 0, hi = 0;
        cv::minMaxLoc(text, &lo, &hi);
        EXPECT_EQ(grey == 128 ? lo : hi, grey == 128 ? 0 : 255);
        EXPECT_EQ(flat.bytes()[101], grey) << "the row padding is not written";
        TestFrame again(101, 171, 1, static_cast<std::uint8_t>(grey));
        EXPECT_EQ(close_run(0, again.data(), 101, 171, 0), 0) << "no threshold above 0, no alarm";
    }
    TestFrame short70(100, 70, 1, 128);
    EXPECT_EQ(close_run(0, short70.data(), 100, 70, 50), 0);
    EXPECT_EQ(cv::countNonZero(short70.mat() != 128), 0);
}

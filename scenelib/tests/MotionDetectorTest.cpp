// The motion detector on synthetic scenes with known truth.
#include "scenelib.h"

#include "TestFrames.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

using k3::scene::testing::TestFrame;

namespace {

// All percent rectangles in these tests are taken against this 704 x 576 frame, and every
// TestFrame built from stillScene has this size.
constexpr int kW = 704, kH = 576;

// A still scene: a gentle gradient with a few fixed shapes.
cv::Mat stillScene() {
    // A single-channel 8-bit picture whose grey is 40 + x / 22 + y / 30, so it runs from 40 at the
    // top left to 40 + 31 + 19 = 90 at pixel (703, 575).
    cv::Mat m(kH, kW, CV_8U);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) m.at<std::uint8_t>(y, x) = static_cast<std::uint8_t>(40 + x / 22 + y / 30);
    // These shapes never move, so learning takes them into the background like the rest of the
    // scene.
    cv::rectangle(m, cv::Rect(600, 60, 50, 30), cv::Scalar(90), cv::FILLED);
    cv::circle(m, cv::Point(100, 450), 30, cv::Scalar(25), cv::FILLED);
    return m;
}

// The scene is cloned so one shared scene can be drawn on repeatedly. The grey 220 used by the
// tests is well above the scene's maximum of 90.
cv::Mat withSquare(const cv::Mat& scene, cv::Rect square, int grey) {
    cv::Mat m = scene.clone();
    cv::rectangle(m, square, cv::Scalar(grey), cv::FILLED);
    return m;
}

// Holds the four numbers MD_Run writes into each row of its rectangle array, in that order.
struct Region {
    int left, top, right, bottom;
};

// Wraps the picture for MD_Run, gives it room for 64 rectangles and keeps the first n, where n is
// MD_Run's return value.
std::vector<Region> run(const cv::Mat& picture, float alpha = 0.5f, int diff = 20, int relearn = 0) {
    TestFrame frame = TestFrame::of(picture);
    int rects[64][4];
    const int n = MD_Run(frame.data(), rects, alpha, diff, relearn);
    std::vector<Region> out;
    for (int i = 0; i < n; ++i) out.push_back({rects[i][0], rects[i][1], rects[i][2], rects[i][3]});
    return out;
}

// The square's rectangle in percent of the frame.
Region percentOf(cv::Rect r) {
    // Truncates toward zero. For example, the moved square's right edge 186 + 80 = 266 gives 100 *
    // 266 / 704 = 37.8, so 37.
    const auto p = [](int v, int size) { return static_cast<int>(std::trunc(100.0 * v / size)); };
    return {p(r.x, kW), p(r.y, kH), p(r.x + r.width, kW), p(r.y + r.height, kH)};
}

// Slack is in percent points, not pixels.
void expectNear(const Region& got, const Region& want, int slack) {
    EXPECT_NEAR(got.left, want.left, slack);
    EXPECT_NEAR(got.top, want.top, slack);
    EXPECT_NEAR(got.right, want.right, slack);
    EXPECT_NEAR(got.bottom, want.bottom, slack);
}

// A file-level counter because the hook is a plain function pointer. countBeep also checks that
// every beep is 440 Hz for 100 ms.
int beeps = 0;
void countBeep(int hz, int ms, void*) {
    EXPECT_EQ(hz, 440);
    EXPECT_EQ(ms, 100);
    ++beeps;
}

// Region of interest as left, top, right, bottom in full-frame pixels. The reference detector
// turns it into x, y, width and height.
const int kWholeFrame[4] = {0, 0, kW, kH};

} // namespace

TEST(MotionDetector, MovingSquareIsReportedInItsPercentRectangleOnlyAfterLearning) {
    // The hook is installed before MD_Start so the beep at the end of learning reaches it.
    scenelib_set_beep_hook(countBeep, nullptr);
    // Arguments as the reference detector reads them: 20 learning frames, persistence 2, frame
    // size, region and scale 1.
    MD_Start(20, 2, kW, kH, kWholeFrame, 1);
    const cv::Mat scene = stillScene();
    cv::Rect square(200, 180, 80, 80);
    // A square moving during learning is not reported.
    for (int i = 0; i < 20; ++i) {
        // The square moves 3 px a frame, so it is never still long enough to look like background.
        square.x += 3;
        EXPECT_TRUE(run(withSquare(scene, square, 220)).empty()) << "learning frame " << i;
        // Only the 20th frame (i == 19) completes learning, so the count goes from 0 to 1 exactly
        // there.
        EXPECT_EQ(beeps, i == 19 ? 1 : 0) << "the frame that completes learning beeps once";
    }
    // A static scene after learning: nothing, once the square's trace in the average has faded.
    for (int i = 0; i < 10; ++i) run(scene);
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(run(scene).empty());
    // A square moving over what was learned without it: reported from its
    // leading edge back over the trail that is still persistent.
    square = cv::Rect(150, 330, 80, 80);
    std::vector<Region> regions;
    for (int i = 0; i < 12; ++i) {
        square.x += 3;
        // After 12 steps the square's left edge is at 150 + 36 = 186.
        regions = run(withSquare(scene, square, 220));
    }
    ASSERT_EQ(regions.size(), 1u);
    const Region truth = percentOf(square);
    EXPECT_NEAR(regions[0].right, truth.right, 1);
    EXPECT_NEAR(regions[0].top, truth.top, 1);
    EXPECT_NEAR(regions[0].bottom, truth.bottom, 1);
    // The trail stretches back toward the starting x of 150 (21%), so the left edge lies between
    // 21% and the square's own 26%.
    EXPECT_LE(regions[0].left, truth.left);
    EXPECT_GE(regions[0].left, percentOf(cv::Rect(150, 0, 1, 1)).left);
    // Standing still, the trail fades and the square itself remains.
    for (int i = 0; i < 30; ++i) regions = run(withSquare(scene, square, 220));
    ASSERT_EQ(regions.size(), 1u);
    expectNear(regions[0], truth, 1);
    // Reporting motion adds no beep: the only one is from the end of learning.
    EXPECT_EQ(beeps, 1);
    scenelib_set_beep_hook(nullptr, nullptr);
}

TEST(MotionDetector, DarkerObjectsAndOutsideTheRegionAreNotReported) {
    // Given as right and bottom corners, so this covers x 0..352 of the 704-pixel width.
    const int roi[4] = {0, 0, 352, 576};   // left half only
    // 10 learning frames, persistence 1, scale 1.
    MD_Start(10, 1, kW, kH, roi, 1);
    const cv::Mat scene = stillScene();
    // 15 frames go past the 10 learning frames, so the background is fixed from here on.
    for (int i = 0; i < 15; ++i) run(scene);
    // The reference's mask only tests average minus background greater than diff, so a darker
    // change never counts.
    cv::Mat picture = withSquare(scene, cv::Rect(100, 100, 60, 60), 0);   // darker than the background
    picture = withSquare(picture, cv::Rect(500, 300, 60, 60), 250);       // outside the region
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(run(picture).empty());
    // This bright square lies inside the left half, unlike the one at x 500.
    picture = withSquare(picture, cv::Rect(200, 300, 60, 60), 250);
    std::vector<Region> regions;
    // Several frames are needed for the average to rise past diff and for each pixel's count to
    // exceed the persistence of 1.
    for (int i = 0; i < 5; ++i) regions = run(picture);
    ASSERT_EQ(regions.size(), 1u);
    expectNear(regions[0], percentOf(cv::Rect(200, 300, 60, 60)), 2);
}

TEST(MotionDetector, ScaleTwoDropsSmallRegionsAndRelearnStartsOver) {
    int beepCount = 0;
    // A captureless lambda converts to the plain hook pointer. The counter's address comes back
    // through the void* argument.
    scenelib_set_beep_hook([](int, int, void* c) { ++*static_cast<int*>(c); }, &beepCount);
    // In the reference, scale 2 also halves the blur and closing radius, to 4 / 2 = 2 (a 5 x 5
    // kernel).
    MD_Start(10, 1, kW, kH, kWholeFrame, 2);   // works on 352 x 288
    const cv::Mat scene = stillScene();
    // 12 frames cover the 10 learning frames, so the single beep has happened.
    for (int i = 0; i < 12; ++i) run(scene);
    EXPECT_EQ(beepCount, 1);
    // At half size this is a 2 x 2 patch. The reference drops regions of 200 / 2 / 2 = 50 work
    // pixels or fewer, while 64 x 48 becomes 32 x 24 = 768.
    cv::Mat picture = withSquare(scene, cv::Rect(100, 100, 4, 4), 250);   // a handful of work pixels
    picture = withSquare(picture, cv::Rect(400, 200, 64, 48), 250);
    std::vector<Region> regions;
    for (int i = 0; i < 6; ++i) regions = run(picture);
    ASSERT_EQ(regions.size(), 1u) << regions[1].left;
    expectNear(regions[0], percentOf(cv::Rect(400, 200, 64, 48)), 2);
    // Relearning takes the present picture as background from the next frame on, with a beep.
    run(picture, 0.5f, 20, 1);
    EXPECT_EQ(beepCount, 2);
    // Three frames whose results are checked one by one.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(run(picture).empty());
    scenelib_set_beep_hook(nullptr, nullptr);
}

namespace {

// The detector's steps written out plainly on small frames: OpenCV where it
// has the operation, pixel loops for the difference, the persistence count
// and the learning, and the black outline drawn as a rectangle.
class ReferenceDetector {
public:
    // k_ = 4 / scale gives 4 at scale 1, 2 at scale 2 and 0 above 4. Corner rois become x, y,
    // width, height in work pixels: {6, 5, 160, 118} at scale 2 gives (3, 2, 77, 56). The average,
    // background and counts start at zero over the whole work image.
    ReferenceDetector(int learnFrames, int persist, cv::Size full, const int roi[4], int scale)
        : learn_(learnFrames), persist_(persist), scale_(scale), k_(4 / scale), work_(full / scale),
          roi_(roi[0] / scale, roi[1] / scale, (roi[2] - roi[0]) / scale, (roi[3] - roi[1]) / scale),
          average_(work_, CV_32F, cv::Scalar(0)), background_(work_, CV_32F, cv::Scalar(0)),
          counts_(work_, CV_32S, cv::Scalar(0)) {}

    std::vector<Region> run(const cv::Mat& frame, float alpha, int diff, bool relearn) {
        // At scale 1 this is a header over the caller's frame, which is only read.
        cv::Mat work = frame;
        if (scale_ != 1) cv::resize(frame, work, work_, 0, 0, cv::INTER_LINEAR);
        // A 9 x 9 kernel at scale 1 and 5 x 5 at scale 2, used by both the blur and the closing.
        const cv::Size kernel(2 * k_ + 1, 2 * k_ + 1);
        // The clone is the result when k_ is 0 and no blur runs.
        cv::Mat smoothed = work(roi_).clone();
        if (k_ > 0) cv::GaussianBlur(work(roi_), smoothed, kernel, 0);
        // These views share data with the full-size members, so the updates below persist from
        // call to call.
        cv::Mat average = average_(roi_), background = background_(roi_), counts = counts_(roi_);
        // average becomes (1 - alpha) * average + alpha * smoothed.
        cv::accumulateWeighted(smoothed, average, alpha);
        cv::Mat mask(roi_.size(), CV_8U);
        for (int y = 0; y < mask.rows; ++y)
            for (int x = 0; x < mask.cols; ++x)
                mask.at<std::uint8_t>(y, x) = average.at<float>(y, x) - background.at<float>(y, x) > diff ? 255 : 0;
        // Closing fills small gaps between marked pixels before they are counted.
        if (k_ > 0) cv::morphologyEx(mask, mask, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, kernel));
        // Drawing black over the mask's outermost pixels keeps any marked area touching the
        // region's edge from reaching it.
        cv::rectangle(mask, cv::Point(0, 0), cv::Point(mask.cols, mask.rows), cv::Scalar(0), 2, cv::LINE_8);
        cv::Mat out(roi_.size(), CV_8U);
        for (int y = 0; y < mask.rows; ++y)
            for (int x = 0; x < mask.cols; ++x) {
                int& c = counts.at<int>(y, x);
                // Counts rise by 1 on each marked frame, capped at 0x7FFF, and fall by 1
                // otherwise, not below 0. With persist 2, a pixel needs three net marked frames
                // before it shows.
                c = mask.at<std::uint8_t>(y, x) ? std::min(c + 1, 0x7FFF) : std::max(c - 1, 0);
                out.at<std::uint8_t>(y, x) = c > persist_ ? 255 : 0;
            }
        // frames_ counts calls, so the first learn_ calls and any relearn call copy the average
        // into the background and clear the counts. This happens after out was computed, so this
        // call's result still uses the old background.
        if (frames_++ < learn_ || relearn) {
            average.copyTo(background);
            counts.setTo(0);
        }
        cv::Mat labels, stats, centroids;
        // Uses 8-connectivity. Label 0 is the unmarked area, so the loop starts at 1.
        const int n = cv::connectedComponentsWithStats(out, labels, stats, centroids, 8, CV_32S);
        std::vector<Region> regions;
        const auto percent = [](int v, int size) { return static_cast<int>(std::trunc(100.0 * v / size)); };
        for (int i = 1; i < n; ++i) {
            // Drops components of 200 work pixels or fewer at scale 1 and 50 at scale 2.
            if (stats.at<int>(i, cv::CC_STAT_AREA) <= 200 / scale_ / scale_) continue;
            // Stats are relative to the roi view. Adding its offset gives work-image pixels, and
            // percentages are then taken against the whole work size.
            const int x = stats.at<int>(i, cv::CC_STAT_LEFT) + roi_.x, y = stats.at<int>(i, cv::CC_STAT_TOP) + roi_.y;
            // Regions come out in label order, and the test compares them with MD_Run's index by
            // index.
            regions.push_back({percent(x, work_.width), percent(y, work_.height),
                               percent(x + stats.at<int>(i, cv::CC_STAT_WIDTH), work_.width),
                               percent(y + stats.at<int>(i, cv::CC_STAT_HEIGHT), work_.height)});
        }
        return regions;
    }

private:
    // frames_ is the number of run calls so far.
    int learn_, persist_, scale_, k_, frames_ = 0;
    cv::Size work_;
    cv::Rect roi_;
    cv::Mat average_, background_, counts_;
};

} // namespace

TEST(MotionDetector, FollowsItsStepsFrameByFrame) {
    // Small noisy frames with bright squares coming, going and touching the
    // region's edge, through learning, detection and a relearn.
    const cv::Size full(168, 124);
    // The fixed seed 7 makes the scene and every frame's noise repeat from run to run.
    cv::Mat scene(full, CV_8U);
    cv::RNG rng(7);
    rng.fill(scene, cv::RNG::UNIFORM, 40, 90);
    // The blur with sigma 2 gives the random background smooth structure.
    cv::GaussianBlur(scene, scene, cv::Size(0, 0), 2);
    // Corners in full-frame pixels. The square at x = 4 + 5f and the one near y 3 cross this
    // region's edges.
    const int roi[4] = {6, 5, 160, 118};
    struct Setup {
        int scale, persist;
        const int* roi;
    };
    const int whole[4] = {0, 0, full.width, full.height};
    // Each setup pairs a scale with a persistence and a region: scales 1 and 2, persistence 0 to
    // 3, the inner region or the whole frame.
    for (const Setup& setup : {Setup{1, 2, roi}, Setup{2, 0, roi}, Setup{2, 3, whole}, Setup{1, 0, whole}}) {
        // The detector and the reference are built with the same arguments, with 4 learning
        // frames.
        MD_Start(4, setup.persist, full.width, full.height, setup.roi, setup.scale);
        ReferenceDetector reference(4, setup.persist, full, setup.roi, setup.scale);
        int reporting = 0;   // frames with regions: the comparison is not of empty lists only
        for (int f = 0; f < 40; ++f) {
            cv::Mat noise(full, CV_8U);
            // Values 0..5 each frame. The addition below saturates at 255.
            rng.fill(noise, cv::RNG::UNIFORM, 0, 6);
            cv::Mat picture = scene + noise;
            // The first square moves 5 px per frame and is absent whenever f % 13 is 10..12 (f
            // 10..12, 23..25, 36..38).
            if (f % 13 < 10) cv::rectangle(picture, cv::Rect(4 + 5 * f, 20, 24, 22), cv::Scalar(220), cv::FILLED);
            // From frame 9, a second square jumps between seven heights, 3 to 75 in steps of 12.
            if (f > 8) cv::rectangle(picture, cv::Rect(100, 3 + (f % 7) * 12, 30, 26), cv::Scalar(200), cv::FILLED);
            // Relearn at frame 25, while the second square is still on screen.
            const bool relearn = f == 25;
            const std::vector<Region> got = run(picture, 0.4f, 12, relearn);
            const std::vector<Region> want = reference.run(picture, 0.4f, 12, relearn);
            // ASSERT stops this case at the first count mismatch, before the loop below indexes
            // both lists.
            ASSERT_EQ(got.size(), want.size()) << "scale " << setup.scale << " frame " << f;
            reporting += !want.empty();
            for (std::size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].left, want[i].left);
                EXPECT_EQ(got[i].top, want[i].top);
                EXPECT_EQ(got[i].right, want[i].right);
                EXPECT_EQ(got[i].bottom, want[i].bottom);
            }
        }
        EXPECT_GT(reporting, 10) << "scale " << setup.scale;
    }
}

TEST(MotionDetector, CappedRunWritesNoMoreThanTheArrayHolds) {
    // 5 learning frames, persistence 0.
    MD_Start(5, 0, kW, kH, kWholeFrame, 1);
    const cv::Mat scene = stillScene();
    for (int i = 0; i < 8; ++i) run(scene);
    cv::Mat picture = scene;
    // Four separate 50 x 50 squares at x 60, 210, 360 and 510.
    for (int i = 0; i < 4; ++i) picture = withSquare(picture, cv::Rect(60 + 150 * i, 250, 50, 50), 250);
    TestFrame frame = TestFrame::of(picture);
    // Sentinel values show which rows MD_RunCapped writes.
    int rects[3][4] = {{-7, -7, -7, -7}, {-7, -7, -7, -7}, {-7, -7, -7, -7}};
    int all[8][4];
    // Three warm-up runs into the large array let the squares build up first.
    for (int i = 0; i < 3; ++i) MD_Run(frame.data(), all, 0.5f, 20, 0);
    EXPECT_EQ(MD_Run(frame.data(), all, 0.5f, 20, 0), 4);
    // With a cap of 2, only rows 0 and 1 are written: row 2 keeps its sentinel and row 1 gets a
    // real left value.
    EXPECT_EQ(MD_RunCapped(frame.data(), rects, 2, 0.5f, 20, 0), 2);
    EXPECT_EQ(rects[2][0], -7);
    EXPECT_GE(rects[1][0], 0);
}

TEST(MotionDetector, BadStartsLeaveTheDetectorIdle) {
    // A white frame, far above the learned scene's greys, if any run were active.
    const cv::Mat bright(kH, kW, CV_8U, cv::Scalar(255));
    const int outside[4] = {800, 700, 900, 800};
    struct Start {
        int width, height, scale;
        const int* roi;
    };
    // The cases are zero and negative scales, a size other than the frame's, no region, a region
    // outside the frame, and zero width.
    for (const Start& s : {Start{kW, kH, 0, kWholeFrame}, Start{kW, kH, -2, kWholeFrame},
                           Start{2 * kW, 2 * kH, 1, kWholeFrame}, Start{kW, kH, 1, nullptr},
                           Start{kW, kH, 1, outside}, Start{0, kH, 1, kWholeFrame}}) {
        // With 0 learning frames, any report from the white frame below would come from a detector
        // that started.
        MD_Start(0, 0, s.width, s.height, s.roi, s.scale);
        TestFrame frame = TestFrame::of(bright);
        int rects[4][4] = {};
        for (int i = 0; i < 3; ++i) EXPECT_EQ(MD_Run(frame.data(), rects, 0.5f, 20, 0), 0);
    }
    // A work image wider than a multiple of 4 is fine.
    MD_Start(100, 1, 702, 574, kWholeFrame, 1);
    // Per this test's own use, the arguments are width, height, one channel and the uniform grey
    // value 200.
    TestFrame odd(702, 574, 1, 200);
    int rects[4][4];
    // Four runs, within the 100 learning frames, of a uniform picture.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(MD_Run(odd.data(), rects, 0.5f, 20, 0), 0);
    // A null frame gives 0 regions.
    EXPECT_EQ(MD_Run(nullptr, rects, 0.5f, 20, 0), 0);
}

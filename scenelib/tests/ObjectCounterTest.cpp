// Object counting on synthetic scenes, and the parallel-port contact.
#include "ParallelPort.h"
#include "scenelib.h"

#include "TestFrames.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <fstream>
#include <memory>
#include <vector>

using k3::scene::testing::TestFrame;

namespace {

// OpenCV Scalars are in BGR order, so kRed is (0, 0, 255) and kBlue is (255, 0, 0).
const cv::Scalar kDark(20, 20, 20), kRed(0, 0, 255), kBlue(255, 0, 0);

// A data register with contacts that pull lines to ground.
class FakePort : public k3::scene::DataPort {
public:
    // A grounded line reads 0 whatever was last written to that bit.
    std::optional<std::uint8_t> read() override { return static_cast<std::uint8_t>(latch_ & ~grounded); }
    // Stores the byte for later reads and reports success on every write.
    bool write(std::uint8_t v) override {
        latch_ = v;
        return true;
    }
    // Bit mask of the lines the test pulls to ground.
    std::uint8_t grounded = 0;

private:
    std::uint8_t latch_ = 0;
};

// Collects CNT_run's return value, the count and passed outputs, and the points it filled.
struct Counted {
    int result = 0, count = 0, passed = 0;
    std::vector<cv::Point> points;
};

// One CNT_run with the counter settings these tests share.
struct Counter {
    // Shared defaults that each test overrides field by field.
    int code = 1, margin = 4, window = 0, step = 1, maxCount = 10, minArea = 100, threshold = 100;
    cv::Rect zone{60, 40, 200, 160};

    Counted run(const cv::Mat& picture) const {
        TestFrame frame = TestFrame::of(picture);
        // Every slot is pre-set to -1 so the filled points end at the first untouched slot.
        int points[150][2];
        for (auto& p : points) p[0] = p[1] = -1;
        Counted c;
        // Local copies because CNT_run takes these through pointers while run() is const.
        int maxC = maxCount, minA = minArea;
        // The zone goes in as left, top, right and bottom.
        c.result = CNT_run("lane", code, frame.data(), frame.width(), frame.height(), points, &c.count, threshold,
                           margin, zone.x, zone.y, zone.x + zone.width, zone.y + zone.height, window, &maxC, 0,
                           &c.passed, 0, 0, &minA, 1, 1, 1, step);
        // Reads points until the first -1 slot or all 150.
        for (int i = 0; i < 150 && points[i][0] != -1; ++i) c.points.emplace_back(points[i][0], points[i][1]);
        return c;
    }
};

// A BGR picture with a dark grey background of 20 and filled rectangles in the given colour.
cv::Mat sceneWith(cv::Size size, const std::vector<cv::Rect>& objects, cv::Scalar colour = kRed) {
    cv::Mat m(size, CV_8UC3, kDark);
    for (const cv::Rect& r : objects) cv::rectangle(m, r, colour, cv::FILLED);
    return m;
}

class CounterTest : public ::testing::Test {
protected:
    // Each test gets a fresh fake port. TearDown removes it again.
    void SetUp() override { k3::scene::setContactPort(port); }
    void TearDown() override { k3::scene::setContactPort(nullptr); }
    std::shared_ptr<FakePort> port = std::make_shared<FakePort>();
};

} // namespace

TEST_F(CounterTest, CountsEachObjectCrossingTheZoneOnce) {
    // The whole sequence runs once with window 0 and once with window 2.
    for (const int window : {0, 2}) {
        Counter c;
        c.window = window;
        // Restarted for each window value, so each pass's total begins at 0.
        CNT_start("lane", c.code, 0);
        int passedCalls = 0, total = 0;
        for (int object = 0; object < 3; ++object) {
            // Each object walks down in 10 px steps, from above the frame to below the zone's
            // bottom at 200.
            for (int y = -30; y <= 240; y += 10) {
                const Counted r = c.run(sceneWith({320, 240}, {cv::Rect(100 + 40 * object, y, 30, 30)}));
                // Counted only when the 30 px square lies wholly inside the zone: y from 50 to
                // 170.
                EXPECT_EQ(r.count, y > 40 && y + 30 < 201 ? 1 : 0) << "y " << y;
                if (r.count == 1) {
                    ASSERT_EQ(r.points.size(), 1u);
                    // The reported point is 14 px right of and below the square's top-left corner.
                    EXPECT_EQ(r.points[0], cv::Point(100 + 40 * object + 14, y + 14));
                }
                passedCalls += r.passed != 0;
                EXPECT_TRUE(r.passed == 0 || r.passed == 1);
                // The result is a running total, so the last value holds the final count.
                total = r.result;
            }
        }
        // Three objects give a total of 3.
        EXPECT_EQ(total, 3) << "window " << window;
        // passed is nonzero on exactly one call per object, and only ever 0 or 1.
        EXPECT_EQ(passedCalls, 3);
    }
}

TEST_F(CounterTest, AFallingCountAddsTheLastMaximum) {
    Counter c;
    c.code = 4;
    CNT_start("lane", c.code, 0);
    const std::vector<cv::Rect> spots = {{80, 80, 30, 30}, {160, 80, 30, 30}};
    // The two spots appear one at a time, stay, then leave one at a time.
    const int counts[] = {0, 1, 2, 2, 1, 0};
    // When the count drops from 2 to 1 at index 4, the last maximum of 2 is added to the total and
    // reported as passed on that call.
    const int totals[] = {0, 0, 0, 0, 2, 2}, passed[] = {0, 0, 0, 0, 2, 0};
    for (int i = 0; i < 6; ++i) {
        const Counted r = c.run(sceneWith({320, 240}, std::vector<cv::Rect>(spots.begin(), spots.begin() + counts[i])));
        EXPECT_EQ(r.count, counts[i]) << i;
        EXPECT_EQ(r.result, totals[i]) << i;
        EXPECT_EQ(r.passed, passed[i]) << i;
    }
}

TEST_F(CounterTest, StepSlotsAndZonesDecideWhetherAnythingIsDone) {
    Counter c;
    // With step 5, only every fifth call after a working one does work.
    c.step = 5;
    CNT_start("lane", c.code, 0);
    const cv::Mat one = sceneWith({320, 240}, {cv::Rect(100, 100, 30, 30)});
    const cv::Mat none = sceneWith({320, 240}, {});
    EXPECT_EQ(c.run(one).count, 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c.run(none).count, 0) << "skipped calls do no work";
    EXPECT_EQ(c.run(none).result, 1) << "the sixth call works again: the object has passed";

    // A Counter with code 12 and no CNT_start.
    Counter noSlot;
    noSlot.code = 12;
    const Counted r = noSlot.run(one);
    EXPECT_EQ(r.result, 0);
    EXPECT_TRUE(r.points.empty());
    EXPECT_EQ(r.count, 0);

    Counter flat;
    // A zero-width zone.
    flat.zone = cv::Rect(60, 40, 0, 160);
    EXPECT_EQ(flat.run(one).result, 0);
    Counter badStep;
    badStep.step = 0;
    EXPECT_EQ(badStep.run(one).result, 0);
    Counter badWindow;
    badWindow.window = -1;
    EXPECT_EQ(badWindow.run(one).result, 0);
    Counter hugeMargin;
    hugeMargin.margin = 1000;
    EXPECT_EQ(hugeMargin.run(one).result, 0);
}

// A 704-pixel-wide zone split into a left and a right lane for the "door" group.
TEST_F(CounterTest, AGroupCountsItsLeftAndRightLanes) {
    Counter c;
    c.code = 0;
    c.zone = cv::Rect(0, 20, 704, 160);
    CNT_start("door", 0, 0);
    int total = 0, crossings = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int y = -40; y <= 200; y += 10) {
            // Two objects at x 100 and 500 walk down together, one in each lane.
            const Counted r = c.run(sceneWith({704, 200}, {cv::Rect(100, y, 30, 30), cv::Rect(500, y, 30, 30)}));
            if (r.count == 2) {
                ASSERT_EQ(r.points.size(), 2u);
                // The left object's point is 100 + 14.
                EXPECT_EQ(r.points[0].x, 114) << "left lane first";
                EXPECT_EQ(r.points[1].x, 514);
            }
            crossings += r.passed;
            total = r.result;
        }
    }
    // Two passes over two lanes give 4 crossings.
    EXPECT_EQ(total, 4);
    EXPECT_EQ(crossings, 4);
}

TEST_F(CounterTest, OneObjectInTheMiddleOfAPostLaneIsThePost) {
    Counter c;
    c.code = 5;   // one of the lanes with a post in the middle
    CNT_start("post", c.code, 0);
    int total = 0;
    // At x = 146 the square's centre is at 160, the middle of the zone's x range (60..260). At x =
    // 80 it is off the middle.
    for (const int x : {146, 60 + 20}) {
        for (int y = -30; y <= 240; y += 10) total = c.run(sceneWith({320, 240}, {cv::Rect(x, y, 30, 30)})).result;
    }
    EXPECT_EQ(total, 1) << "only the object off the middle counts";
}

TEST_F(CounterTest, ALaneHoldsAtMostFiftyPoints) {
    Counter c;
    // A 1 px margin and a minimum area of 20 so the 10 x 10 squares count.
    c.margin = 1;
    c.minArea = 20;
    c.zone = cv::Rect(10, 10, 300, 200);
    std::vector<cv::Rect> objects;
    // 60 squares in 6 rows of 10, 28 px apart across and 30 px down.
    for (int i = 0; i < 60; ++i) objects.emplace_back(20 + (i % 10) * 28, 20 + (i / 10) * 30, 10, 10);
    const Counted r = c.run(sceneWith({320, 240}, objects));
    EXPECT_EQ(r.count, 60);
    // Every object is counted, but only 50 points are stored.
    EXPECT_EQ(r.points.size(), 50u);
}

TEST_F(CounterTest, APortContactIsReportedOnceForFifteenHundredCalls) {
    Counter c;
    c.code = 1;   // reads port line 1
    CNT_start("gate", c.code, 0);
    const cv::Mat picture = sceneWith({80, 60}, {});
    c.zone = cv::Rect(10, 10, 40, 30);
    EXPECT_EQ(c.run(picture).result, 0);
    port->grounded = 1u << 1;
    EXPECT_EQ(c.run(picture).result, -1);
    int reports = 0;
    // The 1499 calls after the first -1 report no contact.
    for (int i = 0; i < 1499; ++i) reports += c.run(picture).result == -1;
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(c.run(picture).result, -1) << "the contact is read again after 1500 working calls";
    port->grounded = 0;
    // A copy, so it keeps the zone and picture settings while using another code.
    Counter other = c;
    other.code = 4;   // line 2: not grounded
    EXPECT_EQ(other.run(picture).result, 0);
}

TEST_F(CounterTest, ContactLinesReadLowAsOne) {
    port->grounded = 1u << 3;
    EXPECT_EQ(inpdev8(3), 1);
    EXPECT_EQ(inpdev8(2), 0);
    for (const int bit : {-1, 8, 100}) EXPECT_EQ(inpdev8(bit), 0);
    port->grounded = 0;
    EXPECT_EQ(inpdev8(3), 0);
    // With no port installed, every line reads 0.
    k3::scene::setContactPort(nullptr);
    EXPECT_EQ(inpdev8(3), 0) << "no port: nothing reads low";
}

TEST(ParallelPort, TheDeviceIsTheOneAtTheAskedBaseAddress) {
    k3::testing::TempDir proc;
    // Fake /proc-style folders whose base-addr files list a base address first. 632 is 0x278.
    for (const auto& [name, address] : {std::pair{"parport0", "888\t0\n"}, {"parport1", "632\t1912\n"}, {"default", "0\n"}}) {
        std::filesystem::create_directory(proc / name);
        std::ofstream(proc / name / "base-addr") << address;
    }
    EXPECT_EQ(k3::scene::findParport(proc.path(), "/dev", 0x278), "/dev/parport1");
    // No folder lists 0x3BC, so the result is empty, as it is for a missing folder.
    EXPECT_EQ(k3::scene::findParport(proc.path(), "/dev", 0x3BC), "");
    EXPECT_EQ(k3::scene::findParport(proc / "missing", "/dev", 0x278), "");
    // A file that is no ppdev device is not a port.
    std::ofstream(proc / "plain") << "x";
    // Both a plain file and a path that does not exist give a null port.
    EXPECT_EQ(k3::scene::openPpdev(proc / "plain"), nullptr);
    EXPECT_EQ(k3::scene::openPpdev(proc / "absent"), nullptr);
}

TEST(ObjectMask, ChannelsThresholdAndOpening) {
    cv::Mat picture = sceneWith({120, 60}, {cv::Rect(10, 10, 20, 20)}, kRed);   // V - H = 255
    cv::rectangle(picture, cv::Rect(50, 10, 20, 20), kBlue, cv::FILLED);          // V - H = 255 - 120
    cv::rectangle(picture, cv::Rect(90, 10, 4, 20), kRed, cv::FILLED);            // too thin for k = 1
    TestFrame frame = TestFrame::of(picture);
    const auto mask = [&](int threshold, int k, bool keep3rd) {
        // The output is pre-filled with 7 so pixels the call leaves alone can be seen.
        TestFrame out(120, 60, 1, 7);
        CNT_rgb2bw(frame.data(), 120, 60, 0, 0, threshold, k, keep3rd, 1, 1, out.data());
        return out.mat().clone();
    };
    cv::Mat m = mask(200, 0, true);
    // At threshold 200 with no opening: the red square is fully set, the blue one (135) is not,
    // and the 4 x 20 red bar gives 80 pixels.
    EXPECT_EQ(cv::countNonZero(m(cv::Rect(10, 10, 20, 20))), 400);
    EXPECT_EQ(cv::countNonZero(m(cv::Rect(50, 10, 20, 20))), 0);
    EXPECT_EQ(cv::countNonZero(m(cv::Rect(90, 10, 4, 20))), 80);
    m = mask(100, 1, true);
    // At threshold 100 with k 1: red plus blue squares give 400 + 400 pixels, and the thin bar is
    // gone.
    EXPECT_EQ(cv::countNonZero(m), 800) << "both squares, the thin bar opened away";
    m = mask(100, 0, false);   // red dropped
    EXPECT_EQ(cv::countNonZero(m(cv::Rect(10, 10, 20, 20))), 0);
    // Every pixel still holds 7, so nothing was written.
    EXPECT_EQ(cv::countNonZero(mask(100, -1, true) != 7), 0) << "a negative k is refused";
    CNT_load_templ();
}

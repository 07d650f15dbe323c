// The capture clock: even media spacing on the wall clock, never after the
// arrival, anchored afresh when it falls far behind or a session begins.
#include <gtest/gtest.h>

#include "CaptureClock.h"

namespace k3::zplay {
namespace {

TEST(CaptureClock, FollowsTheMediaClockAndNeverRunsAheadOfTheArrival) {
    CaptureClock c;
    // Arrivals with jitter; the media clock says 40 ms apart.
    EXPECT_EQ(c.at(1000, 50'000), 50'000);
    EXPECT_EQ(c.at(1040, 50'070), 50'040);   // came late: the camera's time counts
    EXPECT_EQ(c.at(1080, 50'081), 50'080);
    // Earlier than the media clock says: the anchor moves back to it.
    EXPECT_EQ(c.at(1120, 50'100), 50'100);
    EXPECT_EQ(c.at(1160, 50'150), 50'140);
    // Far behind (a stall of the camera's clock): anchored afresh.
    EXPECT_EQ(c.at(1200, 50'140 + 40 + CaptureClock::kMaxBehindMs + 1), 50'181 + CaptureClock::kMaxBehindMs);
    // No media time: the arrival.
    EXPECT_EQ(c.at(std::nullopt, 60'000), 60'000);
    // A new session anchors again.
    c.reset();
    EXPECT_EQ(c.at(5, 70'000), 70'000);
    EXPECT_EQ(c.at(45, 70'050), 70'040);
}

} // namespace
} // namespace k3::zplay

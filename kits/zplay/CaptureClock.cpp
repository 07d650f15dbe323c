// The capture clock of a connection (CaptureClock.h).
#include "CaptureClock.h"

namespace k3::zplay {

// With no media time, returns the arrival and leaves the anchor as it is. Example: anchored at
// wall 10000, media 0, a unit with media 40 arriving at 10055 gives 10040. Arriving at 10030,
// 10040 would lie after the arrival, so it re-anchors and returns 10030.
std::int64_t CaptureClock::at(std::optional<std::int64_t> mediaMs, std::int64_t arrivalMs) {
    if (!mediaMs) return arrivalMs;
    std::int64_t wall = anchorWall_ + (*mediaMs - anchorMedia_);
    if (!anchored_ || wall > arrivalMs || wall < arrivalMs - kMaxBehindMs) {
        anchored_ = true;
        anchorWall_ = arrivalMs;
        anchorMedia_ = *mediaMs;
        wall = arrivalMs;
    }
    return wall;
}

} // namespace k3::zplay

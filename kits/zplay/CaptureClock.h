// When a unit was captured, on the station's wall clock: the stream's own
// media clock (RTP time stamps), anchored to the wall clock when a session
// begins. Units then carry the camera's even spacing rather than the jitter
// of their arrival, and a picture missing from a record file shows as a gap.
//
// A capture cannot lie after its arrival: when the media clock runs ahead
// (the first unit came late, or the camera's clock is fast) the anchor moves
// back to the arrival. When it falls far behind (a clock that is slow, a
// stall) it is taken afresh. Owned by one connection thread.
#pragma once

#include <cstdint>
#include <optional>

namespace k3::zplay {

class CaptureClock {
public:
    // How far the media clock may fall behind the arrivals before it is
    // anchored afresh.
    static constexpr std::int64_t kMaxBehindMs = 3000;

    // A new session: the next unit anchors the clock.
    void reset() { anchored_ = false; }
    // The capture time of a unit with media time mediaMs (none: the stream
    // carries no time) that arrived at arrivalMs, both in milliseconds.
    std::int64_t at(std::optional<std::int64_t> mediaMs, std::int64_t arrivalMs);

private:
    bool anchored_ = false;
    std::int64_t anchorWall_ = 0;
    std::int64_t anchorMedia_ = 0;
};

} // namespace k3::zplay

// The table of one vendor's client connections by handle (0..255), through
// which the library's callbacks find their camera. A callback runs while it
// holds its entry (shared); a camera retires its entry (exclusive) before
// its connection is stopped or the camera goes, so no callback reaches a
// camera after that - also when the library reuses the handle later.
//
// Lock order: a camera's net_state_cs, then this table's lock, then (inside
// a callback) the camera's record lock. Nothing that takes net_state_cs runs
// inside a callback (such work is posted to the user-interface thread).
#pragma once

#include <array>
#include <cstdint>
#include <shared_mutex>

namespace k3 {

class TNetBoardClientCam;

class TConnectionTable {
public:
    static constexpr std::int32_t kSize = 256;

    // False (nothing entered) for a handle outside 0..255.
    bool enter(std::int32_t handle, TNetBoardClientCam* cam) {
        if (handle < 0 || handle >= kSize) return false;
        std::unique_lock lk(lock_);
        cams_[static_cast<std::size_t>(handle)] = cam;
        return true;
    }
    // Clears the entry when it still names cam; waits for its callbacks.
    void retire(std::int32_t handle, const TNetBoardClientCam* cam) {
        if (handle < 0 || handle >= kSize) return;
        std::unique_lock lk(lock_);
        if (cams_[static_cast<std::size_t>(handle)] == cam) cams_[static_cast<std::size_t>(handle)] = nullptr;
    }
    // Runs f(camera) under the entry's shared hold; nothing for empty entries.
    template <typename F> void with(std::int32_t handle, F&& f) {
        if (handle < 0 || handle >= kSize) return;
        std::shared_lock lk(lock_);
        if (TNetBoardClientCam* cam = cams_[static_cast<std::size_t>(handle)]) f(*cam);
    }

private:
    std::shared_mutex lock_;
    std::array<TNetBoardClientCam*, kSize> cams_{};
};

} // namespace k3

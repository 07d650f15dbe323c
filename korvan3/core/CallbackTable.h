// The table of a driver's library connections by handle (0..255), through
// which a vendor library's callbacks find their camera. A callback runs while
// it holds its entry (shared); a camera retires its entry (exclusive) before
// its connection is stopped or the camera goes, so no callback reaches a
// camera after that - also when the library reuses the handle later.
//
// Lock order: the camera's connection lock, then this table's lock, then
// (inside a callback) the camera's record lock. Nothing that takes the
// connection lock runs inside a callback (such work is posted to the
// user-interface thread).
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <shared_mutex>

namespace k3 {

template <typename Cam> class TCallbackTable {
public:
    static constexpr std::int32_t kSize = 256;

    // False (nothing entered) for a handle outside 0..255.
    bool enter(std::int32_t handle, Cam* cam) {
        if (handle < 0 || handle >= kSize) return false;
        std::unique_lock lk(lock_);
        cams_[static_cast<std::size_t>(handle)] = cam;
        return true;
    }
    // Clears the entry when it still names cam; waits for its callbacks.
    void retire(std::int32_t handle, const Cam* cam) {
        if (handle < 0 || handle >= kSize) return;
        std::unique_lock lk(lock_);
        if (cams_[static_cast<std::size_t>(handle)] == cam) cams_[static_cast<std::size_t>(handle)] = nullptr;
    }
    // Runs f(camera) under the entry's shared hold; nothing for empty entries.
    template <typename F> void with(std::int32_t handle, F&& f) {
        if (handle < 0 || handle >= kSize) return;
        std::shared_lock lk(lock_);
        if (Cam* cam = cams_[static_cast<std::size_t>(handle)]) f(*cam);
    }

private:
    std::shared_mutex lock_;
    std::array<Cam*, kSize> cams_{};
};

// Whether the calling thread is inside a vendor library's callback: work
// that may wait for a library thread is then posted instead of done.
namespace netthread {
bool inCallback();
// Marks the calling thread as inside a callback while it lives.
class CallbackScope {
public:
    CallbackScope();
    ~CallbackScope();
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;
};
} // namespace netthread

} // namespace k3

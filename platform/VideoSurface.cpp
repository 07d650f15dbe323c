// The video surfaces and their process-wide handle table.
#include "platform/VideoSurface.h"

#include <dlfcn.h>

#include <cstring>

// Exported with C linkage and default visibility, so registry() can find it by this plain name
// through dlsym.
extern "C" k3::platform::VideoSurfaceRegistry* k3VideoSurfaceRegistry() {
    // Never destroyed: a player thread may still look a handle up while the
    // process runs its exit handlers.
    static k3::platform::VideoSurfaceRegistry* const registry = new k3::platform::VideoSurfaceRegistry;
    return registry;
}

namespace k3::platform {

namespace {

// The largest accepted side: 16384 x 16384 x 4 bytes is 1 GiB, computed in size_t, and w * 4 stays
// well within int.
constexpr int kMaxSide = 16384;

VideoSurfaceRegistry& registry() {
    // Resolved once per copy of this code; every later call reuses the chosen table.
    static VideoSurfaceRegistry* const shared = [] {
        // The program's table when it exports one, so that a player library
        // with its own copy of this code finds the program's surfaces.
        using Fn = VideoSurfaceRegistry* (*)();
        auto fn = reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, "k3VideoSurfaceRegistry"));
        return fn ? fn() : k3VideoSurfaceRegistry();
    }();
    return *shared;
}

} // namespace

bool VideoCanvas::paint(int fallbackWidth, int fallbackHeight, FillFn fill, void* context) {
    {
        std::lock_guard painter(paintMutex_);
        int w = 0;
        int h = 0;
        {
            std::lock_guard lock(pictureMutex_);
            w = targetWidth_;
            h = targetHeight_;
        }
        if (w <= 0 || h <= 0) {
            w = fallbackWidth;
            h = fallbackHeight;
        }
        // A 640 x 480 target needs 1 228 800 bytes with a stride of 2560; a zero, negative or
        // oversized side paints nothing.
        if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return false;
        const std::size_t bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
        if (back_.pixels.size() != bytes) back_.pixels.resize(bytes);
        back_.width = w;
        back_.height = h;
        // A refused fill leaves front_ and the counter unchanged, so the owner keeps the previous
        // picture.
        if (!fill(context, back_.pixels.data(), w * 4, w, h)) return false;
        std::lock_guard lock(pictureMutex_);
        // Numbers start at 1, so frame 0 means no picture yet. frames_ changes only under both
        // locks, so the relaxed read is exact.
        back_.frame = frames_.load(std::memory_order_relaxed) + 1;
        std::swap(front_, back_);
        frames_.store(front_.frame, std::memory_order_release);
    }
    // Runs after both locks are released, so the handler may call copyPicture or withPicture
    // without deadlocking on pictureMutex_.
    notify();
    return true;
}

bool VideoCanvas::present(const std::uint8_t* rgb32, int stride, int width, int height) {
    if (!rgb32 || stride < width * 4) return false;
    return paint(width, height, [&](std::uint8_t* dst, int dstStride, int w, int h) {
        // No scaling happens here: with a target of 320 x 240, a 640 x 480 picture is dropped and
        // the previous one stays.
        if (w != width || h != height) return false;
        for (int y = 0; y < h; ++y)
            std::memcpy(dst + static_cast<std::size_t>(y) * dstStride, rgb32 + static_cast<std::size_t>(y) * stride,
                        static_cast<std::size_t>(w) * 4);
        return true;
    });
}

void VideoCanvas::setSize(int width, int height) {
    std::lock_guard lock(pictureMutex_);
    targetWidth_ = width > 0 ? width : 0;
    targetHeight_ = height > 0 ? height : 0;
}

std::pair<int, int> VideoCanvas::size() const {
    std::lock_guard lock(pictureMutex_);
    return {targetWidth_, targetHeight_};
}

void VideoCanvas::setOnPicture(std::function<void()> notify) {
    std::unique_lock lock(notifyMutex_);
    onPicture_ = std::move(notify);
}

bool VideoCanvas::copyPicture(VideoPicture& out) const {
    std::lock_guard lock(pictureMutex_);
    if (front_.frame == 0) return false;
    out.width = front_.width;
    out.height = front_.height;
    out.frame = front_.frame;
    out.pixels.assign(front_.pixels.begin(), front_.pixels.end());
    return true;
}

void VideoCanvas::close() {
    std::unique_lock lock(notifyMutex_);   // waits for a notification under way
    closed_ = true;
    onPicture_ = nullptr;
}

void VideoCanvas::notify() {
    std::shared_lock lock(notifyMutex_);
    if (closed_ || !onPicture_) return;
    try {
        onPicture_();
    } catch (...) {
        // A failing repaint request must not end the player's thread.
    }
}

VideoSurface::VideoSurface() : canvas_(std::make_shared<VideoCanvas>()) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    for (;;) {
        // The counter wraps from 0xFFFFFFFF to 0. Handle 0 is skipped, and a handle whose canvas
        // is still alive is passed over, while an expired entry is overwritten.
        const std::uint32_t h = r.next++;
        if (h == 0) continue;
        auto it = r.items.find(h);
        if (it != r.items.end() && !it->second.expired()) continue;
        r.items[h] = canvas_;
        handle_ = h;
        break;
    }
}

// Removing the handle first makes find return null from now on. close then waits out any
// notification in progress, while a player still holding the canvas keeps it alive.
VideoSurface::~VideoSurface() {
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        r.items.erase(handle_);
    }
    canvas_->close();
}

std::shared_ptr<VideoCanvas> VideoSurface::find(std::uint32_t handle) {
    if (handle == 0) return nullptr;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.items.find(handle);
    // lock() yields null when the canvas is already gone, even though its entry remains.
    return it == r.items.end() ? nullptr : it->second.lock();
}

std::size_t VideoSurface::count() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.items.size();
}

} // namespace k3::platform

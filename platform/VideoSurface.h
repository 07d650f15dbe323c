// The window a player library draws into. A cell owns a VideoSurface and
// hands its 32-bit handle (the WND of an output description) to a player;
// the player looks the handle up for every picture and paints the latest
// picture, already scaled to the size the cell asked for, as RGB32 (bytes
// B,G,R,X; QImage::Format_RGB32 in memory). The cell is told that a new
// picture arrived and reads it on its own thread.
//
// Several copies of this code may live in one process (the program and each
// player library link it statically). The handle table is shared by all of
// them: a copy first asks the process for an exported k3VideoSurfaceRegistry
// (the program links with -Wl,--export-dynamic-symbol=k3VideoSurfaceRegistry)
// and only uses its own table when there is none.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace k3::platform {

// One picture as the owner sees it. Rows are width * 4 bytes, no padding.
struct VideoPicture {
    int width = 0;
    int height = 0;
    std::uint64_t frame = 0;   // the surface's frame counter when it was painted
    std::vector<std::uint8_t> pixels;
};

// The part of a surface that players reach through the handle table. It
// outlives the owning VideoSurface while a player is still painting.
class VideoCanvas {
public:
    // Fills a width x height RGB32 picture at dst (stride bytes per row);
    // returns false to drop the picture.
    using FillFn = bool (*)(void* context, std::uint8_t* dst, int stride, int width, int height);

    // Player side: paints one picture through fill. The target size is the
    // owner's; when the owner set none, fallbackWidth x fallbackHeight is
    // used, and when that is empty too nothing is painted. Returns true when
    // a picture was painted. Allocates only when the size changes.
    bool paint(int fallbackWidth, int fallbackHeight, FillFn fill, void* context);
    template <typename F>
    bool paint(int fallbackWidth, int fallbackHeight, F&& fill) {
        return paint(fallbackWidth, fallbackHeight,
                     [](void* c, std::uint8_t* dst, int stride, int w, int h) {
                         return (*static_cast<F*>(c))(dst, stride, w, h);
                     },
                     &fill);
    }
    // Copies a finished RGB32 picture; false when its size is not the target size.
    bool present(const std::uint8_t* rgb32, int stride, int width, int height);

    // Owner side.
    void setSize(int width, int height);
    std::pair<int, int> size() const;
    void setOnPicture(std::function<void()> notify);
    bool copyPicture(VideoPicture& out) const;
    // Calls f(pixels, width, height, stride, frame) with the latest picture
    // while it is locked; false (f not called) when there is none yet. f must
    // be quick: the next picture waits for it.
    template <typename F>
    bool withPicture(F&& f) const {
        std::lock_guard lock(pictureMutex_);
        if (front_.frame == 0) return false;
        f(static_cast<const std::uint8_t*>(front_.pixels.data()), front_.width, front_.height,
          front_.width * 4, front_.frame);
        return true;
    }
    std::uint64_t frameCount() const { return frames_.load(std::memory_order_acquire); }

    // Called by the owner on destruction: no notification runs after it returns.
    void close();

private:
    void notify();

    // Serialises painters, so that one back buffer is enough. Taken before pictureMutex_.
    std::mutex paintMutex_;
    VideoPicture back_;   // guarded by paintMutex_ (swapped with front_ under both locks)

    // Guards the target size and the finished picture.
    mutable std::mutex pictureMutex_;
    int targetWidth_ = 0;
    int targetHeight_ = 0;
    VideoPicture front_;

    // Held shared while the notification runs, exclusively to change it.
    std::shared_mutex notifyMutex_;
    std::function<void()> onPicture_;   // guarded by notifyMutex_
    bool closed_ = false;               // guarded by notifyMutex_

    std::atomic<std::uint64_t> frames_{0};
};

// The owner's handle: registers a canvas under a fresh 32-bit handle (never
// 0, not reused while the counter has not wrapped) and removes it on
// destruction. Destroying it while a player paints is safe; the player finds
// the handle gone from its next picture on. Never destroy it from inside its
// own notification.
class VideoSurface {
public:
    VideoSurface();
    ~VideoSurface();
    VideoSurface(const VideoSurface&) = delete;
    VideoSurface& operator=(const VideoSurface&) = delete;

    std::uint32_t handle() const { return handle_; }
    VideoCanvas& canvas() { return *canvas_; }
    const VideoCanvas& canvas() const { return *canvas_; }

    void setSize(int width, int height) { canvas_->setSize(width, height); }
    std::pair<int, int> size() const { return canvas_->size(); }
    // Called on the painting thread after every picture, never under a lock
    // of the surface: keep it cheap (post a repaint).
    void setOnPicture(std::function<void()> notify) { canvas_->setOnPicture(std::move(notify)); }
    bool copyPicture(VideoPicture& out) const { return canvas_->copyPicture(out); }
    template <typename F>
    bool withPicture(F&& f) const { return canvas_->withPicture(std::forward<F>(f)); }
    std::uint64_t frameCount() const { return canvas_->frameCount(); }

    // Player side: the canvas of a handle, or null when there is none (0, or destroyed).
    static std::shared_ptr<VideoCanvas> find(std::uint32_t handle);
    static std::size_t count();

private:
    std::shared_ptr<VideoCanvas> canvas_;
    std::uint32_t handle_ = 0;
};

// The process-wide table behind the handles.
struct VideoSurfaceRegistry {
    std::mutex mutex;   // guards next and items
    std::uint32_t next = 1;
    std::unordered_map<std::uint32_t, std::weak_ptr<VideoCanvas>> items;
};

} // namespace k3::platform

extern "C" __attribute__((visibility("default"))) k3::platform::VideoSurfaceRegistry* k3VideoSurfaceRegistry();

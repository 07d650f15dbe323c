// The test camera that delivers decoded pictures.
#include "korvan3/core/testing/PictureCam.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace k3::testing {

TPictureCam::TPictureCam(std::string name, int width, int height, int intervalMs, bool moving, ICamTreeSink* tree)
    : TTestCam(std::move(name), {}, tree), width_(width), height_(height), intervalMs_(intervalMs), moving_(moving),
      picture_(static_cast<std::size_t>(width) * height * 3 / 2) {}

TPictureCam::~TPictureCam() {
    // Like a driver: the pictures stop before the camera goes.
    TPictureCam::SetImgStream(false);
    destroyCamera();
}

void TPictureCam::SetImgStream(bool value) {
    std::unique_lock lk(lock_);
    const bool self = thread_.joinable() && thread_.get_id() == std::this_thread::get_id();
    if (value) {
        if (thread_.joinable() && !stop_) {
            FImgStream = true;
            return;
        }
        if (thread_.joinable() && !self) {
            // A thread that was told to end (by itself) is still to be joined.
            std::thread old = std::move(thread_);
            lk.unlock();
            old.join();
            lk.lock();
        }
        stop_ = false;
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    } else if (thread_.joinable()) {
        stop_ = true;
        wake_.notify_all();
        // A receiver on the delivery thread switching the last delivery off:
        // the thread ends after this picture and is joined later.
        if (!self) {
            std::thread old = std::move(thread_);
            lk.unlock();
            old.join();
            lk.lock();
        }
    }
    FImgStream = value;
}

void TPictureCam::paint(std::uint64_t frame) {
    const std::size_t ySize = static_cast<std::size_t>(width_) * height_;
    std::memset(picture_.data(), 60, ySize);
    std::memset(picture_.data() + ySize, 128, ySize / 2);
    const int side = std::max(8, height_ / 4);
    const int span = std::max(1, width_ - side);
    const int x0 = moving_ ? static_cast<int>((frame * 7) % static_cast<std::uint64_t>(span)) : width_ / 3;
    const int y0 = height_ / 3;
    for (int y = y0; y < std::min(height_, y0 + side); ++y)
        std::memset(picture_.data() + static_cast<std::size_t>(y) * width_ + x0, 230,
                    static_cast<std::size_t>(std::min(side, width_ - x0)));
}

void TPictureCam::run() {
    for (std::uint64_t frame = 0;; ++frame) {
        paint(frame);
        DispatchData(0, picture_.data(), static_cast<std::int32_t>(picture_.size()), width_, height_, nullptr, 0);
        ++delivered_;
        std::unique_lock lk(lock_);
        if (wake_.wait_for(lk, std::chrono::milliseconds(intervalMs_), [this] { return stop_; })) return;
    }
}

} // namespace k3::testing

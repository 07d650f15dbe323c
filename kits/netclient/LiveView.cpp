// Decoding, painting and snapshots of a live network stream (LiveView.h).
#include "LiveView.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "common/LittleEndian.h"
#include "platform/VideoSurface.h"

namespace k3::netclient {

// A consumer always counts; otherwise the surface must still exist, so a surface destroyed by its
// owner stops decoding.
bool LiveView::wantsPictures(bool consumer) const {
    if (consumer) return true;
    return window_ != 0 && platform::VideoSurface::find(window_) != nullptr;
}

bool LiveView::feed(const std::uint8_t* data, std::size_t size, bool key, bool consumer,
                    const std::function<void(const AVFrame&)>& onPicture) {
    if (!wantsPictures(consumer)) {
        // Dropping the decoder frees it and makes it wait for a key frame again when pictures are
        // next wanted.
        if (decoder_.active()) decoder_.reset();
        return false;
    }
    // With no decoder running, a non-key unit can never start it, so the caller is asked to
    // request a key frame.
    if (!decoder_.active() && !key) return true;   // show something soon, not at the next key frame
    decoder_.decode(data, size, key, [&](const AVFrame& frame) {
        show(frame);
        if (onPicture) onPicture(frame);
    });
    return false;
}

void LiveView::show(const AVFrame& frame) {
    {
        std::lock_guard lock(pictureMutex_);
        // Allocated on the first picture only; each later one replaces the reference.
        if (!lastPicture_) lastPicture_.reset(av_frame_alloc());
        av_frame_unref(lastPicture_.get());
        // If the reference cannot be taken the slot is left empty, so the snapshot calls report no
        // picture rather than a stale one.
        if (av_frame_ref(lastPicture_.get(), &frame) < 0) av_frame_unref(lastPicture_.get());
    }
    // Looked up for every picture: the surface's owner may have destroyed it.
    if (window_ != 0)
        if (auto canvas = platform::VideoSurface::find(window_))
            canvas->paint(frame.width, frame.height, [&](std::uint8_t* dst, int stride, int w, int h) {
                return converter_.toRgb32(frame, dst, stride, w, h);
            });
}

bool LiveView::hasPicture() {
    std::lock_guard lock(pictureMutex_);
    return lastPicture_ && lastPicture_->data[0];
}

bool LiveView::saveJpeg(const std::string& path) {
    std::lock_guard lock(pictureMutex_);
    return lastPicture_ && lastPicture_->data[0] && zplay::writeJpeg(*lastPicture_, path);
}

bool LiveView::saveBmp(const std::string& path) {
    std::lock_guard lock(pictureMutex_);
    return lastPicture_ && lastPicture_->data[0] && writeBmp(*lastPicture_, path);
}

bool writeBmp(const AVFrame& frame, const std::string& path) {
    const int w = frame.width, h = frame.height;
    // Nothing is written for an empty picture.
    if (w <= 0 || h <= 0) return false;
    std::vector<std::uint8_t> bgrx(static_cast<std::size_t>(w) * h * 4);
    zplay::PictureConverter converter;
    if (!converter.toRgb32(frame, bgrx.data(), w * 4, w, h)) return false;
    // Each row is padded to a multiple of 4 bytes, so a width of 3 gives 9 bytes padded to 12.
    const std::size_t rowBytes = (static_cast<std::size_t>(w) * 3 + 3) & ~std::size_t{3};
    const std::size_t imageBytes = rowBytes * static_cast<std::size_t>(h);
    // 54 is the 14-byte file header plus the 40-byte info header written below; the padding stays
    // zero from this fill.
    std::vector<std::uint8_t> file(54 + imageBytes, 0);
    std::uint8_t* b = file.data();
    b[0] = 'B';
    b[1] = 'M';
    storeLE<std::uint32_t>(b + 2, static_cast<std::uint32_t>(file.size()));
    storeLE<std::uint32_t>(b + 10, 54);
    storeLE<std::uint32_t>(b + 14, 40);
    storeLE<std::int32_t>(b + 18, w);
    storeLE<std::int32_t>(b + 22, h);   // positive: bottom-up rows
    storeLE<std::uint16_t>(b + 26, 1);
    storeLE<std::uint16_t>(b + 28, 24);
    storeLE<std::uint32_t>(b + 34, static_cast<std::uint32_t>(imageBytes));
    storeLE<std::int32_t>(b + 38, 2835);   // 72 dpi
    storeLE<std::int32_t>(b + 42, 2835);
    for (int y = 0; y < h; ++y) {
        // Rows are taken from the bottom up, matching the positive height, and each pixel drops
        // its fourth byte.
        const std::uint8_t* src = bgrx.data() + static_cast<std::size_t>(h - 1 - y) * w * 4;
        std::uint8_t* dst = b + 54 + static_cast<std::size_t>(y) * rowBytes;
        for (int x = 0; x < w; ++x) {
            dst[3 * x] = src[4 * x];
            dst[3 * x + 1] = src[4 * x + 1];
            dst[3 * x + 2] = src[4 * x + 2];
        }
    }
    std::unique_ptr<std::FILE, decltype(&std::fclose)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!f) return false;
    const bool ok = std::fwrite(file.data(), 1, file.size(), f.get()) == file.size();
    // fclose is checked too, since buffered data can still fail to reach the file there.
    return std::fclose(f.release()) == 0 && ok;
}

} // namespace k3::netclient

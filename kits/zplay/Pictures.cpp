// Picture conversions through libswscale and JPEG files through TurboJPEG.
#include "Pictures.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <turbojpeg.h>

#include <cstdio>
#include <memory>

namespace k3::zplay {

namespace {

// The JPEG ("full range") variants of the planar formats are deprecated in
// swscale: scale their ordinary twin and say the range instead.
AVPixelFormat scalerFormat(AVPixelFormat f, bool& fullRange) {
    fullRange = true;
    switch (f) {
    case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: return AV_PIX_FMT_YUV440P;
    default: fullRange = false; return f;
    }
}

bool validFrame(const AVFrame& frame) {
    return frame.width > 0 && frame.height > 0 && frame.format >= 0 && frame.data[0];
}

// A cached scaler for frame -> (w, h, dst); sets the source range when it was rebuilt.
SwsContext* scaler(ScalePtr& ctx, const AVFrame& frame, int w, int h, AVPixelFormat dst, int flags) {
    bool fullRange = false;
    const AVPixelFormat src = scalerFormat(static_cast<AVPixelFormat>(frame.format), fullRange);
    if (frame.color_range == AVCOL_RANGE_JPEG) fullRange = true;
    SwsContext* old = ctx.get();
    SwsContext* next = sws_getCachedContext(old, frame.width, frame.height, src, w, h, dst, flags, nullptr, nullptr, nullptr);
    if (next != old) {
        // sws_getCachedContext freed the old context itself when it made a new one.
        (void)ctx.release();
        ctx.reset(next);
        if (next && fullRange) {
            int* inv = nullptr;
            int* table = nullptr;
            int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
            if (sws_getColorspaceDetails(next, &inv, &srcRange, &table, &dstRange, &brightness, &contrast,
                                         &saturation) >= 0)
                sws_setColorspaceDetails(next, inv, 1, table, dstRange, brightness, contrast, saturation);
        }
    }
    return next;
}

struct TurboDeleter {
    void operator()(void* h) const { tjDestroy(h); }
};
struct TurboBufferDeleter {
    void operator()(unsigned char* b) const { tjFree(b); }
};
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

bool PictureConverter::toI420(const AVFrame& frame, const std::vector<std::uint8_t>*& out) {
    if (!validFrame(frame)) return false;
    const int w = frame.width;
    const int h = frame.height;
    const int cw = (w + 1) / 2;
    const int ch = (h + 1) / 2;
    const std::size_t ySize = static_cast<std::size_t>(w) * h;
    const std::size_t cSize = static_cast<std::size_t>(cw) * ch;
    if (i420_.size() != ySize + 2 * cSize) i420_.resize(ySize + 2 * cSize);
    std::uint8_t* planes[4] = {i420_.data(), i420_.data() + ySize, i420_.data() + ySize + cSize, nullptr};
    int strides[4] = {w, cw, cw, 0};

    const auto f = static_cast<AVPixelFormat>(frame.format);
    if (f == AV_PIX_FMT_YUV420P || f == AV_PIX_FMT_YUVJ420P) {
        av_image_copy(planes, strides, const_cast<const std::uint8_t**>(frame.data), frame.linesize,
                      AV_PIX_FMT_YUV420P, w, h);
    } else {
        SwsContext* s = scaler(i420Scaler_, frame, w, h, AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR);
        if (!s) return false;
        if (sws_scale(s, frame.data, frame.linesize, 0, h, planes, strides) <= 0) return false;
    }
    out = &i420_;
    return true;
}

bool PictureConverter::toRgb32(const AVFrame& frame, std::uint8_t* dst, int stride, int width, int height) {
    if (!validFrame(frame) || !dst || width <= 0 || height <= 0) return false;
    // BGRA: swscale sets the fourth byte to 255, as QImage's RGB32 wants.
    SwsContext* s = scaler(rgbScaler_, frame, width, height, AV_PIX_FMT_BGRA, SWS_FAST_BILINEAR);
    if (!s) return false;
    std::uint8_t* planes[4] = {dst, nullptr, nullptr, nullptr};
    int strides[4] = {stride, 0, 0, 0};
    return sws_scale(s, frame.data, frame.linesize, 0, frame.height, planes, strides) > 0;
}

bool writeJpeg(const AVFrame& frame, const std::string& path) {
    PictureConverter converter;
    const std::vector<std::uint8_t>* i420 = nullptr;
    if (!converter.toI420(frame, i420)) return false;
    const int w = frame.width;
    const int h = frame.height;
    const int cw = (w + 1) / 2;
    const std::size_t ySize = static_cast<std::size_t>(w) * h;
    const std::size_t cSize = static_cast<std::size_t>(cw) * ((h + 1) / 2);
    const unsigned char* planes[3] = {i420->data(), i420->data() + ySize, i420->data() + ySize + cSize};
    const int strides[3] = {w, cw, cw};

    std::unique_ptr<void, TurboDeleter> tj(tjInitCompress());
    if (!tj) return false;
    unsigned char* raw = nullptr;
    unsigned long size = 0;
    const int rc = tjCompressFromYUVPlanes(tj.get(), planes, w, strides, h, TJSAMP_420, &raw, &size, 85, 0);
    std::unique_ptr<unsigned char, TurboBufferDeleter> jpeg(raw);
    if (rc != 0 || !jpeg || size == 0) return false;

    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    if (std::fwrite(jpeg.get(), 1, size, file.get()) != size) return false;
    return std::fclose(file.release()) == 0;
}

} // namespace k3::zplay

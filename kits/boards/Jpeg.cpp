// JPEG snapshots (Jpeg.h).
#include "Jpeg.h"

#include <algorithm>

#include "zplay/FFmpegPtr.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace k3::boards {

bool encodeJpeg(const std::vector<std::uint8_t>& i420, int width, int height, int quality,
                std::vector<std::uint8_t>& out) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    // The buffer must hold a full I420 picture: 352 x 288 needs 352 * 288 * 3 / 2 = 152064 bytes.
    // A shorter one fails before anything is allocated.
    if (!codec || i420.size() < static_cast<std::size_t>(width) * height * 3 / 2) return false;
    zplay::CodecPtr c(avcodec_alloc_context3(codec));
    zplay::FramePtr f(av_frame_alloc());
    zplay::PacketPtr p(av_packet_alloc());
    if (!c || !f || !p) return false;
    c->width = width;
    c->height = height;
    c->pix_fmt = AV_PIX_FMT_YUVJ420P;
    c->time_base = AVRational{1, 25};
    c->flags |= AV_CODEC_FLAG_QSCALE;
    // quality 100 -> qscale 2 (best), 1 -> 31.
    const int q = 2 + (100 - std::clamp(quality, 1, 100)) * 29 / 99;
    // global_quality is in lambda units, so qscale is scaled by FF_QP2LAMBDA. For example, quality
    // 50 gives q = 2 + 50 * 29 / 99 = 16.
    c->global_quality = FF_QP2LAMBDA * q;
    if (avcodec_open2(c.get(), codec, nullptr) < 0) return false;
    f->format = AV_PIX_FMT_YUVJ420P;
    f->width = width;
    f->height = height;
    f->quality = c->global_quality;
    // The frame points into i420 without a copy. With alignment 1 the three planes lie back to
    // back, and each linesize equals its plane width.
    if (av_image_fill_arrays(f->data, f->linesize, i420.data(), AV_PIX_FMT_YUVJ420P, width, height, 1) < 0)
        return false;
    // One frame in, one packet out. On any failure out is left as it was, because it is only
    // assigned below.
    if (avcodec_send_frame(c.get(), f.get()) < 0 || avcodec_receive_packet(c.get(), p.get()) < 0) return false;
    out.assign(p->data, p->data + p->size);
    return true;
}

} // namespace k3::boards

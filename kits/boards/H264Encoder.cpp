// The simulated board's hardware encoder (H264Encoder.h).
#include "H264Encoder.h"

extern "C" {
#include <libavutil/opt.h>
}

#include "common/TimingSei.h"

namespace k3::boards {

bool H264Encoder::open(int width, int height, int frameRate) {
    close();
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) return false;
    zplay::CodecPtr c(avcodec_alloc_context3(codec));
    if (!c) return false;
    c->width = width;
    c->height = height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, frameRate};
    c->framerate = AVRational{frameRate, 1};
    c->gop_size = 2 * frameRate;
    c->max_b_frames = 0;
    c->thread_count = 1;   // a board channel is one hardware encoder; keep CPU modest
    av_opt_set(c->priv_data, "preset", "ultrafast", 0);
    av_opt_set(c->priv_data, "tune", "zerolatency", 0);
    // In-band parameter sets before every key frame, so that any record file
    // and any pre-record slot decodes from its first key frame.
    av_opt_set(c->priv_data, "forced-idr", "1", 0);
    av_opt_set(c->priv_data, "x264-params", "repeat-headers=1:scenecut=0", 0);
    if (avcodec_open2(c.get(), codec, nullptr) < 0) return false;
    zplay::FramePtr f(av_frame_alloc());
    zplay::PacketPtr p(av_packet_alloc());
    if (!f || !p) return false;
    f->format = AV_PIX_FMT_YUV420P;
    f->width = width;
    f->height = height;
    if (av_frame_get_buffer(f.get(), 0) < 0) return false;
    codec_ = std::move(c);
    frame_ = std::move(f);
    packet_ = std::move(p);
    width_ = width;
    height_ = height;
    frameRate_ = frameRate;
    pts_ = 0;
    return true;
}

void H264Encoder::close() {
    codec_.reset();
    frame_.reset();
    packet_.reset();
    width_ = height_ = frameRate_ = 0;
}

std::span<const std::uint8_t> H264Encoder::encode(bool forceKey, std::int64_t wallClockMs, bool& key) {
    key = false;
    if (!codec_) return {};
    frame_->pts = pts_++;
    frame_->pict_type = forceKey ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (avcodec_send_frame(codec_.get(), frame_.get()) < 0) return {};
    out_.clear();
    // zerolatency without B frames: one packet per picture, at once.
    while (avcodec_receive_packet(codec_.get(), packet_.get()) == 0) {
        if (out_.empty()) {
            sei::appendTimingSei(out_, wallClockMs);
            sei::appendUnitNumberSei(out_, nextNumber_++);
        }
        out_.insert(out_.end(), packet_->data, packet_->data + packet_->size);
        key = key || (packet_->flags & AV_PKT_FLAG_KEY);
        av_packet_unref(packet_.get());
    }
    return out_;
}

} // namespace k3::boards

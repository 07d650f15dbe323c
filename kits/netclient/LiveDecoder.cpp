// The H.264 decoder of a client connection (LiveDecoder.h).
#include "LiveDecoder.h"

#include <cstring>

namespace k3::netclient {

bool LiveDecoder::open() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    zplay::CodecPtr ctx(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!ctx) return false;
    // One thread per connection: a station shows many channels at once.
    ctx->thread_count = 1;
    ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return false;
    packet_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    if (!packet_ || !frame_) return false;
    ctx_ = std::move(ctx);
    return true;
}

void LiveDecoder::reset() {
    ctx_.reset();
    waitKey_ = true;
}

void LiveDecoder::decode(const std::uint8_t* data, std::size_t size, bool key,
                         const std::function<void(const AVFrame&)>& onPicture) {
    if (!data || size == 0) return;
    if (waitKey_ && !key) return;
    if (!ctx_ && !open()) return;
    waitKey_ = false;
    // The decoder reads a little past the end of its input.
    if (padded_.size() < size + AV_INPUT_BUFFER_PADDING_SIZE) padded_.resize(size + AV_INPUT_BUFFER_PADDING_SIZE);
    std::memcpy(padded_.data(), data, size);
    std::memset(padded_.data() + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    packet_->data = padded_.data();
    packet_->size = static_cast<int>(size);
    packet_->flags = key ? AV_PKT_FLAG_KEY : 0;
    // A damaged unit yields no picture; the stream goes on.
    const int rc = avcodec_send_packet(ctx_.get(), packet_.get());
    packet_->data = nullptr;
    packet_->size = 0;
    if (rc < 0 && rc != AVERROR(EAGAIN)) return;
    while (avcodec_receive_frame(ctx_.get(), frame_.get()) == 0) {
        onPicture(*frame_);
        av_frame_unref(frame_.get());
    }
}

} // namespace k3::netclient

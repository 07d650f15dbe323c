// libavcodec's H.264 decoder fed from pread into pooled packet buffers.
#include "FrameDecoder.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace k3::play {

namespace {

// Loops because pread may return fewer bytes than asked; EINTR retries, while an error or a zero
// return (end of file before size bytes) fails the whole read, so a frame cut short at the end of
// the file counts as unreadable.
bool readAt(int fd, std::uint8_t* dst, std::uint64_t size, std::uint64_t offset) {
    std::uint64_t got = 0;
    while (got < size) {
        const ssize_t r = ::pread(fd, dst + got, static_cast<std::size_t>(size - got), static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        got += static_cast<std::uint64_t>(r);
    }
    return true;
}

} // namespace

// Everything is built in locals and moved into the members only after avcodec_open2 succeeds, so a
// failed open leaves ctx_ null, and send and receive then return Bad and Error.
bool FrameDecoder::open() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec) return false;
    zplay::CodecPtr ctx(avcodec_alloc_context3(codec));
    zplay::PacketPtr packet(av_packet_alloc());
    zplay::FramePtr latest(av_frame_alloc());
    zplay::FramePtr scratch(av_frame_alloc());
    if (!ctx || !packet || !latest || !scratch) return false;
    // One thread: a picture comes out for every frame put in, which keeps
    // single steps and seeks exact and cheap; real time needs no more.
    ctx->thread_count = 1;
    // Pictures above kMaxPixels are refused by the decoder itself instead of being allocated.
    ctx->max_pixels = kMaxPixels;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return false;
    ctx_ = std::move(ctx);
    packet_ = std::move(packet);
    latest_ = std::move(latest);
    scratch_ = std::move(scratch);
    return true;
}

void FrameDecoder::flush() {
    if (ctx_) avcodec_flush_buffers(ctx_.get());
}

FrameDecoder::Sent FrameDecoder::send(int fd, std::uint64_t offset, std::uint64_t size, std::int64_t number) {
    if (!ctx_ || size == 0 || size > kMaxFrameBytes) return Sent::Bad;
    // The decoder may read AV_INPUT_BUFFER_PADDING_SIZE bytes past the data, so every buffer holds
    // that much more, zeroed after the read.
    const std::uint64_t need = size + AV_INPUT_BUFFER_PADDING_SIZE;
    if (!pool_ || need > poolBytes_) {
        // Buffers still held by the decoder keep the old pool alive until returned.
        poolBytes_ = std::max<std::uint64_t>(need, 256u << 10);
        pool_.reset(av_buffer_pool_init(static_cast<std::size_t>(poolBytes_), nullptr));
        if (!pool_) {
            poolBytes_ = 0;
            return Sent::Bad;
        }
    }
    AVBufferRef* buf = av_buffer_pool_get(pool_.get());
    if (!buf) return Sent::Bad;
    if (!readAt(fd, buf->data, size, offset)) {
        av_buffer_unref(&buf);
        return Sent::Bad;
    }
    std::memset(buf->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    // The packet takes over our reference to buf; av_packet_unref right after sending releases it
    // whether or not the send succeeded, and the decoder keeps its own reference only if it still
    // needs the data.
    packet_->buf = buf;
    packet_->data = buf->data;
    packet_->size = static_cast<int>(size);
    // The frame number travels as the timestamp so that receive can tag the picture that comes out
    // of it.
    packet_->pts = number;
    packet_->dts = number;
    const int rc = avcodec_send_packet(ctx_.get(), packet_.get());
    av_packet_unref(packet_.get());
    // EAGAIN means the frame was not taken: the caller must receive a picture and send the same
    // frame again.
    if (rc == AVERROR(EAGAIN)) return Sent::Full;
    return rc < 0 ? Sent::Bad : Sent::Ok;
}

void FrameDecoder::sendEnd() {
    if (ctx_) avcodec_send_packet(ctx_.get(), nullptr);
}

FrameDecoder::Got FrameDecoder::receive() {
    if (!ctx_) return Got::Error;
    const int rc = avcodec_receive_frame(ctx_.get(), scratch_.get());
    if (rc == AVERROR(EAGAIN)) return Got::Again;
    if (rc == AVERROR_EOF) return Got::End;
    if (rc < 0) return Got::Error;
    // The number comes from pts, else from the best-effort timestamp, else one past the previous
    // picture.
    const std::int64_t number = scratch_->pts != AV_NOPTS_VALUE ? scratch_->pts
                                : scratch_->best_effort_timestamp != AV_NOPTS_VALUE ? scratch_->best_effort_timestamp
                                                                                     : latestNumber_ + 1;
    // The new picture replaces latest_ and leaves scratch_ empty for the next receive.
    av_frame_unref(latest_.get());
    av_frame_move_ref(latest_.get(), scratch_.get());
    latestNumber_ = number;
    hasLatest_ = true;
    return Got::Picture;
}

} // namespace k3::play

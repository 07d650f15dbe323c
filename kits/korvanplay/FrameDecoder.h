// The H.264 decoder of the player: access units go in as packets read
// straight from the record file into pooled buffers (no copy, nothing
// allocated per frame by us), pictures come out tagged with the number of
// the frame they were decoded from.
#pragma once

#include "zplay/FFmpegPtr.h"

#include <cstdint>

namespace k3::play {

struct BufferPoolDeleter {
    void operator()(AVBufferPool* p) const { av_buffer_pool_uninit(&p); }
};
using BufferPoolPtr = std::unique_ptr<AVBufferPool, BufferPoolDeleter>;

class FrameDecoder {
public:
    // Larger frames count as damaged: a hostile size field must not make us
    // allocate without bound.
    static constexpr std::uint64_t kMaxFrameBytes = 64u << 20;
    // Pictures above 8K are refused by the decoder for the same reason.
    static constexpr std::int64_t kMaxPixels = 7680LL * 4320LL;

    bool open();
    // Forgets every picture in flight, before decoding from a key frame.
    void flush();

    enum class Sent { Ok, Full, Bad };
    // Reads [offset, offset + size) of fd as frame `number`. Full: take a
    // picture out first. Bad: unreadable or refused (the frame is skipped).
    Sent send(int fd, std::uint64_t offset, std::uint64_t size, std::int64_t number);
    // No more input: the pictures held back come out, then End.
    void sendEnd();

    enum class Got { Picture, Again, End, Error };
    // A picture replaces the latest one.
    Got receive();

    const AVFrame* latest() const { return hasLatest_ ? latest_.get() : nullptr; }
    std::int64_t latestNumber() const { return hasLatest_ ? latestNumber_ : -1; }
    void forgetLatest() { hasLatest_ = false; }

private:
    zplay::CodecPtr ctx_;
    zplay::PacketPtr packet_;
    zplay::FramePtr latest_;
    zplay::FramePtr scratch_;
    BufferPoolPtr pool_;
    std::uint64_t poolBytes_ = 0;
    bool hasLatest_ = false;
    std::int64_t latestNumber_ = -1;
};

} // namespace k3::play

// The H.264 decoder of a client connection: access units in (from their
// first key frame on), pictures out. Keeps its contexts and frames between
// units, so a steady stream allocates nothing here.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "FFmpegPtr.h"

namespace k3::netclient {

class LiveDecoder {
public:
    // Decodes one access unit; calls onPicture for each picture it yields.
    // Units before the first key frame are skipped.
    void decode(const std::uint8_t* data, std::size_t size, bool key,
                const std::function<void(const AVFrame&)>& onPicture);
    // Forgets the stream (the next unit must be a key frame again).
    void reset();
    bool active() const { return ctx_ != nullptr; }

private:
    bool open();

    zplay::CodecPtr ctx_;
    zplay::PacketPtr packet_;
    zplay::FramePtr frame_;
    std::vector<std::uint8_t> padded_;
    bool waitKey_ = true;
};

} // namespace k3::netclient

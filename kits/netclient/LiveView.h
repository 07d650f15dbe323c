// The picture side of a live network stream, shared by the network board
// clients (ClientLibrary) and the DVR libraries (kits/dvr): decodes the
// stream's access units only while someone wants pictures (a live video
// surface or a picture consumer), paints them into the surface, keeps the
// latest picture for snapshots (JPEG or BMP) and hands pictures out.
//
// feed() runs on the stream's thread only; the snapshot calls may come from
// any thread (the latest picture is guarded by its own lock).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "LiveDecoder.h"
#include "Pictures.h"

namespace k3::netclient {

class LiveView {
public:
    // window: the 32-bit video surface handle to paint into, 0 for none.
    explicit LiveView(std::uint32_t window) : window_(window) {}

    // Whether pictures are wanted now: a consumer, or a live surface.
    bool wantsPictures(bool consumer) const;
    // One access unit. Decodes it when pictures are wanted (consumer: someone
    // besides the surface), paints, and calls onPicture for each picture.
    // True when the decoder needs a key frame to start (ask the peer for one).
    bool feed(const std::uint8_t* data, std::size_t size, bool key, bool consumer,
              const std::function<void(const AVFrame&)>& onPicture);
    // The latest decoded picture as a file; false when there is none.
    bool saveJpeg(const std::string& path);
    bool saveBmp(const std::string& path);
    bool hasPicture();
    // Packs a picture as I420 with the stream's converter (stream thread).
    bool toI420(const AVFrame& frame, const std::vector<std::uint8_t>*& out) { return converter_.toI420(frame, out); }

private:
    void show(const AVFrame& frame);

    const std::uint32_t window_;
    // The stream's thread only.
    LiveDecoder decoder_;
    zplay::PictureConverter converter_;
    // Guards lastPicture_.
    std::mutex pictureMutex_;
    zplay::FramePtr lastPicture_;
};

// Writes a picture as a 24-bit Windows bitmap (bottom-up rows); false on any failure.
bool writeBmp(const AVFrame& frame, const std::string& path);

} // namespace k3::netclient

// Turns the H.264 packets of a demuxer into the units the frame callback
// hands out: Annex B, with the latest SPS and PPS in front of every key
// frame that does not carry them, so that a file of such units decodes from
// its first key frame. Packets may come length-prefixed (avcC extradata) or
// already in Annex B (RTSP). Reuses its buffers: no allocation per unit once
// the largest unit has been seen.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace k3::zplay {

class AccessUnitAssembler {
public:
    // Starts a new stream with the decoder configuration of the demuxer
    // (avcC or Annex B parameter sets; may be empty).
    void reset(std::span<const std::uint8_t> extradata);

    // The unit for one packet; valid until the next call. keyFlag is the
    // demuxer's key-frame mark (an IDR slice counts as key in any case).
    std::span<const std::uint8_t> assemble(std::span<const std::uint8_t> packet, bool keyFlag);

    // Notes parameter sets of a packet without building a unit (when nobody
    // takes units, so that the first unit handed out later is complete).
    void observe(std::span<const std::uint8_t> packet);

    bool lastWasKey() const { return lastKey_; }
    bool haveParameterSets() const { return !sps_.empty() && !pps_.empty(); }

private:
    struct Scan {
        bool idr = false;
        bool sps = false;
        bool pps = false;
    };
    // Walks the NAL units of the packet in either layout.
    template <typename Fn>
    void forEachNal(std::span<const std::uint8_t> packet, Fn&& fn) const;
    Scan scan(std::span<const std::uint8_t> packet);
    void appendNal(std::span<const std::uint8_t> nal);

    int lengthSize_ = 0;   // 0: Annex B packets, else bytes of the NAL length prefix
    std::vector<std::uint8_t> sps_;   // latest SPS, without start code
    std::vector<std::uint8_t> pps_;   // latest PPS, without start code
    std::vector<std::uint8_t> out_;
    bool lastKey_ = false;
};

} // namespace k3::zplay

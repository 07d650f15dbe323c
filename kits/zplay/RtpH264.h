// Access units of H.264 from RTP packets (RFC 6184: single NAL unit packets,
// STAP-A aggregates, FU-A fragments), in Annex B with the latest SPS and PPS
// in front of every key frame that does not carry them. A unit ends with the
// packet that has the marker bit, or when the time stamp changes. Fragments
// of a NAL unit whose beginning was lost are dropped. Buffers are reused: no
// allocation per unit once the largest one has been seen.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace k3::zplay {

class RtpH264 {
public:
    // A new stream; parameter sets from the session description (SPS and PPS
    // NAL units without start codes), which in-band ones replace.
    void reset(std::span<const std::uint8_t> sps, std::span<const std::uint8_t> pps);

    // One RTP payload. True when a unit is complete: unit(), key() and
    // timestamp() describe it until the next call.
    bool feed(std::span<const std::uint8_t> payload, std::uint32_t timestamp, bool marker);

    std::span<const std::uint8_t> unit() const { return {done_.data(), done_.size()}; }
    bool key() const { return doneKey_; }
    // The unit's RTP time stamp, unwrapped to 64 bits.
    std::int64_t timestamp() const { return doneTs_; }

    // The parameter sets in force (for the decoder), Annex B.
    std::vector<std::uint8_t> parameterSets() const;

private:
    void take(std::span<const std::uint8_t> payload);
    void appendNal(std::span<const std::uint8_t> nal);
    void noteNal(std::uint8_t header, std::span<const std::uint8_t> nal);
    bool finish();   // moves the gathered unit to done_; true when it holds a slice

    std::vector<std::uint8_t> cur_;    // the unit being gathered
    std::vector<std::uint8_t> done_;   // the last complete unit
    std::vector<std::uint8_t> sps_, pps_;
    bool curSps_ = false, curPps_ = false, curKey_ = false, curSlice_ = false;
    bool doneKey_ = false;
    bool inFragment_ = false;          // an FU-A NAL unit is open
    std::size_t fragmentStart_ = 0;    // its header byte in cur_
    bool haveTs_ = false;
    std::uint32_t curTs_ = 0;
    std::int64_t curTs64_ = 0;
    std::int64_t doneTs_ = 0;
};

} // namespace k3::zplay

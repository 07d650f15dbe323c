// Annex B access units with parameter sets in front of key frames.
#include "AccessUnit.h"

#include "common/TimingSei.h"

namespace k3::zplay {

namespace {

// Written before every NAL unit that goes into out_, whatever layout the packet came in.
constexpr std::uint8_t kStartCode[4] = {0, 0, 0, 1};
// H.264 NAL unit types, taken from the low five bits of a NAL's first byte.
constexpr int kNalIdr = 5;
constexpr int kNalSps = 7;
constexpr int kNalPps = 8;

// Replaces the stored set with this NAL, so only the latest SPS or PPS is ever kept.
void keep(std::vector<std::uint8_t>& dst, std::span<const std::uint8_t> nal) {
    dst.assign(nal.begin(), nal.end());   // reuses capacity
}

} // namespace

// The prefix is read big-endian, e.g. with lengthSize_ 4 the bytes 00 00 01 2C give a NAL of 300
// bytes.
template <typename Fn>
void AccessUnitAssembler::forEachNal(std::span<const std::uint8_t> packet, Fn&& fn) const {
    if (lengthSize_ == 0) {
        sei::forEachNal(packet, fn);
        return;
    }
    std::size_t pos = 0;
    // Stops once fewer bytes than a prefix remain; such trailing bytes are ignored.
    while (pos + static_cast<std::size_t>(lengthSize_) <= packet.size()) {
        std::size_t len = 0;
        for (int i = 0; i < lengthSize_; ++i) len = (len << 8) | packet[pos + i];
        pos += lengthSize_;
        if (len == 0 || len > packet.size() - pos) break;   // damaged: drop the rest
        fn(packet.subspan(pos, len));
        pos += len;
    }
}

// Clears all state first, so a truncated avcC keeps lengthSize_ and whatever sets were read before
// the cut.
void AccessUnitAssembler::reset(std::span<const std::uint8_t> extradata) {
    lengthSize_ = 0;
    sps_.clear();
    pps_.clear();
    lastKey_ = false;
    // avcC is recognised only by version byte 1 with at least 7 bytes; anything else, empty
    // included, is walked as Annex B.
    if (extradata.size() >= 7 && extradata[0] == 1) {
        // avcC: version, profile, compat, level, 6 bits + length size - 1,
        // 3 bits + SPS count, then 16-bit sized SPS and PPS entries.
        lengthSize_ = (extradata[4] & 3) + 1;
        std::size_t pos = 5;
        for (int pass = 0; pass < 2; ++pass) {
            if (pos >= extradata.size()) return;
            // The SPS count sits in the low five bits of its byte; the PPS count uses the whole
            // byte.
            const int count = pass == 0 ? (extradata[pos] & 0x1F) : extradata[pos];
            ++pos;
            for (int i = 0; i < count; ++i) {
                if (pos + 2 > extradata.size()) return;
                const std::size_t len = (static_cast<std::size_t>(extradata[pos]) << 8) | extradata[pos + 1];
                pos += 2;
                if (len == 0 || len > extradata.size() - pos) return;
                keep(pass == 0 ? sps_ : pps_, extradata.subspan(pos, len));
                pos += len;
            }
        }
        return;
    }
    sei::forEachNal(extradata, [&](std::span<const std::uint8_t> nal) {
        const int type = nal[0] & 0x1F;
        if (type == kNalSps) keep(sps_, nal);
        if (type == kNalPps) keep(pps_, nal);
    });
}

// Records which types the packet carried and stores its sets, so in-band sets replace those of the
// extradata.
AccessUnitAssembler::Scan AccessUnitAssembler::scan(std::span<const std::uint8_t> packet) {
    Scan s;
    forEachNal(packet, [&](std::span<const std::uint8_t> nal) {
        const int type = nal[0] & 0x1F;
        if (type == kNalIdr) s.idr = true;
        if (type == kNalSps) {
            s.sps = true;
            keep(sps_, nal);
        }
        if (type == kNalPps) {
            s.pps = true;
            keep(pps_, nal);
        }
    });
    return s;
}

// Only the stored sets change; lastKey_ is left as it was.
void AccessUnitAssembler::observe(std::span<const std::uint8_t> packet) { scan(packet); }

void AccessUnitAssembler::appendNal(std::span<const std::uint8_t> nal) {
    out_.insert(out_.end(), std::begin(kStartCode), std::end(kStartCode));
    out_.insert(out_.end(), nal.begin(), nal.end());
}

std::span<const std::uint8_t> AccessUnitAssembler::assemble(std::span<const std::uint8_t> packet, bool keyFlag) {
    const Scan s = scan(packet);
    lastKey_ = s.idr || keyFlag;
    // Sets are prepended only when both are stored and the key packet lacks at least one of them.
    const bool prepend = lastKey_ && !(s.sps && s.pps) && haveParameterSets();
    // The returned span then points into the caller's packet, not into out_.
    if (lengthSize_ == 0 && !prepend) return packet;   // already what we hand out

    out_.clear();
    if (prepend) {
        appendNal(sps_);
        appendNal(pps_);
    }
    if (lengthSize_ == 0) {
        out_.insert(out_.end(), packet.begin(), packet.end());
    } else {
        // Length prefixes become start codes, one NAL at a time.
        forEachNal(packet, [&](std::span<const std::uint8_t> nal) { appendNal(nal); });
    }
    return out_;
}

} // namespace k3::zplay

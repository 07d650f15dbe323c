// H.264 access units from RTP payloads (RtpH264.h).
#include "RtpH264.h"

namespace k3::zplay {

namespace {

constexpr std::uint8_t kStartCode[4] = {0, 0, 0, 1};
constexpr int kNalIdr = 5, kNalSps = 7, kNalPps = 8, kStapA = 24, kFuA = 28;

} // namespace

void RtpH264::reset(std::span<const std::uint8_t> sps, std::span<const std::uint8_t> pps) {
    sps_.assign(sps.begin(), sps.end());
    pps_.assign(pps.begin(), pps.end());
    cur_.clear();
    done_.clear();
    curSps_ = curPps_ = curKey_ = curSlice_ = doneKey_ = inFragment_ = haveTs_ = false;
    curTs64_ = doneTs_ = 0;
}

std::vector<std::uint8_t> RtpH264::parameterSets() const {
    std::vector<std::uint8_t> out;
    for (const auto* ps : {&sps_, &pps_}) {
        if (ps->empty()) continue;
        out.insert(out.end(), std::begin(kStartCode), std::end(kStartCode));
        out.insert(out.end(), ps->begin(), ps->end());
    }
    return out;
}

void RtpH264::noteNal(std::uint8_t header, std::span<const std::uint8_t> nal) {
    const int type = header & 0x1F;
    if (type == kNalSps) {
        curSps_ = true;
        if (!nal.empty()) sps_.assign(nal.begin(), nal.end());
    } else if (type == kNalPps) {
        curPps_ = true;
        if (!nal.empty()) pps_.assign(nal.begin(), nal.end());
    } else if (type >= 1 && type <= kNalIdr) {
        curSlice_ = true;
        if (type == kNalIdr) curKey_ = true;
    }
}

void RtpH264::appendNal(std::span<const std::uint8_t> nal) {
    if (nal.empty()) return;
    noteNal(nal[0], nal);
    cur_.insert(cur_.end(), std::begin(kStartCode), std::end(kStartCode));
    cur_.insert(cur_.end(), nal.begin(), nal.end());
}

bool RtpH264::finish() {
    inFragment_ = false;
    const bool slice = curSlice_;
    if (slice) {
        done_.clear();
        // A key frame without its parameter sets gets the latest ones, so
        // that a file or a decoder can begin with it.
        if (curKey_ && !(curSps_ && curPps_) && !sps_.empty() && !pps_.empty()) {
            for (const auto* ps : {&sps_, &pps_}) {
                done_.insert(done_.end(), std::begin(kStartCode), std::end(kStartCode));
                done_.insert(done_.end(), ps->begin(), ps->end());
            }
        }
        done_.insert(done_.end(), cur_.begin(), cur_.end());
        doneKey_ = curKey_;
        doneTs_ = curTs64_;
    }
    cur_.clear();
    curSps_ = curPps_ = curKey_ = curSlice_ = false;
    return slice;
}

void RtpH264::take(std::span<const std::uint8_t> payload) {
    if (payload.empty()) return;
    const int type = payload[0] & 0x1F;
    if (type >= 1 && type <= 23) {
        inFragment_ = false;
        appendNal(payload);
    } else if (type == kStapA) {
        inFragment_ = false;
        std::size_t pos = 1;
        while (pos + 2 <= payload.size()) {
            const std::size_t len = (static_cast<std::size_t>(payload[pos]) << 8) | payload[pos + 1];
            pos += 2;
            if (len == 0 || len > payload.size() - pos) break;   // damaged: drop the rest
            appendNal(payload.subspan(pos, len));
            pos += len;
        }
    } else if (type == kFuA && payload.size() >= 2) {
        const std::uint8_t fu = payload[1];
        const bool start = (fu & 0x80) != 0, end = (fu & 0x40) != 0;
        const std::uint8_t header = static_cast<std::uint8_t>((payload[0] & 0xE0) | (fu & 0x1F));
        if (start) {
            cur_.insert(cur_.end(), std::begin(kStartCode), std::end(kStartCode));
            cur_.push_back(header);
            fragmentStart_ = cur_.size() - 1;
            inFragment_ = true;
            noteNal(header, {});
        } else if (!inFragment_) {
            return;   // its beginning was lost
        }
        cur_.insert(cur_.end(), payload.begin() + 2, payload.end());
        if (end) {
            inFragment_ = false;
            const int nalType = header & 0x1F;
            if (nalType == kNalSps || nalType == kNalPps)
                noteNal(header, std::span<const std::uint8_t>(cur_).subspan(fragmentStart_));
        }
    }
    // Other packet types (STAP-B, MTAP, FU-B) do not occur in the
    // non-interleaved mode that is asked for; they are skipped.
}

bool RtpH264::feed(std::span<const std::uint8_t> payload, std::uint32_t timestamp, bool marker) {
    bool complete = false;
    if (!haveTs_) {
        haveTs_ = true;
        curTs_ = timestamp;
        curTs64_ = timestamp;
    } else if (timestamp != curTs_) {
        // A new picture began without the marker of the last one.
        if (!cur_.empty()) complete = finish();
        cur_.clear();
        curSps_ = curPps_ = curKey_ = curSlice_ = inFragment_ = false;
        curTs64_ += static_cast<std::int32_t>(timestamp - curTs_);   // unwraps
        curTs_ = timestamp;
    }
    take(payload);
    // When this call already handed out a unit, a marker here waits for the
    // next time stamp: one unit is handed out per call.
    if (marker && !complete) complete = finish();
    return complete;
}

} // namespace k3::zplay

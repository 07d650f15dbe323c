/*
 * Builds and parses H.264 SEI NAL units holding user_data_unregistered messages tagged by a fixed
 * UUID: 64-bit little-endian times or unit numbers, and a stream-header payload of any length.
 * Writers lay out the RBSP (payload type, size, UUID, payload, stop byte), apply emulation
 * prevention through escape and prefix a four-byte start code and the SEI header byte. Parsers
 * take a NAL unit from its header byte, read it through RbspReader, which undoes emulation
 * prevention and flags illegal byte runs, and findPayload walks the messages to the wanted UUID.
 * findStartCode finds NAL boundaries in a byte stream.
 */
#include "common/TimingSei.h"

#include "common/LittleEndian.h"

#include <cstring>

namespace k3::sei {

// Fixed random UUIDs (version 4), chosen once for Korvan3; no zero bytes.
const std::array<std::uint8_t, 16> kTimingUuid = {0xd1, 0xab, 0x53, 0x63, 0x7b, 0xf7, 0x49, 0xa2,
                                                  0x99, 0x3a, 0xad, 0x1f, 0x7c, 0xdc, 0x88, 0x61};
const std::array<std::uint8_t, 16> kStreamHeaderUuid = {0x29, 0x99, 0x4b, 0xdb, 0x60, 0x07, 0x4c, 0xef,
                                                        0xb6, 0xf2, 0x95, 0xea, 0x94, 0x48, 0xa6, 0xc3};
const std::array<std::uint8_t, 16> kRecordStartUuid = {0x5e, 0x3c, 0x81, 0x0f, 0x2a, 0xd4, 0x4e, 0x96,
                                                       0x8b, 0x17, 0xc2, 0x6d, 0x41, 0xf9, 0xa5, 0x7e};
const std::array<std::uint8_t, 16> kUnitNumberUuid = {0x93, 0x6a, 0x2f, 0xd8, 0x51, 0xc7, 0x4b, 0x0e,
                                                      0xa4, 0x3d, 0x7e, 0x19, 0xb2, 0x85, 0xf6, 0x4c};

namespace {

constexpr std::uint8_t kSeiNalHeader = 0x06;   // forbidden 0, nal_ref_idc 0, type 6
constexpr std::uint8_t kUserDataUnregistered = 5;
// 16 UUID bytes plus an 8-byte little-endian value; 24 fits in one size byte, so no 0xFF extension
// is needed.
constexpr std::size_t kTimingPayload = 16 + 8;

// Emits `rbsp` with emulation prevention through put(byte).
template <typename Put>
void escape(const std::uint8_t* rbsp, std::size_t n, Put&& put) {
    // zeros counts the zero bytes just emitted; after two, a byte of 0 to 3 gets 0x03 inserted
    // first, e.g. 00 00 01 becomes 00 00 03 01, and the count restarts.
    int zeros = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = rbsp[i];
        if (zeros >= 2 && b <= 3) {
            put(0x03);
            zeros = 0;
        }
        put(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
}

// Reads the RBSP of a NAL payload, undoing emulation prevention and flagging
// anything that a conforming NAL unit cannot contain.
class RbspReader {
public:
    explicit RbspReader(std::span<const std::uint8_t> d) : d_(d) {}
    // Two zeros followed by 03 mark an emulation byte: it is dropped and the byte after it, which
    // must be 0 to 3, is returned in its place.
    bool next(std::uint8_t& out) {
        if (bad_ || i_ >= d_.size()) return false;
        std::uint8_t b = d_[i_++];
        if (zeros_ >= 2) {
            if (b == 0x03) {
                if (i_ >= d_.size()) return false;   // cabac_zero_word style tail: end
                b = d_[i_++];
                if (b > 3) {
                    bad_ = true;
                    return false;
                }
                zeros_ = 0;
            } else if (b <= 2) {
                bad_ = true;   // 00 00 00/01/02 cannot occur inside a NAL unit
                return false;
            }
        }
        zeros_ = b == 0 ? zeros_ + 1 : 0;
        out = b;
        return true;
    }
    bool bad() const { return bad_; }
    bool atEnd() const { return i_ >= d_.size(); }
    // The rest must be exactly rbsp_trailing_bits (one 1 bit, then zero bits,
    // then optional zero bytes).
    bool onlyTrailingLeft() {
        std::uint8_t b = 0;
        if (!next(b)) return false;
        // b & (b - 1) clears the lowest set bit, so it is zero only when one bit is set: 0x80
        // passes, 0x81 and 0x00 fail.
        if (b == 0 || (b & static_cast<std::uint8_t>(b - 1)) != 0) return false;   // not a single set bit
        while (next(b))
            if (b != 0) return false;
        return !bad_;
    }

private:
    std::span<const std::uint8_t> d_;
    std::size_t i_ = 0;
    int zeros_ = 0;
    bool bad_ = false;
};

// Reads a payload type or size coded as 255 per 0xFF byte plus a last byte below 0xFF, e.g. FF FF
// 0A gives 520; fails at end of data or past 2^24.
bool readFfCoded(RbspReader& r, std::size_t& value) {
    value = 0;
    std::uint8_t b = 0;
    for (;;) {
        if (!r.next(b)) return false;
        value += b;
        if (value > (1u << 24)) return false;
        if (b != 0xFF) return true;
    }
}

// Finds the user_data_unregistered message with `uuid` in an SEI NAL unit
// and hands its payload (after the UUID) to sink(byte) one byte at a time,
// after checking its size with sizeOk(size). Everything is bounds-checked.
template <typename SizeOk, typename Sink>
bool findPayload(std::span<const std::uint8_t> nal, const std::array<std::uint8_t, 16>& uuid, SizeOk&& sizeOk,
                 Sink&& sink) {
    if (nal.size() < 2) return false;
    // nal starts at the header byte, after any start code: a set forbidden bit or a type other
    // than SEI is refused.
    if ((nal[0] & 0x80) != 0 || (nal[0] & 0x1F) != kNalSei) return false;
    RbspReader r(nal.subspan(1));
    for (;;) {
        std::size_t type = 0, size = 0;
        if (!readFfCoded(r, type) || !readFfCoded(r, size)) return false;
        // Messages of other types, or too short to hold a UUID, are skipped byte by byte.
        if (type == kUserDataUnregistered && size >= 16) {
            std::uint8_t u[16];
            for (std::uint8_t& b : u)
                if (!r.next(b)) return false;
            const bool ours = std::memcmp(u, uuid.data(), 16) == 0;
            // The size check runs before any byte reaches the sink, so a parser can refuse or
            // reserve up front.
            if (ours && !sizeOk(size - 16)) return false;
            for (std::size_t i = 16; i < size; ++i) {
                std::uint8_t b = 0;
                if (!r.next(b)) return false;
                if (ours) sink(b);
            }
            if (ours) {
                if (r.atEnd()) return false;   // no rbsp_trailing_bits: truncated
                // Probes a copy so r stays at the message end when more messages follow.
                RbspReader rest = r;
                if (rest.onlyTrailingLeft()) return true;
                std::uint8_t b = 0;   // further messages: only check they are not malformed
                while (r.next(b)) {
                }
                return !r.bad();
            }
        } else {
            for (std::size_t i = 0; i < size; ++i) {
                std::uint8_t b = 0;
                if (!r.next(b)) return false;
            }
        }
        // more_rbsp_data(): another message unless only the trailing bits remain.
        RbspReader probe = r;
        // Reaching the trailing bits or the end without meeting the UUID means the message is
        // absent.
        if (probe.onlyTrailingLeft() || r.atEnd()) return false;
    }
}

} // namespace

namespace {

// One user_data_unregistered message of `uuid` carrying a 64-bit value (a
// time, or a unit number).
std::size_t writeTimeSei(std::uint8_t* dst, std::size_t cap, const std::array<std::uint8_t, 16>& uuid,
                         std::int64_t wallClockMs) {
    // Type, size, UUID, value, then one stop byte: 27 RBSP bytes.
    std::uint8_t rbsp[2 + kTimingPayload + 1];
    rbsp[0] = kUserDataUnregistered;
    rbsp[1] = static_cast<std::uint8_t>(kTimingPayload);
    std::memcpy(rbsp + 2, uuid.data(), 16);
    storeLE<std::int64_t>(rbsp + 18, wallClockMs);
    rbsp[sizeof rbsp - 1] = 0x80;   // rbsp_stop_one_bit + alignment

    // escape runs twice, first only counting output bytes, so the size check comes before any
    // write: 4 start-code bytes, the header and the escaped RBSP.
    std::size_t need = 4 + 1;
    escape(rbsp, sizeof rbsp, [&](std::uint8_t) { ++need; });
    // A null or too small buffer gets nothing written and 0 returned.
    if (!dst || cap < need) return 0;
    std::size_t n = 0;
    dst[n++] = 0;
    dst[n++] = 0;
    dst[n++] = 0;
    dst[n++] = 1;
    dst[n++] = kSeiNalHeader;
    escape(rbsp, sizeof rbsp, [&](std::uint8_t b) { dst[n++] = b; });
    return n;
}

std::optional<std::int64_t> parseTimeSei(std::span<const std::uint8_t> nal, const std::array<std::uint8_t, 16>& uuid) {
    std::uint8_t v[8];
    std::size_t n = 0;
    bool ok = findPayload(
        nal, uuid, [](std::size_t size) { return size == 8; },
        [&](std::uint8_t b) {
            if (n < 8) v[n++] = b;
        });
    if (!ok || n != 8) return std::nullopt;
    return loadLE<std::int64_t>(v);
}

} // namespace

std::size_t writeTimingSei(std::uint8_t* dst, std::size_t cap, std::int64_t wallClockMs) {
    return writeTimeSei(dst, cap, kTimingUuid, wallClockMs);
}

std::size_t writeRecordStartSei(std::uint8_t* dst, std::size_t cap, std::int64_t wallClockMs) {
    return writeTimeSei(dst, cap, kRecordStartUuid, wallClockMs);
}

std::size_t writeUnitNumberSei(std::uint8_t* dst, std::size_t cap, std::int64_t number) {
    return writeTimeSei(dst, cap, kUnitNumberUuid, number);
}

namespace {

// Reserves the largest message, writes into it, then shrinks to the bytes written; if write
// returns 0, out keeps its old size.
void appendValueSei(std::vector<std::uint8_t>& out, std::size_t (*write)(std::uint8_t*, std::size_t, std::int64_t),
                    std::int64_t value) {
    const std::size_t old = out.size();
    out.resize(old + kMaxTimingSeiSize);
    const std::size_t n = write(out.data() + old, kMaxTimingSeiSize, value);
    out.resize(old + n);
}

} // namespace

void appendTimingSei(std::vector<std::uint8_t>& out, std::int64_t wallClockMs) {
    appendValueSei(out, writeTimingSei, wallClockMs);
}

void appendUnitNumberSei(std::vector<std::uint8_t>& out, std::int64_t number) {
    appendValueSei(out, writeUnitNumberSei, number);
}

void appendStreamHeader(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> rbsp;
    rbsp.reserve(payload.size() + 32);
    rbsp.push_back(kUserDataUnregistered);
    std::size_t size = 16 + payload.size();
    // The size is coded as readFfCoded reads it: e.g. a 300-byte payload gives 316, written as FF
    // then 61.
    while (size >= 255) {
        rbsp.push_back(0xFF);
        size -= 255;
    }
    rbsp.push_back(static_cast<std::uint8_t>(size));
    rbsp.insert(rbsp.end(), kStreamHeaderUuid.begin(), kStreamHeaderUuid.end());
    rbsp.insert(rbsp.end(), payload.begin(), payload.end());
    rbsp.push_back(0x80);
    // Reserves room for about one emulation byte per two RBSP bytes, plus start code and header.
    out.reserve(out.size() + rbsp.size() + rbsp.size() / 2 + 8);
    out.insert(out.end(), {0, 0, 0, 1, kSeiNalHeader});
    escape(rbsp.data(), rbsp.size(), [&](std::uint8_t b) { out.push_back(b); });
}

std::optional<std::int64_t> parseTimingSei(std::span<const std::uint8_t> nal) { return parseTimeSei(nal, kTimingUuid); }

std::optional<std::int64_t> parseRecordStartSei(std::span<const std::uint8_t> nal) {
    return parseTimeSei(nal, kRecordStartUuid);
}

std::optional<std::int64_t> parseUnitNumberSei(std::span<const std::uint8_t> nal) {
    return parseTimeSei(nal, kUnitNumberUuid);
}

std::optional<std::vector<std::uint8_t>> parseStreamHeader(std::span<const std::uint8_t> nal) {
    std::vector<std::uint8_t> out;
    bool ok = findPayload(
        nal, kStreamHeaderUuid,
        [&](std::size_t size) {
            // A size field larger than the whole NAL unit is refused before out reserves anything.
            if (size > nal.size()) return false;
            out.reserve(size);
            return true;
        },
        [&](std::uint8_t b) { out.push_back(b); });
    if (!ok) return std::nullopt;
    return out;
}

std::size_t findStartCode(std::span<const std::uint8_t> buf, std::size_t from, std::size_t* codeLen) {
    const std::size_t n = buf.size();
    if (codeLen) *codeLen = 0;
    // Returns n for not found, also when fewer than 3 bytes remain from `from`.
    if (n < 3 || from > n - 3) return n;
    const std::uint8_t* d = buf.data();
    // Look for the 0x01 of "00 00 01" with memchr (vectorised by the C
    // library), then check the two zeros before it: in compressed video a
    // 0x01 byte turns up about every 256 bytes, so this runs at memory speed.
    std::size_t i = from + 2;
    while (i < n) {
        const void* hit = std::memchr(d + i, 1, n - i);
        if (!hit) return n;
        const std::size_t p = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - d);
        // p is at least from + 2, so both bytes before it lie inside buf.
        if (d[p - 1] == 0 && d[p - 2] == 0) {
            const std::size_t start = p - 2;
            // A fourth zero counts only if it lies at or after from, so the returned position
            // never precedes from.
            if (start > from && d[start - 1] == 0) {
                if (codeLen) *codeLen = 4;
                return start - 1;
            }
            if (codeLen) *codeLen = 3;
            return start;
        }
        // Not a start code: search again from the byte after this 0x01.
        i = p + 1;
    }
    return n;
}

} // namespace k3::sei

// The timing SEI of record files: before every access unit the writer places
// one SEI NAL unit (user_data_unregistered with our UUID) carrying the capture
// wall-clock time in milliseconds. A kit's "stream header" at the start of a
// file is such a unit too, with a header payload instead of a time. Every
// driver, the player kits and the storage library use these functions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace k3::sei {

extern const std::array<std::uint8_t, 16> kTimingUuid;
// The UUID of a stream-header SEI (a second fixed UUID of ours).
extern const std::array<std::uint8_t, 16> kStreamHeaderUuid;
// The UUID of the record-start SEI (a third one): the first unit of a record
// file, carrying the second its index slot stands for (wall clock, ms). The
// file may hold pictures from before it (pre-record ring, the last group of
// pictures); positions and playing time count from it.
extern const std::array<std::uint8_t, 16> kRecordStartUuid;

// NAL unit type of an SEI unit (nal_unit_type 6); the type of a NAL unit
// (its first byte, without start code) is nal[0] & 0x1F.
constexpr std::uint8_t kNalSei = 6;

// The UUID of the unit-number SEI (a fourth one): a simulated encoder
// numbers every access unit it hands out, counting up from 0 per stream,
// right after the unit's timing SEI. Players ignore it; whoever reads a
// record file back can tell a unit lost on its way (a number missing) from a
// picture the encoder never made (no number given out).
extern const std::array<std::uint8_t, 16> kUnitNumberUuid;

// Largest unit writeTimingSei can produce (start code included).
constexpr std::size_t kMaxTimingSeiSize = 48;

// Writes start code + SEI NAL with the time into dst (no allocation); returns
// the bytes written, 0 when cap is too small.
std::size_t writeTimingSei(std::uint8_t* dst, std::size_t cap, std::int64_t wallClockMs);
void appendTimingSei(std::vector<std::uint8_t>& out, std::int64_t wallClockMs);
// The same for the record-start SEI (at most kMaxTimingSeiSize bytes).
std::size_t writeRecordStartSei(std::uint8_t* dst, std::size_t cap, std::int64_t wallClockMs);

// The same for the unit-number SEI (at most kMaxTimingSeiSize bytes).
std::size_t writeUnitNumberSei(std::uint8_t* dst, std::size_t cap, std::int64_t number);
void appendUnitNumberSei(std::vector<std::uint8_t>& out, std::int64_t number);

// A stream header carrying opaque kit bytes (e.g. a board's system header).
void appendStreamHeader(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> payload);

// `nal` is one NAL unit without start code (first byte = NAL header).
std::optional<std::int64_t> parseTimingSei(std::span<const std::uint8_t> nal);
std::optional<std::int64_t> parseRecordStartSei(std::span<const std::uint8_t> nal);
std::optional<std::int64_t> parseUnitNumberSei(std::span<const std::uint8_t> nal);
std::optional<std::vector<std::uint8_t>> parseStreamHeader(std::span<const std::uint8_t> nal);

// Walks an Annex B buffer: calls fn(nal) for every NAL unit (without start code).
template <typename Fn>
void forEachNal(std::span<const std::uint8_t> buf, Fn&& fn);

// Position of the next start code (00 00 01, or 00 00 00 01 with codeLen 4)
// at or after `from`; buf.size() with codeLen 0 when there is none.
std::size_t findStartCode(std::span<const std::uint8_t> buf, std::size_t from, std::size_t* codeLen);

template <typename Fn>
void forEachNal(std::span<const std::uint8_t> buf, Fn&& fn) {
    std::size_t codeLen = 0;
    std::size_t pos = findStartCode(buf, 0, &codeLen);
    while (pos < buf.size()) {
        std::size_t begin = pos + codeLen;
        std::size_t nextLen = 0;
        std::size_t next = findStartCode(buf, begin, &nextLen);
        std::size_t end = next;
        while (end > begin && buf[end - 1] == 0) --end;   // trailing_zero_8bits
        if (end > begin) fn(buf.subspan(begin, end - begin));
        pos = next;
        codeLen = nextLen;
    }
}

} // namespace k3::sei

// The monitor tree file; see MonitorTreeFile.h.
#include "korvan3/liveview/MonitorTreeFile.h"

#include "common/LittleEndian.h"
#include "common/ShortString.h"

#include <cstring>

namespace k3 {

namespace {
// Capacity handed to the short-string helpers for every String[20] field; each such field spans
// kText + 1 = 21 bytes, which is why neighbouring text fields sit 21 bytes apart.
constexpr std::size_t kText = 20;
} // namespace

// Ties the header size to its fields: 21 signature bytes, 1 undefined byte, 2 for the version and
// 2 for the monitor count give 26.
static_assert(kMonitorTreeHeaderSize == 21 + 1 + 2 + 2);
// Name 21, SLabel 21, Expanded 1, FEnabled 1, 2 undefined and the 16-bit layout count add up to
// 48.
static_assert(kMonitorRecordSize == 21 + 21 + 1 + 1 + 2 + 2);
// Enabled 1, Name 21, SLabel 21, 21 undefined and the 8-byte data size add up to 72; the layout
// data follows outside the record.
static_assert(kLayoutRecordSize == 1 + 21 + 21 + 21 + 8);

std::vector<std::uint8_t> encodeMonitorTreeFile(const std::vector<TMonitorFileRecord>& monitors)
{
    // The whole size is summed first so that one zero-filled buffer takes everything and the
    // undefined bytes come out as zero; for one monitor with layouts of 10 and 0 data bytes it is
    // 26 + 48 + (72 + 10) + 72 = 228.
    std::size_t size = kMonitorTreeHeaderSize;
    for (const auto& m : monitors) {
        size += kMonitorRecordSize;
        for (const auto& l : m.layouts) size += kLayoutRecordSize + l.Data.size();
    }
    std::vector<std::uint8_t> bytes(size, 0);
    std::uint8_t* p = bytes.data();
    // The signature goes in by raw pointer at offset 0; byte 21 stays zero, and the writer only
    // places the version at 22 and the count at 24.
    writeShortString(p, kText, kMonitorTreeSignature);
    RecordWriter header(std::span(p, kMonitorTreeHeaderSize));
    header.put<std::uint16_t>(22, kMonitorTreeVersion);
    header.put<std::uint16_t>(24, static_cast<std::uint16_t>(monitors.size()));
    p += kMonitorTreeHeaderSize;
    for (const auto& m : monitors) {
        RecordWriter w(std::span(p, kMonitorRecordSize));
        writeShortString(p, kText, m.Name);
        writeShortString(p + 21, kText, m.SLabel);
        w.putBool(42, m.Expanded);
        w.putBool(43, m.FEnabled);
        w.put<std::uint16_t>(46, static_cast<std::uint16_t>(m.layouts.size()));
        // A monitor's layouts follow its record directly, so the cursor moves past the record
        // before the layout loop.
        p += kMonitorRecordSize;
        for (const auto& l : m.layouts) {
            RecordWriter lw(std::span(p, kLayoutRecordSize));
            lw.putBool(0, l.Enabled);
            writeShortString(p + 1, kText, l.Name);
            writeShortString(p + 22, kText, l.SLabel);
            // Bytes 43 to 63 stay zero; the data itself goes right after the 72-byte record, which
            // is why p moves before the copy.
            lw.put<std::int64_t>(64, static_cast<std::int64_t>(l.Data.size()));
            p += kLayoutRecordSize;
            // The guard skips memcpy when there is nothing to copy, because an empty vector's
            // data() may be null.
            if (!l.Data.empty()) std::memcpy(p, l.Data.data(), l.Data.size());
            p += l.Data.size();
        }
    }
    return bytes;
}

TDecodedMonitorTree decodeMonitorTreeFile(std::span<const std::uint8_t> bytes)
{
    TDecodedMonitorTree out;
    // A file too short for the header, with another signature, or with a version other than 2
    // counts as foreign: no monitors, and complete stays false.
    if (bytes.size() < kMonitorTreeHeaderSize || !shortStringEquals(bytes.data(), kText, kMonitorTreeSignature) ||
        RecordReader(bytes).get<std::uint16_t>(22) != kMonitorTreeVersion) {
        out.foreign = true;
        return out;
    }
    const std::uint16_t monitorCount = RecordReader(bytes).get<std::uint16_t>(24);
    std::size_t at = kMonitorTreeHeaderSize;
    // Bytes left after the cursor; every advance of at is checked against this first, so at never
    // passes the end and the subtraction cannot wrap.
    auto left = [&] { return bytes.size() - at; };
    for (std::uint16_t i = 0; i < monitorCount; ++i) {
        if (left() < kMonitorRecordSize) return out;
        const RecordReader r(bytes.subspan(at, kMonitorRecordSize));
        TMonitorFileRecord m;
        m.Name = readShortString(bytes.data() + at, kText);
        m.SLabel = readShortString(bytes.data() + at + 21, kText);
        m.Expanded = r.getBool(42);
        m.FEnabled = r.getBool(43);
        const std::uint16_t layoutCount = r.get<std::uint16_t>(46);
        at += kMonitorRecordSize;
        // The monitor goes into the result before its layouts are read, so a break inside the
        // layout loop still keeps it with the layouts read so far.
        out.monitors.push_back(std::move(m));
        auto& layouts = out.monitors.back().layouts;
        for (std::uint16_t j = 0; j < layoutCount; ++j) {
            if (left() < kLayoutRecordSize) return out;
            const RecordReader lr(bytes.subspan(at, kLayoutRecordSize));
            const std::int64_t size = lr.get<std::int64_t>(64);
            // The stated size is trusted only as far as the file holds it.
            if (size < 0 || static_cast<std::uint64_t>(size) > left() - kLayoutRecordSize) return out;
            TLayoutFileRecord l;
            l.Enabled = lr.getBool(0);
            l.Name = readShortString(bytes.data() + at + 1, kText);
            l.SLabel = readShortString(bytes.data() + at + 22, kText);
            at += kLayoutRecordSize;
            l.Data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at + static_cast<std::size_t>(size)));
            at += static_cast<std::size_t>(size);
            layouts.push_back(std::move(l));
        }
    }
    // Reached only when every announced monitor and layout was read; bytes after the last layout
    // are ignored.
    out.complete = true;
    return out;
}

} // namespace k3

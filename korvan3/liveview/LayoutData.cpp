// The layout data record; see LayoutData.h.
#include "korvan3/liveview/LayoutData.h"

#include "common/LittleEndian.h"
#include "common/ShortString.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/liveview/K3MultiScreen.h"
#include "korvan3/liveview/ScreenLayout.h"

#include <limits>

namespace k3 {

// These tie each size to its field layout in LayoutData.h: a 21-byte text plus the following
// fields and padding, for example 21 + 1 + 1 + 1 + 2 = 26 for the header.
static_assert(kLayoutHeaderSize == 21 + 1 + 1 + 1 + 2);
static_assert(kLayoutSourceSize == 21 + 3 + 4 + 1 + 3);
static_assert(kLayoutCameraSize == 21 + 21 + 1 + 1 + 4);

std::vector<std::uint8_t> encodeLayoutData(const TLayoutDataRecord& r)
{
    std::size_t size = kLayoutHeaderSize;
    // The full size is known before writing. For example, two sources with 3 and 0 cameras give 26
    // + (32 + 3 * 48) + (32 + 0) = 234 bytes.
    for (const auto& s : r.sources) size += kLayoutSourceSize + s.cameras.size() * kLayoutCameraSize;
    // The buffer starts zeroed, so the undefined bytes are written as zero without being touched.
    std::vector<std::uint8_t> bytes(size, 0);
    std::size_t at = 0;
    {
        RecordWriter w{std::span<std::uint8_t>(bytes).subspan(at, kLayoutHeaderSize)};
        // Texts go straight into the buffer with a capacity of 20 characters; the RecordWriter
        // places only the numeric fields, at offsets relative to the record's start.
        writeShortString(bytes.data() + at, kLayoutTextCapacity, r.name);
        w.put<std::uint8_t>(21, r.monitor);
        w.put<std::uint8_t>(22, r.cellRequest);
        w.put<std::uint16_t>(24, static_cast<std::uint16_t>(r.sources.size()));
        at += kLayoutHeaderSize;
    }
    for (const auto& s : r.sources) {
        RecordWriter w{std::span<std::uint8_t>(bytes).subspan(at, kLayoutSourceSize)};
        writeShortString(bytes.data() + at, kLayoutTextCapacity, s.Name);
        // The camera count of a source is stored as s32 at offset 24, and its cameras follow
        // immediately after the source record.
        w.put<std::int32_t>(24, static_cast<std::int32_t>(s.cameras.size()));
        w.put<std::uint8_t>(28, s.BoardType);
        at += kLayoutSourceSize;
        for (const auto& c : s.cameras) {
            RecordWriter cw{std::span<std::uint8_t>(bytes).subspan(at, kLayoutCameraSize)};
            writeShortString(bytes.data() + at, kLayoutTextCapacity, c.Name);
            writeShortString(bytes.data() + at + 21, kLayoutTextCapacity, c.ServerName);
            cw.put<std::uint8_t>(42, c.CType);
            cw.put<std::int32_t>(44, c.cell);
            at += kLayoutCameraSize;
        }
    }
    return bytes;
}

std::optional<TDecodedLayoutData> decodeLayoutData(std::span<const std::uint8_t> bytes)
{
    // Fewer than 26 bytes hold no header, and nothing is returned.
    if (bytes.size() < kLayoutHeaderSize) return std::nullopt;
    TDecodedLayoutData out;
    const RecordReader h(bytes.first(kLayoutHeaderSize));
    out.record.name = readShortString(bytes.data(), kLayoutTextCapacity);
    out.record.monitor = h.get<std::uint8_t>(21);
    out.record.cellRequest = h.get<std::uint8_t>(22);
    const std::uint16_t sourceCount = h.get<std::uint16_t>(24);
    std::size_t at = kLayoutHeaderSize;
    for (std::uint16_t i = 0; i < sourceCount; ++i) {
        // This check runs before subspan, so every subspan below stays inside the bytes.
        if (bytes.size() - at < kLayoutSourceSize) {
            out.complete = false;
            return out;
        }
        const RecordReader s(bytes.subspan(at, kLayoutSourceSize));
        const std::int32_t cameraCount = s.get<std::int32_t>(24);
        // A count is trusted only as far as the bytes hold its records.
        const std::size_t room = (bytes.size() - at - kLayoutSourceSize) / kLayoutCameraSize;
        if (cameraCount < 0 || static_cast<std::uint64_t>(cameraCount) > room) {
            out.complete = false;
            return out;
        }
        TLayoutSourceRecord source;
        source.Name = readShortString(bytes.data() + at, kLayoutTextCapacity);
        source.BoardType = s.get<std::uint8_t>(28);
        at += kLayoutSourceSize;
        // No check is needed for each camera: the room check above already covers all cameraCount
        // records.
        for (std::int32_t c = 0; c < cameraCount; ++c) {
            const RecordReader cr(bytes.subspan(at, kLayoutCameraSize));
            TLayoutCameraRecord cam;
            cam.Name = readShortString(bytes.data() + at, kLayoutTextCapacity);
            cam.ServerName = readShortString(bytes.data() + at + 21, kLayoutTextCapacity);
            cam.CType = cr.get<std::uint8_t>(42);
            cam.cell = cr.get<std::int32_t>(44);
            source.cameras.push_back(std::move(cam));
            at += kLayoutCameraSize;
        }
        out.record.sources.push_back(std::move(source));
    }
    // Bytes past the last declared record are ignored, and complete stays true.
    return out;
}

std::uint8_t cellRequestOf(const TK3MultiScreen& ms)
{
    // For a mosaic of type 2 this gives 64 + 2 = 66.
    if (ms.ScreenType != 0) return static_cast<std::uint8_t>(ms.ScreenType + kMosaicValueBase);
    // A grid gives its cell count as a single byte.
    return static_cast<std::uint8_t>(ms.Count());
}

TLayoutDataRecord captureLayout(const TCamTree& tree, const TK3MultiScreen& ms, const std::string& name)
{
    TLayoutDataRecord r;
    r.name = name;
    r.monitor = 0;
    r.cellRequest = cellRequestOf(ms);
    for (const auto& server : tree.ServerList()) {
        TLayoutSourceRecord source;
        source.Name = server->Name;
        source.BoardType = static_cast<std::uint8_t>(server->BoardType);
        for (const auto& cam : server->CamList) {
            // Cameras not being displayed are left out even when they have a screen.
            if (!cam->Displayed) continue;
            // Only what this multi-screen shows: a camera on another monitor
            // has a cell index of that monitor, which means nothing here.
            auto* cell = dynamic_cast<TOneScreen*>(cam->Screen.load());
            // A screen that is not a TOneScreen, or that belongs to another multi-screen, is
            // skipped.
            if (!cell || cell->multiScreen() != &ms) continue;
            source.cameras.push_back({cam->Name, cam->ServerName, static_cast<std::uint8_t>(cam->CType), cell->index});
        }
        // Sources without a shown camera are left out, so capturing an empty multi-screen gives
        // zero sources.
        if (!source.cameras.empty()) r.sources.push_back(std::move(source));
    }
    return r;
}

} // namespace k3

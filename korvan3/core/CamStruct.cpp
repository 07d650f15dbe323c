// Field-by-field reading and writing of TCamStruct.
#include "korvan3/core/CamStruct.h"

#include "common/LittleEndian.h"
#include "common/ShortString.h"

namespace k3 {

// Starts from a zero-filled record, so the gaps between fields (bytes 66 to 71 before Date, 81 to
// 83 after State, and so on) are written as zero. Each field then goes to its camstruct offset.
TCamStruct::Bytes TCamStruct::toBytes() const {
    Bytes b{};
    RecordWriter w(b);
    namespace o = camstruct;
    w.putBool(o::Selected, Selected);
    w.putBool(o::showName, showName);
    // The three names are written straight into the buffer rather than through the writer. Each
    // slot spans 1 + kNameLen = 21 bytes, which is what the offsets assert: Name at 2, SLabel at
    // 23, Server at 44.
    writeShortString(b.data() + o::Name, kNameLen, Name);
    writeShortString(b.data() + o::SLabel, kNameLen, SLabel);
    writeShortString(b.data() + o::Server, kNameLen, Server);
    // The camera type is stored as its one-byte ordinal.
    w.put(o::CType, static_cast<std::uint8_t>(CType));
    w.put(o::Date, Date);
    w.put(o::State, State);
    w.put(o::DetState, DetState);
    w.putBool(o::Displayed, Displayed);
    w.putBool(o::Proportional, Proportional);
    w.putBool(o::Rec, Rec);
    w.put(o::FileLim, FileLim);
    w.put(o::WindowIndex, WindowIndex);
    w.put(o::ScreenIndex, ScreenIndex);
    w.put(o::arTime, arTime);
    w.put(o::brTime, brTime);
    w.putBool(o::subChannel, subChannel);
    w.putBool(o::Transmit, Transmit);
    w.put(o::Resolution, Resolution);
    w.putBool(o::Buffered, Buffered);
    return b;
}

// Reads every field from the same offsets toBytes writes to. The fixed-extent span means only a
// record of exactly kSize bytes can be passed.
TCamStruct TCamStruct::fromBytes(std::span<const std::uint8_t, kSize> bytes) {
    RecordReader r(bytes);
    namespace o = camstruct;
    TCamStruct s;
    s.Selected = r.getBool(o::Selected);
    s.showName = r.getBool(o::showName);
    s.Name = readShortString(bytes.data() + o::Name, kNameLen);
    s.SLabel = readShortString(bytes.data() + o::SLabel, kNameLen);
    s.Server = readShortString(bytes.data() + o::Server, kNameLen);
    s.CType = static_cast<TCamType>(r.get<std::uint8_t>(o::CType));
    s.Date = r.get<double>(o::Date);
    // Kept as the raw byte, not turned into a TCamState, so a value outside the enum reads back as
    // it was stored.
    s.State = r.get<std::uint8_t>(o::State);
    s.DetState = r.get<std::int32_t>(o::DetState);
    s.Displayed = r.getBool(o::Displayed);
    s.Proportional = r.getBool(o::Proportional);
    s.Rec = r.getBool(o::Rec);
    s.FileLim = r.get<std::int64_t>(o::FileLim);
    s.WindowIndex = r.get<std::uint8_t>(o::WindowIndex);
    s.ScreenIndex = r.get<std::uint8_t>(o::ScreenIndex);
    s.arTime = r.get<std::int32_t>(o::arTime);
    s.brTime = r.get<std::int32_t>(o::brTime);
    s.subChannel = r.getBool(o::subChannel);
    s.Transmit = r.getBool(o::Transmit);
    s.Resolution = r.get<std::uint8_t>(o::Resolution);
    s.Buffered = r.getBool(o::Buffered);
    return s;
}

} // namespace k3

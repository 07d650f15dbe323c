// The DVR source's tree-file record (DVRRecords.h).
#include "korvan3/sources/dvr/DVRRecords.h"

#include "common/LittleEndian.h"
#include "common/ShortString.h"

namespace k3 {

// The zero-initialized array keeps every byte that is not written at zero. The three strings go to
// their fixed offsets with capacities 25 and 20, and Port goes to offset 68.
TDVRRecord::Bytes TDVRRecord::toBytes() const {
    Bytes b{};
    RecordWriter w(b);
    writeShortString(b.data() + dvrrec::ServerIP, kAddressLen, ServerIP);
    writeShortString(b.data() + dvrrec::UserName, kTextLen, UserName);
    writeShortString(b.data() + dvrrec::PassWord, kTextLen, PassWord);
    w.put<std::uint32_t>(dvrrec::Port, Port);
    return b;
}

// Mirrors toBytes at the same dvrrec offsets. Bytes from offset 72 on are never read.
TDVRRecord TDVRRecord::fromBytes(std::span<const std::uint8_t, kSize> bytes) {
    RecordReader r(bytes);
    TDVRRecord d;
    d.ServerIP = readShortString(bytes.data() + dvrrec::ServerIP, kAddressLen);
    d.UserName = readShortString(bytes.data() + dvrrec::UserName, kTextLen);
    d.PassWord = readShortString(bytes.data() + dvrrec::PassWord, kTextLen);
    d.Port = r.get<std::uint32_t>(dvrrec::Port);
    return d;
}

} // namespace k3

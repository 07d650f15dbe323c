// The network board client's tree-file record.
#include "korvan3/sources/netboard/NetBoardRecords.h"

#include "common/LittleEndian.h"
#include "common/ShortString.h"

namespace k3 {

// The bytes start zeroed, so the unused bytes and the tail of each short text stay zero. Each text
// is a length byte and then its characters: "user" puts 4 at offset 0 and the letters at 1 to 4.
TNetClientRecord::Bytes TNetClientRecord::toBytes() const {
    Bytes b{};
    RecordWriter w(b);
    writeShortString(b.data() + netclientrec::UserName, kTextLen, UserName);
    writeShortString(b.data() + netclientrec::PassWord, kTextLen, PassWord);
    writeShortString(b.data() + netclientrec::Address, kAddressLen, Address);
    w.put<std::int32_t>(netclientrec::port, port);
    return b;
}

// Only the two texts and the port are read back, so Address stays empty in the result.
TNetClientRecord TNetClientRecord::fromBytes(std::span<const std::uint8_t, kSize> bytes) {
    RecordReader r(bytes);
    TNetClientRecord c;
    c.UserName = readShortString(bytes.data() + netclientrec::UserName, kTextLen);
    c.PassWord = readShortString(bytes.data() + netclientrec::PassWord, kTextLen);
    c.port = r.get<std::int32_t>(netclientrec::port);
    return c;
}

} // namespace k3

// The board sources' tree-file records and the streaming server's start record.
#include "korvan3/sources/boardcommon/BoardRecords.h"

#include <algorithm>

#include "common/LittleEndian.h"
#include "common/ShortString.h"

namespace k3 {

// The array starts value-initialised, so every byte not written here, including the unused tail
// from offset 49, stays zero. The two texts go through writeShortString at their fixed offsets,
// each limited to kTextLen characters; the port and the flag go through the writer.
TBoardServingRecord::Bytes TBoardServingRecord::toBytes() const {
    Bytes b{};
    RecordWriter w(b);
    writeShortString(b.data() + boardserving::UserName, kTextLen, UserName);
    writeShortString(b.data() + boardserving::PassWord, kTextLen, PassWord);
    w.put<std::int32_t>(boardserving::Port, Port);
    w.putBool(boardserving::FServer, FServer);
    return b;
}

// Each field is read from its fixed offset in boardserving; the bytes after FServer are never
// looked at, so whatever they hold does not change the result.
TBoardServingRecord TBoardServingRecord::fromBytes(std::span<const std::uint8_t, kSize> bytes) {
    RecordReader r(bytes);
    TBoardServingRecord s;
    s.UserName = readShortString(bytes.data() + boardserving::UserName, kTextLen);
    s.PassWord = readShortString(bytes.data() + boardserving::PassWord, kTextLen);
    s.Port = r.get<std::int32_t>(boardserving::Port);
    s.FServer = r.getBool(boardserving::FServer);
    return s;
}

// Only the first 16 bytes carry fields; the other 104 stay zero from the value-initialised array.
TBoardChannelRecord::Bytes TBoardChannelRecord::toBytes() const {
    Bytes b{};
    RecordWriter w(b);
    w.put<std::int32_t>(boardchannel::Channel, Channel);
    w.put<std::int32_t>(boardchannel::Threshold, Threshold);
    w.put<std::int32_t>(boardchannel::iGrade, iGrade);
    w.put<std::int32_t>(boardchannel::FfrRate, FfrRate);
    return b;
}

TBoardChannelRecord TBoardChannelRecord::fromBytes(std::span<const std::uint8_t, kSize> bytes) {
    RecordReader r(bytes);
    TBoardChannelRecord c;
    c.Channel = r.get<std::int32_t>(boardchannel::Channel);
    c.Threshold = r.get<std::int32_t>(boardchannel::Threshold);
    c.iGrade = r.get<std::int32_t>(boardchannel::iGrade);
    c.FfrRate = r.get<std::int32_t>(boardchannel::FfrRate);
    return c;
}

// A record too small to hold the slots, the count byte and the 32-bit value at channelSlots + 4 is
// returned all zero. A negative channel count counts as none, and the count is capped at the slot
// count: with 16 slots and 20 channels, 16 slots are filled and 16 is stored after them.
std::vector<std::uint8_t> boardStartRecord(std::size_t recordSize, std::size_t channelSlots, int channelCount) {
    std::vector<std::uint8_t> rec(recordSize, 0);
    if (recordSize < channelSlots + 8) return rec;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(channelCount, 0)), channelSlots);
    std::fill_n(rec.begin(), n, std::uint8_t{50});
    rec[channelSlots] = static_cast<std::uint8_t>(n);
    storeLE<std::int32_t>(rec.data() + channelSlots + 4, 2);
    return rec;
}

} // namespace k3

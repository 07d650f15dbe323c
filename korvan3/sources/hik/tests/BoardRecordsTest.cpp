// The board sources' records, byte by byte: the 152-byte serving record, the
// 120-byte channel record and the streaming servers' start records.
#include <gtest/gtest.h>

#include "common/LittleEndian.h"
#include "kits/boards/HikServer.h"
#include "korvan3/sources/boardcommon/BoardRecords.h"

namespace k3 {
namespace {

// The 152-byte serving record: each text is a length byte followed by the characters (byte 0 holds
// 5, then "admin"; byte 21 holds 6, then "secret"). The port is a little-endian int32 at 44 and
// the server flag is at 48. Everything after it is zero.
TEST(BoardRecords, ServingRecordBytes) {
    TBoardServingRecord r;
    r.UserName = "admin";
    r.PassWord = "secret";
    r.Port = 5050;
    r.FServer = true;
    const auto b = r.toBytes();
    EXPECT_EQ(b[0], 5);
    EXPECT_EQ(std::string(b.begin() + 1, b.begin() + 6), "admin");
    EXPECT_EQ(b[21], 6);
    EXPECT_EQ(std::string(b.begin() + 22, b.begin() + 28), "secret");
    EXPECT_EQ(loadLE<std::int32_t>(b.data() + 44), 5050);
    EXPECT_EQ(b[48], 1);
    for (std::size_t i = 49; i < b.size(); ++i) EXPECT_EQ(b[i], 0) << i;
    const auto back = TBoardServingRecord::fromBytes(b);
    EXPECT_EQ(back.UserName, "admin");
    EXPECT_EQ(back.PassWord, "secret");
    EXPECT_EQ(back.Port, 5050);
    EXPECT_TRUE(back.FServer);
}

// Text fields hold at most 20 characters, because the password's length byte sits at 21 = 1 + 20.
// A 30-character name therefore comes back as its first 20.
TEST(BoardRecords, LongTextsAreCutToTwentyCharacters) {
    TBoardServingRecord r;
    r.UserName = std::string(30, 'u');
    const auto back = TBoardServingRecord::fromBytes(r.toBytes());
    EXPECT_EQ(back.UserName, std::string(20, 'u'));
}

// Four little-endian int32 fields (channel, threshold, grade, frame rate) fill the first 16 bytes;
// the remaining bytes up to 120 are zero.
TEST(BoardRecords, ChannelRecordBytes) {
    TBoardChannelRecord c{7, 89, 1, 12};
    const auto b = c.toBytes();
    const std::uint8_t head[16] = {7, 0, 0, 0, 89, 0, 0, 0, 1, 0, 0, 0, 12, 0, 0, 0};
    EXPECT_TRUE(std::equal(std::begin(head), std::end(head), b.begin()));
    for (std::size_t i = 16; i < b.size(); ++i) EXPECT_EQ(b[i], 0) << i;
    const auto back = TBoardChannelRecord::fromBytes(b);
    EXPECT_EQ(back.Channel, 7);
    EXPECT_EQ(back.Threshold, 89);
    EXPECT_EQ(back.iGrade, 1);
    EXPECT_EQ(back.FfrRate, 12);
}

// Each case gives a record size, its slot count and a channel count. For example, 16 channels in
// 64 slots puts 50 in slots 0–15 and 0 in the rest. The count byte follows the slots, and the
// int32 value 2 sits 4 bytes after it.
TEST(BoardRecords, StartRecordsOfBothServers) {
    struct Case { std::size_t size, slots; int channels; } cases[] = {{72, 64, 16}, {136, 128, 4}, {72, 64, 70}};
    for (const auto& k : cases) {
        const auto rec = boardStartRecord(k.size, k.slots, k.channels);
        ASSERT_EQ(rec.size(), k.size);
        // Channels beyond the slot count are cut off: 70 channels in 64 slots gives n = 64.
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(k.channels), k.slots);
        for (std::size_t i = 0; i < k.slots; ++i) EXPECT_EQ(rec[i], i < n ? 50 : 0) << i;
        EXPECT_EQ(rec[k.slots], n);
        EXPECT_EQ(loadLE<std::int32_t>(rec.data() + k.slots + 4), 2);
    }
    // The DS-40xx streaming server uses the 72-byte, 64-slot form.
    EXPECT_EQ(MP4_SERVER_START_RECORD_SIZE, 72);
}

} // namespace
} // namespace k3

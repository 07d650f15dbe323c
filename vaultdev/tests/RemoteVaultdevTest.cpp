// The remote archive client against the test suite's KAP server on loopback:
// requests as sent, replies as accepted or refused, and corrupted replies.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include "KapTestServer.h"
#include "RemoteVaultdev.h"
#include "TestSupport.h"
#include "common/LittleEndian.h"
#include "common/ShortString.h"

using namespace vaultdev;
using namespace vdtest;

namespace {

// Separator that the client splits list header values at. An empty piece between two separators is
// dropped: the first test's reply "a¤ b ¤¤c" gives a, b, c.
const std::string kSep = "\xC2\xA4";   // "¤"

// Reads n names back from the caller's buffer, where result i sits in a 256-byte slot starting at
// 256 * i and is read as a short string of at most 255 characters.
std::vector<std::string> names(const std::vector<std::uint8_t>& buf, int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(k3::readShortString(buf.data() + 256 * i, 255));
    return out;
}

// Builds a reply body from raw bytes. The iterator constructor keeps zero bytes, such as the item
// and day values used below, which a C string would cut off.
std::string body(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

// Each test gets its own home for the log, a loopback KAP server and a client connected to that
// server's port. Members are built in declaration order, so the server has a port before the
// client is made.
struct Remote : ::testing::Test {
    Remote() { k3::setLogFile(home.path() / "Vaultdev.txt"); }
    TempDir home;
    KapTestServer server;
    std::unique_ptr<TRemoteVaultdev> client = std::make_unique<TRemoteVaultdev>("127.0.0.1", server.port());
};

} // namespace

TEST_F(Remote, NameListsAreSplitTrimmedAndRequestsCarryTheirHeaders) {
    server.reply("KAP/1.0 200 OK\r\nCamList: a" + kSep + " b " + kSep + kSep + "c\r\n\r\n");
    server.reply("KAP/1.0 200 OK\r\nServerList: S1" + kSep + "S2\r\n\r\n");
    std::vector<std::uint8_t> buf(256 * 8);
    int n = client->GetCamList("Server 1", buf.data(), 8);
    EXPECT_EQ(names(buf, n), (std::vector<std::string>{"a", "b", "c"}));
    // The reply holds two server names but the room is 1, so only S1 is copied and the count is 1.
    n = client->GetServerList(buf.data(), 1, vdtest::at(2024, 1, 31, 12));
    EXPECT_EQ(names(buf, n), std::vector<std::string>{"S1"});
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].command, "GetCamList");
    EXPECT_EQ(reqs[0].params, "*");
    EXPECT_EQ(reqs[0].description, "KAP/1.0");
    EXPECT_EQ(reqs[0].headers.at("ServerName"), " Server 1");   // the value keeps its leading blank
    EXPECT_EQ(reqs[1].command, "GetServerList");
    // Dates go out as two-digit day, two-digit month and four-digit year with dots, so 31 January
    // 2024 is sent as " 31.01.2024".
    EXPECT_EQ(reqs[1].headers.at("Date"), " 31.01.2024");
}

// A reply is accepted only with status 200, status text OK, a three-field status line and exactly
// one header of the expected list key. Each case breaks one of these and must give 0.
TEST_F(Remote, RepliesThatAreNotOkGiveEmptyResults) {
    struct Case { const char* what; std::string reply; };
    const std::vector<Case> cases = {
        {"status 404", "KAP/1.0 404 OK\r\nCamList: a" + kSep + "b\r\n\r\n"},
        {"status text", "KAP/1.0 200 Fine\r\nCamList: a\r\n\r\n"},
        {"two fields", "KAP/1.0 200\r\nCamList: a\r\n\r\n"},
        {"no list header", "KAP/1.0 200 OK\r\nServerList: a\r\n\r\n"},
        {"repeated key", "KAP/1.0 200 OK\r\nCamList: a\r\nCamList: b\r\n\r\n"},
        {"refusal with a body", "KAP/1.0 500 Error\r\nContent-Length: 5\r\n\r\nxxxxx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.reply(c.reply);
        std::vector<std::uint8_t> buf(256 * 4);
        EXPECT_EQ(client->GetCamList("S", buf.data(), 4), 0);
    }
    // The connection is still in step for the next request.
    server.reply("KAP/1.0 200 OK\r\nCamList: z\r\n\r\n");
    std::vector<std::uint8_t> buf(256);
    // This passes only if the 5-byte body of the refused reply was not left to be read as the
    // start of this one.
    EXPECT_EQ(client->GetCamList("S", buf.data(), 1), 1);
}

// Only the text between the first and second colon of a header line is taken as the value. "12:30"
// gives "12", so a listed name cannot carry a colon.
TEST_F(Remote, HeaderValueKeepsOnlyThePartBeforeASecondColon) {
    server.reply("KAP/1.0 200 OK\r\nCamList: 12:30\r\n\r\n");
    std::vector<std::uint8_t> buf(256);
    ASSERT_EQ(client->GetCamList("S", buf.data(), 1), 1);
    EXPECT_EQ(names(buf, 1), std::vector<std::string>{"12"});
}

TEST_F(Remote, DaysCopyAtMostTheRoomGiven) {
    // The first reply has 5 day bytes for a room of 3: only 1, 0, 1 are copied.
    server.reply("KAP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n" + body({1, 0, 1, 1, 0}));
    server.reply("KAP/1.0 200 OK\r\nContent-Length: 2\r\n\r\n" + body({1, 1}));
    server.reply("KAP/1.0 200 OK\r\nContent-Length: x\r\n\r\n");
    std::vector<std::uint8_t> days(3, 9);
    client->GetDays(days.data(), 3, vdtest::at(2024, 1, 1), vdtest::at(2024, 1, 5));
    EXPECT_EQ(days, (std::vector<std::uint8_t>{1, 0, 1}));
    days.assign(3, 9);
    client->GetDays(days.data(), 3, vdtest::at(2024, 1, 1), vdtest::at(2024, 1, 5));
    // The second reply has only 2 bytes, so the third slot keeps its 9.
    EXPECT_EQ(days, (std::vector<std::uint8_t>{1, 1, 9}));
    days.assign(3, 9);
    // A non-numeric Content-Length makes GetDays return false and leaves every slot as it was.
    EXPECT_FALSE(client->GetDays(days.data(), 3, vdtest::at(2024, 1, 1), vdtest::at(2024, 1, 5)));
    EXPECT_EQ(days, (std::vector<std::uint8_t>(3, 9)));
    auto reqs = server.requests();
    EXPECT_EQ(reqs[0].headers.at("FromDate"), " 01.01.2024");
    EXPECT_EQ(reqs[0].headers.at("ToDate"), " 05.01.2024");
}

TEST_F(Remote, RecordListTakesTheSmallestOfCountRoomAndBody) {
    std::vector<std::uint8_t> items(80);
    // Each item is 8 bytes: RecTimeAndChar, then Duration, each stored as a little-endian 32-bit
    // word.
    for (int i = 0; i < 10; ++i) {
        k3::storeLE<std::uint32_t>(&items[8 * i], (2u << 24) | (100u + i));
        k3::storeLE<std::uint32_t>(&items[8 * i + 4], (std::uint32_t('D') << 24) | 7u);
    }
    struct Case { const char* what; std::string headers; int maxCount; int expected; };
    // The count returned is the smallest of ItemsCount, MaxCount and the items the body holds (80
    // / 8 = 10). An ItemsCount that is not a number gives 0.
    const std::vector<Case> cases = {
        {"ItemsCount 10, MaxCount 5", "Content-Length: 80\r\nItemsCount: 10\r\n", 5, 5},
        {"ItemsCount smaller", "Content-Length: 80\r\nItemsCount: 3\r\n", 20, 3},
        {"ItemsCount not a number", "Content-Length: 80\r\nItemsCount: many\r\n", 20, 0},
        {"MaxCount 0", "Content-Length: 80\r\nItemsCount: 10\r\n", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.reply("KAP/1.0 200 OK\r\n" + c.headers + "\r\n" + body(items));
        std::vector<TRecordItem> out(20, TRecordItem{0, 0});
        EXPECT_EQ(client->GetRecordList("S", "C", out.data(), c.maxCount, vdtest::at(2024, 1, 31)), c.expected);
        // Each case checks min(maxCount, 10) slots. The body's items are thus expected in the
        // buffer up to the room or the body's end, even where the returned count is smaller, as
        // with ItemsCount 3 or "many".
        for (int i = 0; i < std::min(c.maxCount, 10); ++i) {
            EXPECT_EQ(out[i].RecTimeAndChar, (2u << 24) | (100u + i));
            EXPECT_EQ(out[i].Duration, (std::uint32_t('D') << 24) | 7u);
        }
        EXPECT_EQ(out[std::min(c.maxCount, 10)].RecTimeAndChar, 0u);   // nothing beyond the room
    }
    auto reqs = server.requests();
    // Only the first request is checked: MaxCount carries the caller's room, 5, and CamName
    // carries the camera.
    EXPECT_EQ(reqs[0].headers.at("MaxCount"), " 5");
    EXPECT_EQ(reqs[0].headers.at("CamName"), " C");
}

TEST_F(Remote, LostConnectionGivesAnEmptyResultAndTheNextRequestReconnects) {
    // No reply queued: the server drops the connection.
    std::vector<std::uint8_t> buf(256);
    // A dropped connection gives 0 here rather than an exception.
    EXPECT_EQ(client->GetCamList("S", buf.data(), 1), 0);
    server.reply("KAP/1.0 200 OK\r\nCamList: back\r\n\r\n");
    EXPECT_EQ(client->GetCamList("S", buf.data(), 1), 1);
}

TEST_F(Remote, AServerThatStopsAnsweringEndsTheRequestAfterTheTimeOut) {
    // 300 ms stays well inside the watch loop below, which waits up to 500 × 10 ms.
    client->SetReadTimeoutMs(300);
    // A head that never ends, then silence with the connection open.
    server.reply("KAP/1.0 200 OK\r\nCamList: a");
    std::vector<std::uint8_t> buf(256 * 4);
    std::atomic<bool> returned{false};
    int n = -1;
    std::thread request([&] {
        n = client->GetCamList("S", buf.data(), 4);
        returned = true;
    });
    // Polls instead of joining, because a join would hang the whole test if the client never gave
    // up.
    for (int i = 0; i < 500 && !returned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!returned) {
        ADD_FAILURE() << "the request waited for the silent server";
        std::fflush(nullptr);
        // Ends the process, because the stuck thread still refers to buf and n on this stack and
        // joining it would block forever.
        std::_Exit(1);
    }
    request.join();
    EXPECT_EQ(n, 0);
    // The late rest of that reply is never taken for the next one: the next
    // request starts on a fresh connection.
    server.reply("KAP/1.0 200 OK\r\nCamList: fresh\r\n\r\n");
    n = client->GetCamList("S", buf.data(), 4);
    EXPECT_EQ(names(buf, n), std::vector<std::string>{"fresh"});
}

TEST(RemoteCreate, UnreachableServerIsRefused) {
    int port;
    {
        // The server made and destroyed in this block leaves a port that no longer listens.
        KapTestServer gone;
        port = gone.port();
    }
    // The constructor connects at once, so an unreachable server throws here and not on the first
    // request.
    EXPECT_THROW(TRemoteVaultdev("127.0.0.1", static_cast<std::uint16_t>(port)), std::runtime_error);
}

// Property: corrupted replies never crash the client nor write beyond the
// caller's buffers, and results stay within their bounds.
TEST_F(Remote, CorruptedRepliesStayWithinBounds) {
    server.closeAfterReply = true;
    // A fixed seed makes every run corrupt the same bytes, so a failure repeats.
    std::mt19937 rng(7);
    const std::vector<std::string> seeds = {
        "KAP/1.0 200 OK\r\nContent-Length: 16\r\nItemsCount: 2\r\n\r\n0123456789abcdef",
        "KAP/1.0 200 OK\r\nCamList: a" + kSep + "b" + kSep + "c\r\n\r\n",
        "KAP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n\x01\x00\x01\x00",
    };
    for (int round = 0; round < 150; ++round) {
        std::string r = seeds[round % seeds.size()];
        // 1 to 6 bytes are replaced: two times in three with a character from the literal of
        // digits, colon, CR, LF, blank and minus, which shape lengths and header syntax, and
        // otherwise with any byte.
        const int flips = 1 + static_cast<int>(rng() % 6);
        for (int i = 0; i < flips; ++i) r[rng() % r.size()] = static_cast<char>(rng() % 3 ? "0123456789:\r\n -"[rng() % 16] : rng());
        // Whatever the head announces, the server hangs up after it, so a wait for a missing body ends.
        server.reply(r);
        constexpr int kRoom = 4;
        // One slot past the room is filled with 0xEE. If those bytes survive, nothing was written
        // beyond 256 * kRoom.
        std::vector<std::uint8_t> guard(256 * (kRoom + 1), 0xEE);
        std::vector<TRecordItem> items(kRoom + 1, TRecordItem{0xEEEEEEEE, 0xEEEEEEEE});
        int n = 0;
        // round % 3 picks the request that matches the seed the reply came from, so each
        // corruption reaches the parser it was made for.
        switch (round % seeds.size()) {
        case 0: n = client->GetRecordList("S", "C", items.data(), kRoom, 45000); break;
        case 1: n = client->GetCamList("S", guard.data(), kRoom); break;
        case 2: client->GetDays(guard.data(), kRoom, 45000, 45010); break;
        }
        // For GetDays n stays 0, because its result is not taken.
        EXPECT_GE(n, 0);
        EXPECT_LE(n, kRoom);
        EXPECT_EQ(items[kRoom].RecTimeAndChar, 0xEEEEEEEEu);
        EXPECT_TRUE(std::all_of(guard.begin() + 256 * kRoom, guard.end(), [](std::uint8_t b) { return b == 0xEE; }));
    }
}

// The ICMP echo and the pinger thread, against loopback only.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "korvan3/core/CamTree.h"
#include "korvan3/core/Pinger.h"
#include "korvan3/core/tests/TreeTestEnv.h"
#include "korvan3/core/tests/TreeTestSource.h"

namespace k3 {
namespace {

// Whether this process may open any kind of ICMP socket at all.
bool icmpAvailable() {
    // A datagram ICMP socket is tried first and then a raw one; the first that opens is closed at
    // once. If neither opens, the tests that need a real echo are skipped.
    for (int type : {SOCK_DGRAM, SOCK_RAW}) {
        const int fd = ::socket(AF_INET, type, IPPROTO_ICMP);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
    }
    return false;
}

// Loopback must answer within 1000 ms, both by its address and by its name.
TEST(IcmpEchoTest, LoopbackAnswers) {
    if (!icmpAvailable()) GTEST_SKIP() << "no ICMP socket may be opened here";
    EXPECT_TRUE(IcmpEcho("127.0.0.1", 1000));
    EXPECT_TRUE(IcmpEcho("localhost", 1000));
}

TEST(IcmpEchoTest, FailuresCountAsUnreachable) {
    // Neither resolves, and neither sends anything anywhere.
    EXPECT_FALSE(IcmpEcho("", 100));
    EXPECT_FALSE(IcmpEcho(std::string(300, 'x'), 100));
}

using PingerTest = treetest::TreeTestEnv;

// Four sources: one with a loopback URL that starts in error, one with an empty URL that starts
// ok, a board and a locked source. The pinger must turn the first to ok and the second to error,
// and must leave the board and the locked source as they were.
TEST_F(PingerTest, RoundsSetTheStateOfIpDevicesOnly) {
    if (!icmpAvailable()) GTEST_SKIP() << "no ICMP socket may be opened here";
    TCamTree tree;
    auto add = [&](const char* name, const char* url, TBoardType kind, TServerState state) {
        auto s = std::make_unique<treetest::TTestTreeServer>(name, "", kind, TCamType::ctZPLAY);
        s->SetURL(url);
        s->State = state;
        return tree.AppendServer(std::move(s));
    };
    TCamServer* up = add("up", "127.0.0.1", TBoardType::btZPLAY, TServerState::ssError);
    TCamServer* down = add("down", "", TBoardType::btZPLAY, TServerState::ssOk);
    TCamServer* board = add("board", "", TBoardType::btDS40xx, TServerState::ssOk);
    TCamServer* hidden = add("hidden", "", TBoardType::btZPLAY, TServerState::ssLocked);
    tree.StartThreads();
    EXPECT_TRUE(dispatcher.pumpUntil(
        [&] { return up->State == TServerState::ssOk && down->State == TServerState::ssError; }, 5000));
    // The threads are stopped before the last pump, so no new result arrives while the results
    // already posted are drained.
    tree.StopThreads();
    dispatcher.pump();
    EXPECT_EQ(board->State, TServerState::ssOk);
    EXPECT_EQ(hidden->State, TServerState::ssLocked);
}

// A ping result is queued for a source that is then deleted before the pump; the pump must drop it
// without touching the removed source.
TEST_F(PingerTest, ResultForRemovedSourceIsDropped) {
    TCamTree tree;
    auto s = std::make_unique<treetest::TTestTreeServer>("gone", "", TBoardType::btZPLAY, TCamType::ctZPLAY);
    TCamServer* gone = tree.AppendServer(std::move(s));
    tree.PostPingResult(gone, false);
    tree.DelServer(gone);
    dispatcher.pump();
    EXPECT_TRUE(tree.ServerList().empty());
}

TEST_F(PingerTest, ADeadNameServerDoesNotHoldTheShutdown) {
    // A name lookup that never answers, until the test lets it go.
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> lookups{0}, answered{0};
    // The lookup blocks until the test sets release; it uses m, cv and release after waking, so
    // the test must not return before it has answered.
    TNameLookup deadDns = [&](const std::string&) -> std::optional<std::uint32_t> {
        ++lookups;
        {
            std::unique_lock lk(m);
            cv.wait(lk, [&] { return release; });
        }
        ++answered;   // last use of the test's locals
        return std::nullopt;
    };
    TCamTree tree;
    auto s = std::make_unique<treetest::TTestTreeServer>("cam", "", TBoardType::btZPLAY, TCamType::ctZPLAY);
    s->SetURL("camera.invalid");
    tree.AppendServer(std::move(s));
    auto pinger = std::make_unique<TPinger>(tree, deadDns);
    pinger->Start();
    while (lookups == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::atomic<bool> ended{false};
    std::thread stopper([&] {
        pinger->WaitFor();
        ended = true;
    });
    for (int i = 0; i < 300 && !ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Captured before release, so the result shows whether the pinger stopped without waiting for
    // the name server.
    const bool endedBeforeTheLookup = ended;
    {
        std::lock_guard lk(m);
        release = true;
    }
    cv.notify_all();
    stopper.join();
    EXPECT_TRUE(endedBeforeTheLookup) << "the pinger waited for the name server";
    EXPECT_EQ(lookups, 1) << "one lookup per name at a time";
    pinger.reset();
    while (answered < lookups) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// The threads run for 50 ms, and StopThreads must then return in under 500 ms.
TEST_F(PingerTest, ThreadsEndSoonAfterBeingTold) {
    TCamTree tree;
    tree.StartThreads();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto t0 = std::chrono::steady_clock::now();
    tree.StopThreads();
    // A thread that slept its whole round would take about a second.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
}

} // namespace
} // namespace k3

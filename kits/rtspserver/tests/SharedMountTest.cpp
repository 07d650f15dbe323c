// Several clients on one mount of k3rtspserver at once: the mount's single
// encoder is shared, so sessions that start together, or a session that starts
// while the mount's last one ends, meet on the same media. Round after round
// the server must stay up and every session must get its stream. The clients
// are the player's own RTSP sessions over loopback.
#include "RtspSession.h"
#include "rtspserver/RtspTestServer.h"

#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>

using k3::testing::processGone;
using k3::testing::RtspTestServer;
using k3::testing::RtspTestServerOptions;
using k3::zplay::RtspSession;

namespace {

constexpr int kTimeoutMs = 10000;  // only a bound for a server that stopped answering

// Opens a session (DESCRIBE, SETUP, PLAY) and waits for its first RTP packet.
bool play(RtspSession& session, const std::string& url, std::string& error)
{
    if (session.open(url, kTimeoutMs, error) != RtspSession::Open::Ok)
        return false;
    bool gotPacket = false;
    session.read([&](std::span<const std::uint8_t>, std::uint32_t, bool) {
        gotPacket = true;
        session.interrupt();
    }, error);
    return gotPacket;
}

class SharedMount : public ::testing::Test {
protected:
    void SetUp() override
    {
        RtspTestServerOptions options;
        options.mounts = {{"/live", 160, 120, 25}};
        server_ = std::make_unique<RtspTestServer>(options);
        ASSERT_TRUE(server_->start()) << server_->error();
    }

    std::unique_ptr<RtspTestServer> server_;
};

}  // namespace

TEST_F(SharedMount, TwoSessionsStartingTogether)
{
    const std::string url = server_->url();
    for (int round = 0; round < 60; ++round) {
        RtspSession first, second;
        std::string firstError, secondError;
        bool firstOk = false, secondOk = false;
        std::latch go(2);
        std::thread other([&] {
            go.arrive_and_wait();
            secondOk = play(second, url, secondError);
        });
        go.arrive_and_wait();
        firstOk = play(first, url, firstError);
        other.join();
        ASSERT_FALSE(processGone(server_->pid())) << "the server died in round " << round;
        ASSERT_TRUE(firstOk) << "round " << round << ": " << firstError;
        ASSERT_TRUE(secondOk) << "round " << round << ": " << secondError;
        // Both end together too, so that the next round starts the media anew.
        std::thread closer([&] { second.close(); });
        first.close();
        closer.join();
    }
}

TEST_F(SharedMount, SessionStartsWhileTheLastOneEnds)
{
    const std::string url = server_->url();
    auto current = std::make_unique<RtspSession>();
    std::string error;
    ASSERT_TRUE(play(*current, url, error)) << error;
    for (int round = 0; round < 30; ++round) {
        auto next = std::make_unique<RtspSession>();
        bool nextOk = false;
        std::latch go(2);
        std::thread closer([&] {
            go.arrive_and_wait();
            current->close();
        });
        go.arrive_and_wait();
        nextOk = play(*next, url, error);
        closer.join();
        ASSERT_FALSE(processGone(server_->pid())) << "the server died in round " << round;
        ASSERT_TRUE(nextOk) << "round " << round << ": " << error;
        current = std::move(next);
    }
    current->close();
    EXPECT_EQ(server_->stop(), 0) << "SIGTERM still ends the server cleanly";
}

// The serving station killed with SIGKILL while this station records four of
// its channels: no file already written is lost, and the archive lists every
// second up to the loss. Station A runs in a process of its own: this test
// binary started again on its disabled serving test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "korvan3/sources/netboard/tests/NetBoardTestEnv.h"

extern char** environ;

namespace k3 {
namespace {

using netboardtest::NetBoardTestEnv;
using namespace std::chrono_literals;

class NetBoardFaultTest : public NetBoardTestEnv {};

// Station A: serves four channels on the port it is given, says READY and
// serves until it is killed. Run only by the test below.
TEST_F(NetBoardFaultTest, DISABLED_ServingStation) {
    const char* p = std::getenv("K3_NETBOARD_SERVE_PORT");
    ASSERT_NE(p, nullptr);
    std::filesystem::remove(home / "Settings" / "CaptureBoards.ini");
    writeBoards("DS40xx", 1, 4, 2, 12);
    station = std::make_unique<THikServer>(&tree);
    station->Port = std::atoi(p);
    station->SetServer(true);
    ASSERT_TRUE(station->Server());
    std::printf("READY %d\n", station->Port);
    std::fflush(stdout);
    for (;;) run(1000);
}

TEST_F(NetBoardFaultTest, ServingStationKilledWhileFourChannelsRecord) {
    port = netboardtest::freePortPair();
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=NetBoardFaultTest.DISABLED_ServingStation";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
    std::vector<std::string> env{"K3_NETBOARD_SERVE_PORT=" + std::to_string(port), "QT_QPA_PLATFORM=offscreen"};
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // Wait for its READY line.
    std::string text;
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (text.find("READY") == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd pfd{out[0], POLLIN, 0};
        if (::poll(&pfd, 1, 100) <= 0) continue;
        char buf[256];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    ASSERT_NE(text.find("READY"), std::string::npos) << text;

    connect();
    ASSERT_EQ(client->CamList.size(), 4u);
    client->SetCheckState(true);
    ASSERT_TRUE(waitFor([&] { return allAlive(); }, 10000));
    for (const auto& c : client->CamList) c->StartRec(TRecType::rtManual);
    const auto started = std::chrono::steady_clock::now();
    run(3500);
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    const auto killed = std::chrono::steady_clock::now();
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(out[0]);
    // The silence ends every recording.
    ASSERT_TRUE(waitFor([&] {
        for (const auto& c : client->CamList)
            if (c->Rec || c->State != TCamState::csError) return false;
        return true;
    }, 5000));
    const auto recorded = std::chrono::duration_cast<std::chrono::seconds>(killed - started).count();
    const auto files = recordFiles();
    ASSERT_EQ(files.size(), 4u);
    for (const auto& f : files) EXPECT_GT(std::filesystem::file_size(f), 0u) << f;
    for (const auto& c : client->CamList) {
        const auto list = records(*c);
        ASSERT_EQ(list.size(), 1u) << c->Name;
        // Every second up to the loss (the last, partly written second may be short).
        EXPECT_GE(static_cast<long>(seconds(list[0])) + 1, recorded) << c->Name;
    }
}

} // namespace
} // namespace k3

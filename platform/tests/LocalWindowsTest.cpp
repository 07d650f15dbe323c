/*
 * Tests NamedMutex and WindowServer, which stand in for Windows named mutexes and titled windows
 * within one home folder. A helper program, started with "--home", holds mutexes and finds or
 * sends to windows from another process. The fixture serves a window through a ManualDispatcher,
 * so records arrive only while the test pumps the loop. Raw socket peers send malformed records or
 * connect as another user.
 */
#include "platform/LocalWindows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "TempDir.h"
#include "common/LittleEndian.h"
#include "platform/Process.h"

using namespace k3::platform;
using k3::platform::test::TempDir;
using k3::platform::test::TempHome;
namespace fs = std::filesystem;

namespace {

// Used as the general time limit: 10 seconds for helpers and pumping.
constexpr int kWaitMs = 10000;
// Path of the helper program, taken from the K3_PLATFORM_TEST_HELPER macro.
const std::string kHelper = K3_PLATFORM_TEST_HELPER;

// Polls every 10 ms, so 10000 / 10 = 1000 tries, about 10 seconds. It returns the first non-empty
// content, or an empty string on timeout.
std::string waitForFile(const fs::path& f) {
    for (int i = 0; i < kWaitMs / 10; ++i) {
        std::string s = k3::platform::test::readText(f);
        if (!s.empty()) return s;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

// A helper process holding the named mutex in `home`; killed at the end.
class MutexHolder {
public:
    // The helper writes "held" or "existed" to the status file. result_ stays empty if the helper
    // could not start or wrote nothing in time.
    MutexHolder(const fs::path& home, const std::string& name, const fs::path& status) {
        pid_ = startProcess(kHelper, {"--home", home.string(), "hold-mutex", name, status.string()});
        result_ = pid_ ? waitForFile(status) : "";
    }
    ~MutexHolder() { kill(); }
    // After SIGKILL the helper is waited for, so it is reaped. pid_ is cleared so the destructor
    // does not signal the same pid again.
    void kill() {
        if (!pid_) return;
        ::kill(*pid_, SIGKILL);
        waitProcess(*pid_, kWaitMs);
        pid_.reset();
    }
    const std::string& result() const { return result_; }

private:
    std::optional<pid_t> pid_;
    std::string result_;
};

TEST(NamedMutex, HeldAcrossProcessesAndReleasedWhenTheHolderIsKilled) {
    TempHome home;
    {
        // The helper takes the mutex first, so it must report "held".
        MutexHolder other(home.path(), "KORVAN3_Mutex", home / "status");
        ASSERT_EQ(other.result(), "held");
        NamedMutex mine("KORVAN3_Mutex");
        EXPECT_TRUE(mine.alreadyExisted());
        NamedMutex unrelated("KORVAN3_Other");
        EXPECT_FALSE(unrelated.alreadyExisted());
        // The holder dies without releasing anything itself. The new mutex below must still find
        // the name free.
        other.kill();   // SIGKILL: no chance to clean up
    }
    NamedMutex after("KORVAN3_Mutex");
    EXPECT_FALSE(after.alreadyExisted());
}

TEST(NamedMutex, HolderHereIsSeenByASecondProcess) {
    TempHome home;
    NamedMutex mine("KORVAN3_Mutex");
    ASSERT_FALSE(mine.alreadyExisted());
    MutexHolder other(home.path(), "KORVAN3_Mutex", home / "status");
    // The order is reversed here: this process holds the mutex, so the helper reports "existed".
    EXPECT_EQ(other.result(), "existed");
}

TEST(NamedMutex, DifferentHomesDoNotCollide) {
    TempHome home;
    TempDir otherHome;
    NamedMutex mine("KORVAN3_Mutex");
    ASSERT_FALSE(mine.alreadyExisted());
    // The helper runs with another home and still gets "held" while this process holds the same
    // name, so mutex names are scoped by home. Its status file is still written under this test's
    // home.
    MutexHolder other(otherHome.path(), "KORVAN3_Mutex", home / "status");
    EXPECT_EQ(other.result(), "held");
}

TEST(NamedMutex, ReleasedOnDestructionWithinTheProcess) {
    TempHome home;
    { NamedMutex first("M"); }
    NamedMutex second("M");
    // The first mutex's destructor released the name. second then holds it, so third in the same
    // process sees it as existing.
    EXPECT_FALSE(second.alreadyExisted());
    NamedMutex third("M");
    EXPECT_TRUE(third.alreadyExisted());
}

// A window of this process, served through a manual loop.
class WindowFixture : public ::testing::Test {
protected:
    // Installing loop_ before the server starts makes handlers run on the test thread, during
    // pumps.
    void SetUp() override {
        setDispatcher(&loop_);
        WindowServer::Handlers h;
        h.bringToFront = [this] { ++fronts_; };
        h.copyData = [this](std::uintptr_t d, const std::vector<std::uint8_t>& bytes) {
            copies_.push_back({d, std::string(bytes.begin(), bytes.end())});
        };
        h.message = [this](std::uint32_t msg, WPARAM w, LPARAM l) {
            messages_.push_back({msg, w, l, 0});
            threads_.push_back(std::this_thread::get_id());
        };
        // Every test uses this title. Tests that create another server with it expect it to be
        // taken.
        server_ = std::make_unique<WindowServer>("Korvan3_MainF", std::move(h));
        ASSERT_TRUE(server_->listening());
    }
    void TearDown() override {
        // The server is destroyed before its dispatcher is removed.
        server_.reset();
        setDispatcher(nullptr);
    }
    // Pumps the loop while polling the child with a zero timeout, so the window keeps being served
    // while the helper talks to it. Returns -1 if the helper did not start and -2 if it did not
    // end within kWaitMs.
    int runHelper(std::vector<std::string> args) {
        std::optional<pid_t> pid = startProcess(kHelper, args);
        if (!pid) return -1;
        std::optional<int> rc;
        loop_.pumpUntil([&] { return (rc = waitProcess(*pid, 0)).has_value(); }, kWaitMs);
        return rc.value_or(-2);
    }
    // Connects to our own window as a raw peer, for malformed input.
    int rawConnect() {
        std::string name = detail::localSocketAddress("window", "Korvan3_MainF");
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, name.data(), name.size());
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // The address length is the header plus the exact bytes of the name, with no terminator
        // counted. The name must therefore be used just as localSocketAddress returns it.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), offsetof(sockaddr_un, sun_path) + name.size()) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    TempHome home_;
    ManualDispatcher loop_;
    std::unique_ptr<WindowServer> server_;
    int fronts_ = 0;
    std::vector<std::pair<std::uintptr_t, std::string>> copies_;
    std::vector<Message> messages_;
    std::vector<std::thread::id> threads_;
};

TEST_F(WindowFixture, RecordsFromAnotherProcessArriveOnTheDispatchThread) {
    // The helper's "send" command makes one bring-to-front, one copy-data and one posted message
    // to the window. Below, the test checks the values it is expected to send.
    EXPECT_EQ(runHelper({"--home", home_.path().string(), "send", "Korvan3_MainF"}), 0);
    ASSERT_TRUE(loop_.pumpUntil([&] { return fronts_ == 1 && copies_.size() == 1 && messages_.size() == 1; }, kWaitMs));
    EXPECT_EQ(copies_[0].first, 42u);
    EXPECT_EQ(copies_[0].second, "hello");
    EXPECT_EQ(messages_[0].msg, WM_USER + 7);
    EXPECT_EQ(messages_[0].wParam, 5u);
    EXPECT_EQ(messages_[0].lParam, -3);
    // The message handler ran on this thread, not on the server's, because a dispatcher is set.
    EXPECT_EQ(threads_[0], std::this_thread::get_id());
}

TEST_F(WindowFixture, FoundByTitleOnlyInTheSameHome) {
    EXPECT_TRUE(FindWindow("Korvan3_MainF"));
    // Lookup is by exact title: a similar title or an unserved one is not found.
    EXPECT_FALSE(FindWindow("Korvan3_MiniF"));
    EXPECT_FALSE(BringWindowToFront("Korvan Player"));
    EXPECT_EQ(runHelper({"--home", home_.path().string(), "find", "Korvan3_MainF"}), 0);
    TempDir otherHome;
    // The helper exits 0 when it finds the window and 1 when it does not. Under another home the
    // same title is not visible, so sending there fails too.
    EXPECT_EQ(runHelper({"--home", otherHome.path().string(), "find", "Korvan3_MainF"}), 1);
    EXPECT_NE(runHelper({"--home", otherHome.path().string(), "send", "Korvan3_MainF"}), 0);
}

TEST_F(WindowFixture, ATakenTitleIsNotServedTwice) {
    // The title is already served in this home, so the second server does not listen and the first
    // one stays findable.
    WindowServer second("Korvan3_MainF", {});
    EXPECT_FALSE(second.listening());
    EXPECT_TRUE(FindWindow("Korvan3_MainF"));
}

TEST_F(WindowFixture, LargeCopyDataArrivesWhole) {
    // The repeating a–z pattern makes a lost, repeated or reordered chunk change the string, so
    // the whole 512 KiB must come through in order.
    std::string big(512 * 1024, 'x');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    ASSERT_TRUE(CopyDataToWindow("Korvan3_MainF", 7, big.data(), big.size()));
    ASSERT_TRUE(loop_.pumpUntil([&] { return copies_.size() == 1; }, kWaitMs));
    EXPECT_EQ(copies_[0].second, big);
    std::string tooBig(detail::kMaxRecordPayload, 'y');
    // The sender refuses data of exactly kMaxRecordPayload bytes.
    EXPECT_FALSE(CopyDataToWindow("Korvan3_MainF", 7, tooBig.data(), tooBig.size()));
}

TEST_F(WindowFixture, MalformedRecordsAreDroppedAndTheWindowGoesOn) {
    struct Bad {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    // A record header is one type byte followed by a 4-byte little-endian payload length, 5 bytes
    // in all.
    auto header = [](std::uint8_t type, std::uint32_t len) {
        std::vector<std::uint8_t> h(5);
        h[0] = type;
        k3::storeLE<std::uint32_t>(h.data() + 1, len);
        return h;
    };
    // In order: an unknown type; a length just over the limit; a message with only 3 payload
    // bytes; copy data with 2 bytes, too short to hold dwData; and a record that announces 100
    // bytes but carries 15 before the peer closes.
    std::vector<Bad> bad = {
        {"unknown type", header(99, 0)},
        {"oversized length", header(detail::kRecCopyData, detail::kMaxRecordPayload + 1)},
        {"short message", [&] { auto h = header(detail::kRecMessage, 3); h.resize(8); return h; }()},
        {"copy data without dwData", [&] { auto h = header(detail::kRecCopyData, 2); h.resize(7); return h; }()},
        {"truncated record", [&] { auto h = header(detail::kRecCopyData, 100); h.resize(20); return h; }()},
    };
    // Each bad record goes over its own connection, which is closed at once, so one bad record
    // cannot hide another.
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        int fd = rawConnect();
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, b.bytes.data(), b.bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(b.bytes.size()));
        ::close(fd);
    }
    // A valid message posted afterwards must still arrive, which shows the server kept serving.
    ASSERT_TRUE(PostMessageToWindow("Korvan3_MainF", WM_USER + 1, 1, 2));
    ASSERT_TRUE(loop_.pumpUntil([&] { return messages_.size() == 1; }, kWaitMs));
    // Pumping 50 ms more gives any late effect of the bad records time to show. None may reach a
    // handler.
    loop_.pumpUntil([] { return false; }, 50);
    EXPECT_EQ(messages_.size(), 1u);
    EXPECT_EQ(fronts_, 0);
    EXPECT_TRUE(copies_.empty());
}

TEST_F(WindowFixture, PeersOfAnotherUserAreRefused) {
    // Only root can switch the child to another uid, so the test is skipped otherwise.
    if (getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    std::string name = detail::localSocketAddress("window", "Korvan3_MainF");
    // A bring-to-front record is the 5-byte header alone: the type byte and a zero length.
    std::vector<std::uint8_t> rec(5);
    rec[0] = detail::kRecBringToFront;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exit code 2 means setuid failed and 3 means connect failed. Both fail the assertion
        // below.
        if (::setuid(65534) != 0) _exit(2);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, name.data(), name.size());
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), offsetof(sockaddr_un, sun_path) + name.size()) != 0)
            _exit(3);
        ::send(fd, rec.data(), rec.size(), MSG_NOSIGNAL);
        _exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // Waiting for this process's own message, plus 50 ms of pumping, gives the other user's
    // earlier record time to be handled. It must still not bring the window to front.
    ASSERT_TRUE(PostMessageToWindow("Korvan3_MainF", WM_USER, 0, 0));
    ASSERT_TRUE(loop_.pumpUntil([&] { return messages_.size() == 1; }, kWaitMs));
    loop_.pumpUntil([] { return false; }, 50);
    EXPECT_EQ(fronts_, 0);
}

TEST(WindowServer, HandlersRunOnTheServerThreadWithoutDispatcher) {
    TempHome home;
    // Without a dispatcher the handler runs on the server's own thread. That is why the counter is
    // atomic and the test sleeps instead of pumping.
    setDispatcher(nullptr);
    std::atomic<int> fronts{0};
    WindowServer::Handlers h;
    h.bringToFront = [&] { ++fronts; };
    WindowServer s("Korvan Player", std::move(h));
    ASSERT_TRUE(BringWindowToFront("Korvan Player"));
    for (int i = 0; i < kWaitMs / 10 && fronts == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(fronts, 1);
}

TEST(WindowServer, VeryLongTitlesStillWork) {
    TempHome home;
    // A 300-character title is longer than sun_path can hold. A different title of the same length
    // must not be taken for it.
    std::string title(300, 't');
    WindowServer s(title, {});
    ASSERT_TRUE(s.listening());
    EXPECT_TRUE(FindWindow(title));
    EXPECT_FALSE(FindWindow(std::string(300, 'u')));
}

} // namespace

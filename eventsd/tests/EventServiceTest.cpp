// The event-log service as a program: the logger's events stored in SQLite
// and listed back by day; the service killed and started again while events
// keep coming; random bytes and long lines from a raw client; the orderly
// end on message 1027 and SIGTERM; one instance per station home, and a
// second station's service on a taken port ending quietly.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "common/DateTime.h"
#include "eventsd/EventStore.h"
#include "eventsd/testing/EventServiceProcess.h"
#include "korvan3/events/EventWire.h"
#include "korvan3/events/TCPEventLogger.h"
#include "korvan3/events/testing/LoggerTesting.h"
#include "platform/LocalWindows.h"
#include "platform/ProgramFolder.h"
#include "testsupport/TempDir.h"

namespace k3 {
namespace {

namespace fs = std::filesystem;
using k3::testing::EventServiceProcess;

// Bytes that join the fields of the hand-built Event lines below and that appear inside one test
// caption.
const std::string kCur = "\xC2\xA4";

using k3::testing::waitForEvents;

TTCPEventLogger::Options quick() { return k3::testing::quickLoggerOptions(); }

// A plain client socket for bytes the logger would never send.
class RawClient {
public:
    // IPv4 loopback only; a failed connect shows in connected(), and later sends then stop at the
    // first error.
    explicit RawClient(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~RawClient() { ::close(fd_); }
    bool connected() const { return connected_; }
    void send(const std::string& bytes) {
        std::size_t off = 0;
        while (off < bytes.size()) {
            // MSG_NOSIGNAL keeps a closed service from raising SIGPIPE in the test; send stops at
            // the first error or zero-byte send.
            const ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
            if (n <= 0) return;
            off += static_cast<std::size_t>(n);
        }
    }
    std::string readUntil(const std::string& end, int timeoutMs = 5000) {
        std::string out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // Stops when the data ends with end, or on the deadline, end-of-file or an error, and
        // returns whatever arrived.
        while (out.size() < end.size() || out.compare(out.size() - end.size(), end.size(), end) != 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            char buf[4096];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

class EventServiceTest : public ::testing::Test {
protected:
    // Points this process's programFolder at the temporary home, the folder the service gets with
    // --home.
    void SetUp() override { platform::setProgramFolder(home.path()); }
    std::string serviceLog() {
        std::ifstream in(home / "EventsService.txt");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    k3::testing::TempDir home{"k3evsd"};
};

TEST_F(EventServiceTest, EventsFromTheLoggerAreStampedStoredAndListedByDay) {
    EventServiceProcess service(home.path());
    ASSERT_TRUE(service.start()) << service.error();
    TTCPEventLogger logger("127.0.0.1", service.port(), quick());
    // before and after bracket the service's stamps; 1.0 / 86400 is one second in day units, the
    // allowed slack.
    const TDateTime before = now();
    logger.AddSystemEvent(0);
    logger.AddEvent(2, "DS40xx Камера 1", "Record type = 1");
    // The caption holds the kCur bytes, which the logger sends inside a field.
    logger.AddEvent(16, "SYSTEM", "/srv/a" + kCur + "b");   // the service sees an extra field
    logger.AddEvent(3, "DS40xx Камера 1", "");
    ASSERT_TRUE(logger.Flush(5000));
    const auto list = waitForEvents("127.0.0.1", service.port(), 4);
    const TDateTime after = now();
    ASSERT_EQ(list.size(), 4u);
    const std::vector<std::tuple<int, std::string, std::string>> expected = {
        {0, "SYSTEM", ""},
        {2, "DS40xx Камера 1", "Record type = 1"},
        {16, "SYSTEM", "/srv/a\xC2\xA6" "b"},   // never a fifth field in an answer
        {3, "DS40xx Камера 1", ""}};
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(std::tie(list[i].EventType, list[i].Sender, list[i].Caption),
                  std::tie(std::get<0>(expected[i]), std::get<1>(expected[i]), std::get<2>(expected[i])))
            << i;
        EXPECT_GE(list[i].Date, before - 1.0 / 86400);
        EXPECT_LE(list[i].Date, after + 1.0 / 86400);
    }
    std::vector<TEvent> yesterday;
    // now() - 1 is the same time one day earlier; that day's list must be empty.
    EXPECT_TRUE(logger.GetEventList(yesterday, now() - 1));
    EXPECT_TRUE(yesterday.empty());
    EXPECT_EQ(service.stop(), 0);
    // The database holds the caption as it was sent.
    eventsd::TEventStore store(home / "Events/events.db");
    // The range from the day of before to the day after after covers the test even if it crosses
    // midnight.
    const auto rows = store.list(dateOf(before), dateOf(after) + 1);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[2].caption, "/srv/a" + kCur + "b");
}

TEST_F(EventServiceTest, ServiceKilledAndRestartedWhileEventsKeepComing) {
    EventServiceProcess service(home.path());
    ASSERT_TRUE(service.start()) << service.error();
    TTCPEventLogger logger("127.0.0.1", service.port(), quick());
    // The raiser reads the phase for each event, so captions show whether they were raised before,
    // during or after the outage.
    std::atomic<int> phase{0};   // 0 before the kill, 1 while down, 2 after the restart
    std::atomic<bool> stop{false};
    std::atomic<int> refused{0};
    // Written only by the raiser thread and read only after join().
    std::vector<std::string> raisedAfterRestart;
    std::thread raiser([&] {
        for (int i = 0; !stop; ++i) {
            const int p = phase.load();
            const std::string caption = "p" + std::to_string(p) + " n" + std::to_string(i);
            // A non-zero result means the logger refused the event; none are expected, even while
            // the service is down.
            if (logger.AddEvent(10, "Srv Cam", caption) != 0) ++refused;
            if (p == 2) raisedAfterRestart.push_back(caption);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // About 100 ms up, then killed, about 300 ms down, restarted on the same port, then about 200
    // ms more.
    service.kill();
    phase = 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(service.start()) << service.error();
    phase = 2;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = true;
    raiser.join();
    EXPECT_EQ(refused.load(), 0);
    ASSERT_TRUE(logger.Flush(5000));   // the sender thread is not stuck
    ASSERT_FALSE(raisedAfterRestart.empty());

    std::set<std::string> stored;
    auto allThere = [&] {
        return std::all_of(raisedAfterRestart.begin(), raisedAfterRestart.end(),
                           [&](const std::string& c) { return stored.count(c) != 0; });
    };
    // Events are stored asynchronously, so the list is fetched again up to 100 times, about 25 ms
    // apart.
    for (int i = 0; i < 100 && !allThere(); ++i) {
        stored.clear();
        for (const TEvent& e : waitForEvents(logger.IP(), service.port(), 1)) stored.insert(e.Caption);
        if (!allThere()) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    for (const std::string& c : raisedAfterRestart) EXPECT_TRUE(stored.count(c)) << c;
    // What was raised while the service was down waited in the queue.
    EXPECT_TRUE(std::any_of(stored.begin(), stored.end(), [](const std::string& c) { return c.rfind("p1 ", 0) == 0; }));
    EXPECT_EQ(logger.droppedCount(), 0u);
}

TEST_F(EventServiceTest, RandomBytesAndLongLinesStoreNothingAndNeverStopTheService) {
    EventServiceProcess service(home.path());
    ASSERT_TRUE(service.start()) << service.error();
    // The fixed seed makes the junk the same on every run.
    std::mt19937 rng(7);
    const std::string alphabet = "Event" + kCur + "Enumerate0123456789\r\n";
    std::vector<std::string> valid;
    {
        RawClient client(service.port());
        ASSERT_TRUE(client.connected());
        for (int round = 0; round < 300; ++round) {
            std::string junk(rng() % 300, '\0');
            // About half the bytes come from alphabet so the junk resembles protocol words; the
            // rest are arbitrary bytes.
            for (char& c : junk) c = (rng() % 2) ? alphabet[rng() % alphabet.size()] : static_cast<char>(rng() & 0xFF);
            // Junk ends at a line end so that the valid line after it stands alone.
            client.send(junk + "\n");
            // Rounds 0, 30, ..., 270 add 10 valid lines in all, each on its own after the junk's
            // line end.
            if (round % 30 == 0) {
                valid.push_back("valid " + std::to_string(round));
                client.send(events::formatEventLine(11, "Srv Cam", valid.back()) + "\r\n");
            }
        }
        // A 100000-byte field makes the line too long for the line reader; the service refuses and
        // logs it without storing it.
        client.send("Event" + kCur + "2" + kCur + std::string(100000, 'L') + kCur + "c" + kCur + "\n");
        // No line end follows, so the close of the connection cuts it off and nothing is stored.
        client.send("Event" + kCur + "2" + kCur + "S" + kCur + "c" + kCur);   // cut off by the close
    }
    // Junk can form a valid Event line only by chance; the fixed seed makes sure it does not.
    const auto list = waitForEvents("127.0.0.1", service.port(), valid.size());
    std::vector<std::string> captions;
    for (const TEvent& e : list) captions.push_back(e.Caption);
    EXPECT_EQ(captions, valid);
    EXPECT_TRUE(service.running());
    EXPECT_EQ(service.stop(), 0);
    EXPECT_NE(serviceLog().find("a line longer than"), std::string::npos);
    // The row count equals valid.size(): nothing from the junk, the long line or the cut-off line
    // reached the database.
    EXPECT_EQ(eventsd::TEventStore(home / "Events/events.db").count(), static_cast<std::int64_t>(valid.size()));
}

TEST_F(EventServiceTest, EndsInOrderOnMessage1027AndKeepsWhatWasSent) {
    // Lang ENG is passed on after --home and --port.
    EventServiceProcess service(home.path(), {"Lang", "ENG"});
    ASSERT_TRUE(service.start()) << service.error();
    RawClient client(service.port());
    // Sent before the end message; the orderly end still reads and stores it.
    client.send(events::formatEventLine(1, "SYSTEM", "") + "\r\n");
    ASSERT_TRUE(platform::FindWindow("FRM_EV_SERVER"));
    // wParam 1 selects "ENG" in langName.
    EXPECT_TRUE(platform::PostMessageToWindow("FRM_EV_SERVER", platform::WM_USER + 4, 1, 0));   // language
    EXPECT_TRUE(platform::PostMessageToWindow("FRM_EV_SERVER", platform::WM_USER + 3, 0, 0));
    // Exit code 0, the window gone and one stored row show the orderly end.
    EXPECT_EQ(service.waitExit(5000), 0);
    EXPECT_FALSE(platform::FindWindow("FRM_EV_SERVER"));
    EXPECT_EQ(eventsd::TEventStore(home / "Events/events.db").count(), 1);
    const std::string log = serviceLog();
    EXPECT_NE(log.find("language ENG"), std::string::npos);
    EXPECT_NE(log.find("1 events stored"), std::string::npos);
}

TEST_F(EventServiceTest, OneServicePerHomeAndATakenPortEndQuietly) {
    EventServiceProcess service(home.path());
    ASSERT_TRUE(service.start()) << service.error();
    // The same home again.
    EXPECT_EQ(EventServiceProcess::runOnce({"--home", home.path().string(), "--port", "0"}, 10000), 0);
    EXPECT_NE(serviceLog().find("another one runs for this station home"), std::string::npos);
    // Another home on the port the first one holds.
    k3::testing::TempDir other("k3evsd2");
    // A different home but the taken port: listen fails and it ends with 0; the test expects the
    // port number in its log.
    EXPECT_EQ(EventServiceProcess::runOnce({"--home", other.path().string(), "--port", std::to_string(service.port())}, 10000), 0);
    std::ifstream in(other / "EventsService.txt");
    const std::string log((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(log.find("port " + std::to_string(service.port())), std::string::npos) << log;
    EXPECT_TRUE(service.running());
    EXPECT_EQ(service.stop(), 0);   // SIGTERM: in order
}

TEST_F(EventServiceTest, AnswersOnIpv6LoopbackToo) {
    EventServiceProcess service(home.path());
    ASSERT_TRUE(service.start()) << service.error();
    // Connects over IPv6; the default listen list includes ::1.
    TTCPEventLogger logger("::1", service.port(), quick());
    logger.AddSystemEvent(0);
    ASSERT_TRUE(logger.Flush(5000));
    EXPECT_EQ(waitForEvents(logger.IP(), service.port(), 1).size(), 1u);
}

} // namespace
} // namespace k3

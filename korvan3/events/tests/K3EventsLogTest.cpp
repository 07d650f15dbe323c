// The main program's event log: the filter file, the event check, switching
// logging on and off while other threads report, the storage library's
// callback, the names of the types, and the local service started for
// "localhost" (and not for "127.0.0.1") and told to end at exit.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "common/AtomicFile.h"
#include "eventsd/testing/EventServiceProcess.h"
#include "korvan3/events/EventNames.h"
#include "korvan3/events/EventWire.h"
#include "korvan3/events/K3EventsLog.h"
#include "korvan3/events/TCPEventLogger.h"
#include "platform/Process.h"
#include "platform/ProgramFolder.h"
#include "korvan3/events/testing/LoggerTesting.h"
#include "korvan3/events/testing/RawPeer.h"
#include "testsupport/TempDir.h"

namespace k3 {
namespace {

namespace fs = std::filesystem;
using testing::RawPeer;

class K3EventsLogTest : public ::testing::Test {
protected:
    // Points the program folder at a fresh temporary directory, so the filter file, the language
    // file and the service's database all land there.
    void SetUp() override { platform::setProgramFolder(home.path()); }
    // eventsLog() is one shared object, so every test ends it and removes the port variable,
    // leaving no logger and no port for the next test.
    void TearDown() override {
        eventsLog().Exit();
        ::unsetenv(events::kPortVariable);
    }
    void usePort(int port) { ::setenv(events::kPortVariable, std::to_string(port).c_str(), 1); }
    void writeFilter(const std::string& bytes) {
        ASSERT_TRUE(writeFileAtomically(home / "Settings/EventsValues.set", bytes));
    }
    std::string line(int type, const std::string& sender, const std::string& caption) {
        return events::formatEventLine(type, sender, caption) + "\r\n";
    }
    k3::testing::TempDir home{"k3events"};
};

// The file holds one byte per type 0 to 16: types 0, 2 and 16 set give 1, 0, 1, thirteen zeros and
// 1.
TEST_F(K3EventsLogTest, FilterFileIsSeventeenBytesOrEverythingIsOff) {
    const fs::path file = home / "Settings/EventsValues.set";
    events::EventFilter f{};
    f[0] = f[2] = f[16] = true;
    ASSERT_TRUE(events::saveEventFilter(file, f));
    const auto bytes = readWholeFile(file);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()),
              std::string("\x01\x00\x01", 3) + std::string(13, '\0') + "\x01");
    EXPECT_EQ(events::loadEventFilter(file), f);
    // Any other size (0, 16 or 18 bytes) loads as all types off, and so does a missing file.
    for (std::size_t size : {0u, 16u, 18u}) {
        writeFilter(std::string(size, '\x01'));
        EXPECT_EQ(events::loadEventFilter(file), events::EventFilter{}) << size;
    }
    fs::remove(file);
    EXPECT_EQ(events::loadEventFilter(file), events::EventFilter{});
}

TEST_F(K3EventsLogTest, EventCheckAndWhatReachesTheWire) {
    RawPeer peer;
    usePort(peer.port());
    // Every type on except 2, so one type is refused by the filter alone.
    std::string filter(17, '\x01');
    filter[2] = 0;
    writeFilter(filter);
    EXPECT_FALSE(IsEventEnabled(0));   // no logger yet
    eventsLog().Start(true, "127.0.0.1", "ENG");
    EXPECT_FALSE(eventsLog().ServicePid());   // only "localhost" starts the local service
    struct Case {
        int type;
        bool enabled;
    } cases[] = {{0, true}, {1, true}, {2, false}, {16, true}, {17, false}, {-1, false}, {255, false}};
    for (const auto& c : cases) EXPECT_EQ(IsEventEnabled(c.type), c.enabled) << c.type;

    EXPECT_EQ(AddEvent(2, "Srv Cam", "Record type = 1"), -1);   // filter byte 2 cleared
    EXPECT_EQ(AddEvent(17, "SYSTEM", ""), -1);
    EXPECT_EQ(AddSystemEvent(events::evProgramStarted), 0);
    EXPECT_EQ(AddIpCameraEvent("Custom RTSP Device", ""), 0);
    // The storage callback runs on another thread with a null first argument and still reaches the
    // wire as type 16 from SYSTEM.
    std::thread([] { TK3EventsLog::StorageEvent(nullptr, 1, 16, "/srv/archive/C/_RecordVideo_/01.06.2024"); }).join();
    ASSERT_TRUE(peer.accept());
    // The program start goes out as type 0 from SYSTEM with an empty caption, the IP camera report
    // as type 12 from USER with a blank after the camera name.
    const std::string expected = line(0, "SYSTEM", "") + line(12, "USER", "Custom RTSP Device ") +
                                 line(16, "SYSTEM", "/srv/archive/C/_RecordVideo_/01.06.2024");
    // One byte more than expected, within 500 ms, shows that the refused types 2 and 17 were not
    // sent.
    EXPECT_EQ(peer.read(expected.size() + 1, 500), expected);

    // Logging off in the settings: nothing passes the check, the filter is saved.
    eventsLog().SetFilterByte(2, true);
    eventsLog().Switch(false, "127.0.0.1");
    EXPECT_FALSE(IsEventEnabled(0));
    EXPECT_EQ(AddSystemEvent(0), -1);
    EXPECT_EQ(events::loadEventFilter(home / "Settings/EventsValues.set"), events::EventFilter{[] {
                  events::EventFilter all;
                  all.fill(true);
                  return all;
              }()});
    // And on again with the typed address.
    eventsLog().Switch(true, " 127.0.0.1 ");
    // Byte 2 passes again after switching on, and the address with blanks around it still starts
    // no local service.
    EXPECT_TRUE(IsEventEnabled(2));
    EXPECT_FALSE(eventsLog().ServicePid());
    eventsLog().Exit();   // while the peer still takes the connection
}

TEST_F(K3EventsLogTest, SwitchingOffWhileOtherThreadsReportIsSafe) {
    RawPeer peer;   // accepts into its backlog; never read
    usePort(peer.port());
    writeFilter(std::string(17, '\x01'));
    eventsLog().Start(true, "127.0.0.1", "ENG");
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> reported{0};
    std::vector<std::thread> threads;
    // Four threads check and add type 10 in a loop while the main thread switches logging 20
    // times, ending on with i = 19; the test needs only that all of this finishes and that the
    // threads ran.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            while (!stop) {
                if (IsEventEnabled(10)) AddEvent(10, "Srv Cam" + std::to_string(t), "");
                ++reported;
            }
        });
    for (int i = 0; i < 20; ++i) {
        eventsLog().Switch(i % 2 != 0, "127.0.0.1");
        std::this_thread::yield();
    }
    stop = true;
    for (auto& t : threads) t.join();
    EXPECT_GT(reported.load(), 0u);
}

TEST_F(K3EventsLogTest, TypeNamesFromTheLanguageFileOrTheFallback) {
    k3::testing::TempDir noResources("k3res");
    const fs::path shipped = platform::resourceFolder();
    platform::setResourceFolder(noResources.path());
    // An empty resource folder makes every name fall back to "Event type = n".
    const auto names = events::eventTypeNames("ENG");
    ASSERT_EQ(names.size(), 17u);
    for (int i = 0; i < 17; ++i) EXPECT_EQ(names[i], "Event type = " + std::to_string(i));

    fs::create_directories(home / "Lang");
    // Only the section for the asked language counts: ENG's ET_2 is used, while ENG's missing ET_3
    // and UKR with no section both fall back.
    std::ofstream(home / "Lang/Events.lng") << "[Event_ENG]\nET_2=Recording started\n[Event_RUS]\nET_2=X\n";
    EXPECT_EQ(events::eventTypeName(2, "ENG"), "Recording started");
    EXPECT_EQ(events::eventTypeName(3, "ENG"), "Event type = 3");
    EXPECT_EQ(events::eventTypeName(2, "UKR"), "Event type = 2");
    platform::setResourceFolder(shipped);
}

TEST_F(K3EventsLogTest, LocalhostStartsTheServiceAndExitEndsIt) {
    usePort(k3::testing::freeLoopbackPort());
    writeFilter(std::string(17, '\x01'));
    // "localhost" is the address that starts the local service, so a process id must follow.
    eventsLog().Start(true, "localhost", "ENG");
    const auto pid = eventsLog().ServicePid();
    ASSERT_TRUE(pid);
    AddSystemEvent(events::evProgramStarted);   // queued until the service listens
    // Polls up to 200 times, 25 ms apart, until the one event is listed.
    auto list = testing::waitForEvents("localhost", events::servicePort(), 1);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].EventType, 0);
    EXPECT_EQ(list[0].Sender, "SYSTEM");

    eventsLog().Exit();   // event 1, then message 1027 to the service's window
    EXPECT_EQ(platform::waitProcess(*pid, 10000), 0);
    list.clear();
    // A new logger's GetEventList fails once the service has ended, and the database file stays in
    // the program folder.
    EXPECT_FALSE(TTCPEventLogger("localhost", events::servicePort()).GetEventList(list, now()));   // gone
    EXPECT_TRUE(fs::exists(home / "Events/events.db"));
}

TEST_F(K3EventsLogTest, TheViewerStartsWithTheSettingsCommandLine) {
    const auto pid = OpenEventViewer("127.0.0.1", "ENG");
    ASSERT_TRUE(pid);
    const std::string viewer = (platform::binaryFolder() / "k3eventview").string();
    std::string cmdline;
    // The process may show another command line until the viewer runs, so /proc/<pid>/cmdline is
    // read up to 200 times, 10 ms apart, until it starts with the viewer's path.
    for (int i = 0; i < 200 && cmdline.rfind(viewer, 0) != 0; ++i) {   // until the program runs
        std::ifstream in("/proc/" + std::to_string(*pid) + "/cmdline");
        cmdline.assign(std::istreambuf_iterator<char>(in), {});
        if (cmdline.rfind(viewer, 0) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    using namespace std::string_literals;
    // Arguments are separated by NUL bytes: the path, IP, the address and LangENG, with the
    // language code joined to its key.
    EXPECT_EQ(cmdline, viewer + "\0"s + "IP\0"s + "127.0.0.1\0"s + "LangENG\0"s);
    EXPECT_TRUE(platform::processRunning(*pid));
    platform::terminateProcess(*pid, 0);
    EXPECT_TRUE(platform::waitProcess(*pid, 5000));
}

} // namespace
} // namespace k3

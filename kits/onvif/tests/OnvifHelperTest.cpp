// The ONVIF helper's result record (exact bytes, blocks cut short or
// oversized, random blocks) and the helper program: one WS-Discovery probe
// answered by a responder of the test on loopback, a whole search against
// the camera simulator (probe, device information, profiles, stream
// addresses, asked with the account the camera accepts) delivered to a
// window of the test, canned devices, and clock setting that takes the
// passwords on standard input, reaches the camera with its account and never
// prints them.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "onvif/OnvifRecord.h"
#include "onvif/testing/OnvifSimProcess.h"
#include "platform/LocalWindows.h"
#include "platform/ProgramFolder.h"
#include "testsupport/TempDir.h"

namespace k3 {
namespace {

namespace fs = std::filesystem;

// The record is 328 bytes: a length byte at 0 and 23 address bytes, the port at 24 in
// little-endian order (8080 is 0x1F90, so 0x90 then 0x1F), then a length byte and text for user
// (28, 20 bytes), password (49, 20 bytes) and stream address (70, 255 bytes, ending at 326).
TEST(OnvifRecordTest, BytesOfARecord) {
    const TOnvifRecord r{"10.0.0.7", 8080, "admin", "pw", "rtsp://10.0.0.7/Main"};
    const auto b = r.toBytes();
    ASSERT_EQ(b.size(), 328u);
    EXPECT_EQ(b[0], 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[1]), 8), "10.0.0.7");
    EXPECT_EQ(b[24], 0x90);
    EXPECT_EQ(b[25], 0x1F);
    EXPECT_EQ(b[28], 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[29]), 5), "admin");
    EXPECT_EQ(b[49], 2);
    EXPECT_EQ(b[70], 20);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[71]), 20), "rtsp://10.0.0.7/Main");
    // The byte just after the 255-byte stream field stays zero, since the 20-character address
    // leaves the rest of its field untouched.
    EXPECT_EQ(b[326], 0);
    const TOnvifRecord back = TOnvifRecord::fromBytes(b.data());
    EXPECT_EQ(back.address, r.address);
    EXPECT_EQ(back.port, 8080);
    EXPECT_EQ(back.user, "admin");
    EXPECT_EQ(back.password, "pw");
    EXPECT_EQ(back.rtsp, r.rtsp);
}

// A block of three records is 984 bytes; a count larger than the block, a block one byte short or
// a block under one record must yield only the complete records.
TEST(OnvifRecordTest, TheReaderNeverReadsPastTheBlock) {
    const std::vector<TOnvifRecord> three = {{"a", 80, "", "", "rtsp://a/1"}, {"a", 80, "", "", "rtsp://a/2"},
                                             {"b", 80, "", "", "rtsp://b/1"}};
    const std::vector<std::uint8_t> block = onvifRecordBlock(three);
    struct Case { std::size_t size, count, expected; };
    // Cases: the exact block gives 3 records; count 1000 on it still gives 3; one byte short drops
    // the last record (2); count 2 stops at 2; 327 bytes is one byte under a record (0); an empty
    // block gives 0.
    for (const Case& c : {Case{block.size(), 3, 3}, Case{block.size(), 1000, 3}, Case{block.size() - 1, 3, 2},
                          Case{block.size(), 2, 2}, Case{327, 5, 0}, Case{0, 3, 0}}) {
        // An exact-size heap copy, so that a read past its end is caught by
        // the sanitizers and by the records' contents.
        std::vector<std::uint8_t> exact(block.begin(), block.begin() + static_cast<long>(c.size));
        EXPECT_EQ(readOnvifRecords(exact.data(), exact.size(), c.count).size(), c.expected)
            << c.size << " bytes, count " << c.count;
    }
    // A null block yields nothing, whatever size and count are claimed.
    EXPECT_TRUE(readOnvifRecords(nullptr, 1000, 3).empty());
    // Random blocks: length bytes above a field's capacity are clamped.
    std::mt19937 rng(7);
    for (int i = 0; i < 200; ++i) {
        // Blocks of 0 to 999 bytes, read with counts of 0 to 9, so both short blocks and counts
        // past the end are exercised.
        std::vector<std::uint8_t> noise(rng() % 1000);
        for (auto& x : noise) x = static_cast<std::uint8_t>(rng());
        for (const auto& r : readOnvifRecords(noise.data(), noise.size(), rng() % 10)) {
            // The decoded texts may be at most four times their field's capacity (23 and 255
            // bytes), so a length byte of up to 255 cannot make the reader take more than the
            // field holds.
            EXPECT_LE(r.address.size(), 23u * 4);
            EXPECT_LE(r.rtsp.size(), 255u * 4);
        }
    }
}

// Runs the helper with the environment given; returns its exit code, its
// standard output and its standard error.
struct HelperRun { int code = -1; std::string out, err; };
// Builds one shell command: each environment pair as a quoted VAR='value' prefix, the quoted
// helper path and quoted arguments, with output and errors sent to files in a fresh temporary
// folder.
HelperRun runHelper(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env,
              const std::string& input = {}) {
    const fs::path dir = k3::testing::makeTempDir("k3onvif");
    std::string cmd;
    for (const auto& [k, v] : env) cmd += k + "='" + v + "' ";
    cmd += std::string("'") + K3ONVIF_BIN + "'";
    for (const auto& a : args) cmd += " '" + a + "'";
    cmd += " >'" + (dir / "out").string() + "' 2>'" + (dir / "err").string() + "'";
    // Input such as passwords goes through a file on standard input rather than the command line;
    // without input the helper gets /dev/null, so it never waits for a terminal.
    if (!input.empty()) {
        std::ofstream(dir / "in") << input;
        cmd += " <'" + (dir / "in").string() + "'";
    } else {
        cmd += " </dev/null";
    }
    HelperRun r;
    const int status = std::system(cmd.c_str());
    // std::system returns a wait status; a helper ended by a signal is reported as -1, like a
    // command that did not run.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // A missing output file reads as an empty string.
    auto slurp = [](const fs::path& p) { std::stringstream ss; ss << std::ifstream(p).rdbuf(); return ss.str(); };
    r.out = slurp(dir / "out");
    r.err = slurp(dir / "err");
    return r;
}

// A window of the test that the helper reports to.
struct ResultWindow {
    std::mutex lock;
    std::condition_variable changed;
    bool got = false;
    std::uintptr_t count = 0;
    std::vector<std::uint8_t> data;
    // The process id keeps the title of each test process's window distinct, so tests running side
    // by side do not receive each other's results.
    std::string title = "K3OnvifTest-" + std::to_string(::getpid());
    // Declared last: it is built after the members its handler uses and destroyed before them, so
    // the handler never touches a destroyed member. The handler keeps the record count and the
    // bytes of the latest delivery.
    platform::WindowServer server{title, {.bringToFront = {}, .copyData = [this](std::uintptr_t n, const std::vector<std::uint8_t>& d) {
                                                               std::lock_guard g(lock);
                                                               got = true;
                                                               count = n;
                                                               data = d;
                                                               changed.notify_all();
                                                           },
                                          .message = {}}};
    // Waits up to 10 s for a delivery; false when none came, which the tests assert on.
    bool wait() {
        std::unique_lock g(lock);
        return changed.wait_for(g, std::chrono::seconds(10), [this] { return got; });
    }
};

class OnvifHelperTest : public ::testing::Test {
protected:
    // Each test gets a fresh program folder.
    void SetUp() override { platform::setProgramFolder(k3::testing::makeTempDir("k3home")); }
};

TEST_F(OnvifHelperTest, CannedDevicesReachTheCallingWindow) {
    ResultWindow window;
    ASSERT_TRUE(window.server.listening());
    const fs::path canned = k3::testing::makeTempDir("canned") / "devices.txt";
    // Four lines: the "bad line" is skipped, so three records arrive; the fourth line's user and
    // password fields are a single space.
    std::ofstream(canned) << "127.0.0.1\t8080\tadmin\tpw\trtsp://127.0.0.1:554/Main\n"
                             "127.0.0.1\t8080\tadmin\tpw\trtsp://127.0.0.1:554/Sub\n"
                             "bad line\n"
                             "127.0.0.2\t80\t \t \trtsp://127.0.0.2/live\n";
    const HelperRun r = runHelper({"Lang", "English", "Back_Color", "0", "Font_Color", "16777215", "Parent", "x",
                             "call_back_wnd", window.title},
                            {{"K3ONVIF_CANNED", canned.string()}});
    EXPECT_EQ(r.code, 0) << r.err;
    ASSERT_TRUE(window.wait());
    // The count delivered with the data is the number of records, and the data holds exactly that
    // many records.
    EXPECT_EQ(window.count, 3u);
    ASSERT_EQ(window.data.size(), 3 * TOnvifRecord::kSize);
    const auto records = readOnvifRecords(window.data.data(), window.data.size(), window.count);
    EXPECT_EQ(records[1].rtsp, "rtsp://127.0.0.1:554/Sub");
    // The single-space user of the fourth line is read back as empty.
    EXPECT_EQ(records[2].user, "");
    EXPECT_EQ(records[0].port, 8080);
}

TEST_F(OnvifHelperTest, OneProbeAnsweredByAResponderOnLoopback) {
    // A UDP socket on loopback stands in for a camera answering WS-Discovery.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port zero in the address lets the system pick a free port; getsockname then reads which one
    // was chosen.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const int port = ntohs(addr.sin_port);
    std::string probe;
    std::thread responder([&] {
        pollfd p{fd, POLLIN, 0};
        // Waits up to 10 s for the helper's probe; on timeout the thread ends and the probe checks
        // below fail.
        if (::poll(&p, 1, 10000) <= 0) return;
        char buf[8192];
        sockaddr_in from{};
        socklen_t fl = sizeof from;
        const ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
        if (n <= 0) return;
        // Written by the responder thread and read only after join, which orders the two.
        probe.assign(buf, static_cast<std::size_t>(n));
        const std::string match =
            "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
            "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\"><s:Body><d:ProbeMatches><d:ProbeMatch>"
            "<d:XAddrs>http://127.0.0.1:18080/onvif/device_service</d:XAddrs></d:ProbeMatch></d:ProbeMatches>"
            "</s:Body></s:Envelope>";
        // The same answer is sent twice and the helper must print it once.
        for (int i = 0; i < 2; ++i)   // a repeated answer is reported once
            ::sendto(fd, match.data(), match.size(), 0, reinterpret_cast<sockaddr*>(&from), fl);
    });
    ResultWindow window;
    // DISCOVER_ONLY stops the helper after discovery, so the window still gets a delivery but with
    // zero records.
    const HelperRun r = runHelper({"call_back_wnd", window.title},
                            {{"K3ONVIF_PROBE_TARGET", "127.0.0.1:" + std::to_string(port)},
                             {"K3ONVIF_WAIT_MS", "1500"}, {"K3ONVIF_DISCOVER_ONLY", "1"}});
    responder.join();
    ::close(fd);
    // The probe must carry the WS-Discovery Probe action and ask for the device type.
    EXPECT_NE(probe.find("ws/2005/04/discovery/Probe"), std::string::npos) << probe;
    EXPECT_NE(probe.find("dp0:Device"), std::string::npos) << probe;
    EXPECT_EQ(r.out, "FOUND http://127.0.0.1:18080/onvif/device_service\n");
    EXPECT_EQ(r.code, 0) << r.err;
    ASSERT_TRUE(window.wait());
    EXPECT_EQ(window.count, 0u);
}

// The simulator's password, checked below never to appear in the helper's output or errors.
constexpr const char* kCamPassword = "Cam9_onvifPw";

// The camera simulator with two profiles (the second address needs escaping
// in XML) and an account.
testing::OnvifSimProcess camera() {
    return testing::OnvifSimProcess(K3ONVIFSIM_BIN, "admin", kCamPassword,
                                    {"rtsp://127.0.0.1:8554/Main", "rtsp://127.0.0.1:8554/Sub?a=1&b=2"});
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The simulator answers probes on its own port, given to the helper as the probe target.
TEST_F(OnvifHelperTest, SearchFindsTheCameraAndItsStreamAddresses) {
    auto cam = camera();
    ASSERT_TRUE(cam.start());
    const std::string port = std::to_string(cam.port());
    const std::vector<std::pair<std::string, std::string>> env = {{"K3ONVIF_PROBE_TARGET", cam.probeTarget()},
                                                                  {"K3ONVIF_WAIT_MS", "1000"}};
    {
        // A wrong account first: the camera refuses it, the second is used.
        ResultWindow window;
        // Accounts come on standard input as "user TAB password" lines; the wrong one is listed
        // first so the refusal and the retry both show in the simulator's log.
        const HelperRun r = runHelper({"Lang", "English", "call_back_wnd", window.title, "Accounts", "stdin"}, env,
                                      std::string("admin\twrong\nadmin\t") + kCamPassword + "\n");
        EXPECT_EQ(r.code, 0) << r.err;
        ASSERT_TRUE(window.wait());
        // One record per profile, in the simulator's profile order.
        ASSERT_EQ(window.count, 2u);
        const auto records = readOnvifRecords(window.data.data(), window.data.size(), window.count);
        ASSERT_EQ(records.size(), 2u);
        for (const auto& rec : records) {
            EXPECT_EQ(rec.address, "127.0.0.1");
            EXPECT_EQ(rec.port, cam.port());
            EXPECT_EQ(rec.user, "admin");
            EXPECT_EQ(rec.password, kCamPassword);
        }
        EXPECT_EQ(records[0].rtsp, "rtsp://127.0.0.1:8554/Main");
        EXPECT_EQ(records[1].rtsp, "rtsp://127.0.0.1:8554/Sub?a=1&b=2");
        EXPECT_NE(r.out.find("DEVICE 127.0.0.1 "), std::string::npos) << r.out;
        // The device information names the simulator with its port, which the helper must print.
        EXPECT_NE(r.out.find("K3SIM-" + port), std::string::npos) << "the device information: " << r.out;
        // lines() returns only what the simulator printed since the last call, so this block sees
        // this run's requests alone.
        const auto seen = cam.lines();
        EXPECT_TRUE(contains(seen, "PROBE"));
        EXPECT_TRUE(contains(seen, "SOAP GetCapabilities admin refused"));
        for (const char* q : {"GetCapabilities", "GetDeviceInformation", "GetProfiles", "GetStreamUri"})
            EXPECT_TRUE(contains(seen, std::string("SOAP ") + q + " admin ok")) << q;
        EXPECT_EQ(r.out.find(kCamPassword), std::string::npos);
        EXPECT_EQ(r.err.find(kCamPassword), std::string::npos);
    }
    {
        // No account: the camera refuses, nothing is reported.
        ResultWindow window;
        // Without Accounts no account is tried; the simulator logs "-" as the user and the window
        // still gets a delivery, with no records.
        const HelperRun r = runHelper({"call_back_wnd", window.title}, env);
        EXPECT_EQ(r.code, 0) << r.err;
        ASSERT_TRUE(window.wait());
        EXPECT_EQ(window.count, 0u);
        EXPECT_TRUE(contains(cam.lines(), "SOAP GetCapabilities - refused"));
    }
}

TEST_F(OnvifHelperTest, ClockSettingReachesTheCameraWithItsAccount) {
    auto cam = camera();
    ASSERT_TRUE(cam.start());
    const std::string port = std::to_string(cam.port());
    // The device comes on standard input as "address TAB port TAB user TAB password".
    HelperRun r = runHelper({"command", "set_time"}, {}, "127.0.0.1\t" + port + "\tadmin\t" + kCamPassword + "\n");
    EXPECT_EQ(r.code, 0) << r.err;
    auto seen = cam.lines();
    const auto set = std::find_if(seen.begin(), seen.end(), [](const std::string& l) { return l.rfind("SETTIME ", 0) == 0; });
    ASSERT_NE(set, seen.end()) << "the clock was not set";
    // The SETTIME line must name the account that set it.
    EXPECT_EQ(set->rfind("SETTIME admin ", 0), 0u) << *set;
    // The date sent is today's (UTC), give or take the turn of a day.
    const std::time_t now = std::time(nullptr);
    // 16 bytes hold the 10-character date and its terminating NUL.
    char today[16], yesterday[16];
    std::tm t{};
    gmtime_r(&now, &t);
    std::strftime(today, sizeof today, "%Y-%m-%d", &t);
    // The date one minute earlier covers a helper that sent its date just before midnight UTC
    // while the test reads the clock just after.
    const std::time_t before = now - 60;
    gmtime_r(&before, &t);
    std::strftime(yesterday, sizeof yesterday, "%Y-%m-%d", &t);
    EXPECT_TRUE(set->find(today) != std::string::npos || set->find(yesterday) != std::string::npos) << *set;

    // A wrong password: refused by the camera, reported without the password.
    r = runHelper({"command", "set_time"}, {}, "127.0.0.1\t" + port + "\tadmin\tNotThePw77\n");
    // A refused device makes the helper exit with 1.
    EXPECT_EQ(r.code, 1);
    seen = cam.lines();
    EXPECT_TRUE(contains(seen, "SOAP SetSystemDateAndTime admin refused"));
    // Only lines since the first run are read, so any SETTIME here would come from the refused
    // run.
    EXPECT_FALSE(std::any_of(seen.begin(), seen.end(), [](const std::string& l) { return l.rfind("SETTIME", 0) == 0; }));
    EXPECT_EQ(r.err.find("NotThePw77"), std::string::npos) << r.err;
}

TEST_F(OnvifHelperTest, ClockSettingReadsTheDevicesFromStandardInput) {
    // A closed loopback port: the device does not answer; the helper says so
    // without the password.
    const HelperRun r = runHelper({"command", "set_time"}, {},
                            "127.0.0.1\t1\tadmin\tS3cretPw\n127.0.0.1\t1\t \t \n");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("127.0.0.1"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("S3cretPw"), std::string::npos);
    EXPECT_EQ(r.out.find("S3cretPw"), std::string::npos);
}

} // namespace
} // namespace k3

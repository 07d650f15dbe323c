// The network client libraries through their C entry points against the
// board streaming server (libHikServer.so / libdhvecserver.so) on loopback:
// channel count, the login the server's password callback sees, refused
// logins, the capture switch, the header signature of each face, and stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kits/boards/BoardSim.h"
#include "kits/boards/BoardTypes.h"
#include "kits/boards/HikServer.h"
#include "kits/boards/dhvecserver.h"
#include "kits/netclient/dhvecclient.h"
#include "kits/netclient/hikclient.h"

namespace {

using namespace std::chrono_literals;

// Shared by the server's password callback, the clients' data callbacks and the test thread, all
// guarded by gLock.
std::mutex gLock;
std::vector<std::string> gLogins;      // name + "/" + password seen by the server
std::atomic<bool> gAccept{true};
std::vector<std::pair<int, std::string>> gPackets;   // id, bytes

int passwordCallback(const char* name, int nameLength, const char* password, int passwordLength) {
    std::lock_guard lk(gLock);
    gLogins.push_back(std::string(name, static_cast<std::size_t>(nameLength)) + "/" +
                      std::string(password, static_cast<std::size_t>(passwordLength)));
    // 0 accepts the login and -1 refuses it; a test flips gAccept to make the server refuse.
    return gAccept ? 0 : -1;
}

void dataCallback(int32_t id, const char* data, uint32_t size) {
    std::lock_guard lk(gLock);
    gPackets.emplace_back(id, std::string(data, size));
}

// Checks the condition every 5 ms until the deadline, then once more, so a condition met right at
// the end still passes.
template <typename P> bool waitFor(P pred, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return pred();
}

std::size_t packetCount() {
    std::lock_guard lk(gLock);
    return gPackets.size();
}

// The serving side of one face, started on ephemeral ports with `channels` channels.
struct HikServing {
    explicit HikServing(int channels) {
        // Port 0 lets the server pick free ports, read back below and handed to the Hikvision
        // client.
        MP4_ServerSetNetPort(0, 0);
        MP4_ServerCheckPassword(&passwordCallback);
        std::uint8_t record[MP4_SERVER_START_RECORD_SIZE] = {};
        for (int i = 0; i < channels; ++i) record[i] = 50;
        // The channel count goes into the record slot at MP4_SERVER_MAX_CHANNELS.
        record[MP4_SERVER_MAX_CHANNELS] = static_cast<std::uint8_t>(channels);
        ok = MP4_ServerStart(record) != 0;
        ports = k3::boards::hikServingPorts();
        MP4_ClientSetNetPort(static_cast<uint16_t>(ports.video), static_cast<uint16_t>(ports.info));
    }
    ~HikServing() { MP4_ServerStop(); }
    bool ok = false;
    k3::boards::ServingPorts ports;
};

CLIENT_VIDEOINFO request(int channel, const char* name, const char* password) {
    CLIENT_VIDEOINFO ci{};
    ci.m_bRemoteChannel = static_cast<uint8_t>(channel);
    ci.m_bSendMode = 1;
    ci.m_sIPAddress = "127.0.0.1";
    ci.m_sUserName = name;
    ci.m_sUserPassword = password;
    ci.m_bUserCheck = -1;
    return ci;
}

class NetClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::lock_guard lk(gLock);
        gLogins.clear();
        gPackets.clear();
        gAccept = true;
        ASSERT_NE(MP4_ClientStartup(1027, 0), 0);
        ASSERT_NE(DH_ClientStartup(1028, 0), 0);
    }
    void TearDown() override {
        MP4_ClientCleanup();
        DH_ClientCleanup();
    }
};

TEST_F(NetClientTest, ChannelCountOfTheServingStationAndZeroWhenNobodyServes) {
    {
        HikServing serving(4);
        ASSERT_TRUE(serving.ok);
        EXPECT_EQ(MP4_ClientGetServerChanNum("127.0.0.1"), 4);
        EXPECT_EQ(MP4_ClientGetServerChanNum("localhost"), 4);
    }
    // Once the server is gone the connect fails and the count is 0.
    EXPECT_EQ(MP4_ClientGetServerChanNum("127.0.0.1"), 0);
    EXPECT_EQ(MP4_ClientGetServerChanNum(nullptr), 0);
}

TEST_F(NetClientTest, LoginCarriesChannelNameAndPasswordTextAndCaptureGatesTheData) {
    HikServing serving(4);
    ASSERT_TRUE(serving.ok);
    const CLIENT_VIDEOINFO ci = request(1, "02", "user|pass");
    const int32_t h = MP4_ClientStart_Other(&ci, &dataCallback);
    ASSERT_GE(h, 0);
    ASSERT_LT(h, 256);
    ASSERT_TRUE(waitFor([] { std::lock_guard lk(gLock); return !gLogins.empty(); }));
    {
        std::lock_guard lk(gLock);
        EXPECT_EQ(gLogins[0], "02/user|pass");
    }
    // Without the capture nothing reaches the callback.
    const std::uint8_t header[] = {0, 0, 0, 1, 6, 5, 1, 0x80};
    // Gives the connection time to get the login reply and start reading, so that the header below
    // would arrive if capture let it through.
    std::this_thread::sleep_for(100ms);
    MP4_ServerWriteDataEx(1, header, sizeof header, PktSysHeader, 0, 0);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(packetCount(), 0u);
    ASSERT_NE(MP4_ClientStartCapture(h), 0);
    const std::uint8_t frame[] = {0, 0, 0, 1, 0x65, 1, 2, 3};
    // The packets are written again on every try, because any written before the connection's
    // thread sees the capture switch are dropped.
    ASSERT_TRUE(waitFor([&] {
        MP4_ServerWriteDataEx(1, header, sizeof header, PktSysHeader, 0, 0);
        MP4_ServerWriteDataEx(1, frame, sizeof frame, PktIFrames, 1, 0);
        std::this_thread::sleep_for(20ms);
        std::lock_guard lk(gLock);
        bool sawHeader = false, sawFrame = false;
        for (const auto& [id, bytes] : gPackets) {
            // The Hikvision face names the handle as the id of every packet.
            EXPECT_EQ(id, h);
            // The header arrives with the 4-byte signature in front, the frame unchanged.
            if (bytes == "4HKH" + std::string(reinterpret_cast<const char*>(header), sizeof header)) sawHeader = true;
            if (bytes == std::string(reinterpret_cast<const char*>(frame), sizeof frame)) sawFrame = true;
        }
        return sawHeader && sawFrame;
    }));
    EXPECT_NE(MP4_ClientStop(h), 0);
    // The slot is empty after the first stop, so the second returns 0.
    EXPECT_EQ(MP4_ClientStop(h), 0);   // closed already
    // After Stop returns no callback of the connection runs.
    const std::size_t after = packetCount();
    MP4_ServerWriteDataEx(1, frame, sizeof frame, PktIFrames, 1, 0);
    std::this_thread::sleep_for(100ms);
    // No packet arrives after Stop returned, though the server keeps writing.
    EXPECT_EQ(packetCount(), after);
}

TEST_F(NetClientTest, ARefusedLoginDeliversNothing) {
    HikServing serving(2);
    gAccept = false;
    const CLIENT_VIDEOINFO ci = request(0, "01", "user|wrong");
    const int32_t h = MP4_ClientStart_Other(&ci, &dataCallback);
    ASSERT_GE(h, 0);
    // Capture is switched on, so only the refused login can explain that nothing arrives.
    MP4_ClientStartCapture(h);
    ASSERT_TRUE(waitFor([] { std::lock_guard lk(gLock); return !gLogins.empty(); }));
    const std::uint8_t frame[] = {0, 0, 0, 1, 0x65, 1};
    for (int i = 0; i < 10; ++i) {
        MP4_ServerWriteDataEx(0, frame, sizeof frame, PktIFrames, 1, 0);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(packetCount(), 0u);
    MP4_ClientStop(h);
}

TEST_F(NetClientTest, DahuaFaceNamesTheRemoteChannelAndPassesHeadersUnsigned) {
    DH_ServerSetNetPort(0, 0);
    DH_ServerCheckPassword(&passwordCallback);
    std::uint8_t record[DH_SERVER_START_RECORD_SIZE] = {};
    for (int i = 0; i < 4; ++i) record[i] = 50;
    record[DH_SERVER_MAX_CHANNELS] = 4;
    ASSERT_NE(DH_ServerStart(record), 0);
    const auto ports = k3::boards::vecServingPorts();
    DH_ClientSetNetPort(static_cast<uint16_t>(ports.video), static_cast<uint16_t>(ports.info));
    EXPECT_EQ(DH_ClientGetServerChanNum("127.0.0.1"), 4);
    CLIENT_VIDEOINFO ci = request(3, "04", "a|b");
    // The Dahua value of m_bUserCheck.
    ci.m_bUserCheck = 1;
    const int32_t h = DH_ClientStart(&ci, &dataCallback);
    ASSERT_GE(h, 0);
    DH_ClientStartCapture(h);
    const std::uint8_t header[] = {0, 0, 0, 1, 6, 5, 1, 0x80};
    ASSERT_TRUE(waitFor([&] {
        DH_ServerWriteDataEx(3, header, sizeof header, PktSysHeader, 0, 0);
        std::this_thread::sleep_for(20ms);
        return packetCount() > 0;
    }));
    {
        std::lock_guard lk(gLock);
        // The Dahua face names the remote channel, 3 here, instead of the handle, and the header
        // carries no signature.
        EXPECT_EQ(gPackets[0].first, 3);
        EXPECT_EQ(gPackets[0].second, std::string(reinterpret_cast<const char*>(header), sizeof header));
        EXPECT_EQ(gLogins[0], "04/a|b");
    }
    DH_ClientStop(h);
    DH_ServerStop();
}

TEST_F(NetClientTest, NothingStartsBeforeStartupOrWithoutCallback) {
    // Cleanup clears the started state, so the start that follows must fail.
    MP4_ClientCleanup();
    const CLIENT_VIDEOINFO ci = request(0, "01", "a|b");
    EXPECT_EQ(MP4_ClientStart_Other(&ci, &dataCallback), -1);
    ASSERT_NE(MP4_ClientStartup(1027, 0), 0);
    // With the library started, a null callback or a null record still gives -1.
    EXPECT_EQ(MP4_ClientStart_Other(&ci, nullptr), -1);
    EXPECT_EQ(MP4_ClientStart_Other(nullptr, &dataCallback), -1);
}

} // namespace

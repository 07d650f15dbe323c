// Both DVR network libraries against the recorder simulator on loopback:
// log-in results, the device record, live units from a key frame on, channel
// count changed at run time, refused log-ins, a dropped connection reported,
// decoded pictures and BMP snapshots.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "HCNetSDK.h"
#include "dhnetsdk.h"
#include "dvr/testing/DvrSimProcess.h"

namespace {

using namespace std::chrono_literals;
using k3::testing::DvrSimProcess;

// Polls pred every 10 ms until it holds or the limit runs out, then checks it once more so that a
// condition turning true right at the deadline still counts; with the default 5000 ms that is
// about 500 polls.
bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return pred();
}

// State shared between the test thread and the library's data callback thread, read and written
// only under m; firstSeen makes sure that only the very first raw unit decides firstKey.
struct Received {
    std::mutex m;
    int units = 0;
    bool firstKey = false;
    bool firstSeen = false;
    int pictures = 0;
    int width = 0, height = 0;
    std::uintptr_t user = 0;
};

// Written by the disconnect callback registered in CLIENT_Init: gLost counts losses reported for
// the loopback address, and gLostLogin keeps the last log-in handle reported.
std::atomic<int> gLost{0};
std::atomic<int> gLostLogin{0};

void dahuaLost(int32_t login, const char* ip, int32_t, uintptr_t) {
    gLostLogin = login;
    // A report for another address, or one with a null ip, leaves gLost unchanged, but gLostLogin
    // is still overwritten.
    if (ip && std::string(ip) == "127.0.0.1") ++gLost;
}

void dahuaData(int32_t, uint32_t type, const uint8_t* buf, uint32_t size, intptr_t param, uintptr_t user) {
    auto* r = reinterpret_cast<Received*>(user);
    std::lock_guard lk(r->m);
    // user carries the address of the Received given to CLIENT_SetRealDataCallBackEx; it is stored
    // back so the test can check that the library hands through the same value.
    r->user = user;
    if (type == DH_DATA_RAW) {
        // The unit is a timing SEI then the access unit; an IDR (type 5) or SPS (7) shows a key frame.
        bool key = false;
        // Looks for a three-byte start code followed by a NAL header whose low five bits are 7; i
        // + 4 < size keeps buf[i + 3] inside the buffer.
        for (uint32_t i = 0; i + 4 < size; ++i)
            if (buf[i] == 0 && buf[i + 1] == 0 && buf[i + 2] == 1 && ((buf[i + 3] & 0x1F) == 7)) key = true;
        if (!r->firstSeen) r->firstKey = key;
        r->firstSeen = true;
        ++r->units;
    } else if (type == DH_DATA_YUV) {
        const auto* p = reinterpret_cast<const DH_PICTURE_PARAM*>(param);
        r->width = p->nWidth;
        r->height = p->nHeight;
        // A picture counts only when its size matches a 4:2:0 frame of the reported dimensions,
        // e.g. 320 * 240 * 3 / 2 = 115200 bytes.
        if (size == static_cast<uint32_t>(p->nWidth * p->nHeight * 3 / 2)) ++r->pictures;
    }
}

class DvrKitTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test gets a fresh simulator with 4 channels at 10 fps, a 320x240 main stream and a
        // 176x144 sub stream; the expected channel counts and picture sizes below follow from
        // these arguments.
        sim = std::make_unique<DvrSimProcess>(
            K3DVRSIM_BIN, std::vector<std::string>{"--user", "op", "--password", "secret", "--serial", "SIM123",
                                                   "--channels", "4", "--fps", "10", "--main-size", "320x240",
                                                   "--sub-size", "176x144"});
        ASSERT_TRUE(sim->start());
        port = static_cast<uint16_t>(sim->port());
        // CLIENT_Init must come before any other CLIENT_ call, and it registers dahuaLost as the
        // disconnect callback.
        ASSERT_TRUE(CLIENT_Init(&dahuaLost, 0));
        CLIENT_SetConnectTime(1000, 1);
        // gLost is global, so it is reset here to keep counts from an earlier test out of this
        // one.
        gLost = 0;
    }
    void TearDown() override {
        // Both libraries are cleaned up even when a test used only one; the simulator is destroyed
        // only after that.
        CLIENT_Cleanup();
        NET_DVR_Cleanup();
        sim.reset();
    }
    std::unique_ptr<DvrSimProcess> sim;
    uint16_t port = 0;
};

TEST_F(DvrKitTest, DahuaLoginsAndTheDeviceRecord) {
    NET_DEVICEINFO info{};
    int32_t error = -1;
    // A wrong password gives handle 0 with error 1; a refused log-in gives error 2 and a port with
    // no listener gives error 3, both checked below.
    EXPECT_EQ(CLIENT_Login("127.0.0.1", port, "op", "wrong", &info, &error), 0);
    EXPECT_EQ(error, 1);
    const int32_t login = CLIENT_Login("127.0.0.1", port, "op", "secret", &info, &error);
    ASSERT_NE(login, 0);
    EXPECT_EQ(error, 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(info.sSerialNumber), "SIM123");
    EXPECT_EQ(info.byChanNum, 4);
    // The channel count changes at run time: the next log-in sees it.
    EXPECT_EQ(sim->command("channels 8"), "OK channels 8");
    NET_DEVICEINFO info2{};
    const int32_t login2 = CLIENT_Login("127.0.0.1", port, "op", "secret", &info2, &error);
    ASSERT_NE(login2, 0);
    EXPECT_EQ(info2.byChanNum, 8);
    // The channel argument is 0-based here, so 5 is the sixth channel: the first log-in was told 4
    // channels and fails, while login2, told 8, gets channel index 7.
    EXPECT_EQ(CLIENT_StartRealPlay(login, 5, 0, 0, nullptr, nullptr, 0, 1000), 0) << "channel 6 of the 4 told";
    const int32_t stream = CLIENT_StartRealPlay(login2, 7, 0, 3, nullptr, nullptr, 0, 1000);
    EXPECT_NE(stream, 0);
    // A recorder that is not ready refuses log-ins; the next one passes.
    EXPECT_EQ(sim->command("refuse 1"), "OK refuse 1");
    EXPECT_EQ(CLIENT_Login("127.0.0.1", port, "op", "secret", &info, &error), 0);
    EXPECT_EQ(error, 2);
    const int32_t login3 = CLIENT_Login("127.0.0.1", port, "op", "secret", &info, &error);
    EXPECT_NE(login3, 0);
    EXPECT_TRUE(CLIENT_StopRealPlay(stream));
    // The second stop of the same stream returns false because the stream has already ended.
    EXPECT_FALSE(CLIENT_StopRealPlay(stream));
    EXPECT_TRUE(CLIENT_Logout(login));
    EXPECT_TRUE(CLIENT_Logout(login2));
    EXPECT_TRUE(CLIENT_Logout(login3));
    EXPECT_EQ(gLost.load(), 0) << "a log-out is no lost connection";
    // Nobody listens: no answer.
    sim->stop();
    // After stop nothing listens on the port, so the log-in fails with error 3.
    EXPECT_EQ(CLIENT_Login("127.0.0.1", port, "op", "secret", &info, &error), 0);
    EXPECT_EQ(error, 3);
}

TEST_F(DvrKitTest, DahuaRawStreamPicturesSnapshotAndDrop) {
    NET_DEVICEINFO info{};
    int32_t error = 0;
    const int32_t login = CLIENT_Login("127.0.0.1", port, "op", "secret", &info, &error);
    ASSERT_NE(login, 0);
    Received r;
    // Channel index 1 with stream type 0 is the main stream, so decoded pictures are expected at
    // 320x240.
    const int32_t stream = CLIENT_StartRealPlay(login, 1, 0, 0, nullptr, nullptr, 0, 1000);
    ASSERT_NE(stream, 0);
    ASSERT_TRUE(CLIENT_SetRealDataCallBackEx(stream, &dahuaData, reinterpret_cast<uintptr_t>(&r),
                                             DH_FLAG_RAW | DH_FLAG_YUV));
    // At 10 fps, 5 units and 3 pictures take about half a second, well inside the 5 s limit.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lk(r.m);
        return r.units >= 5 && r.pictures >= 3;
    }));
    {
        std::lock_guard lk(r.m);
        EXPECT_TRUE(r.firstKey) << "delivery starts at a key frame";
        EXPECT_EQ(r.width, 320);
        EXPECT_EQ(r.height, 240);
        EXPECT_EQ(r.user, reinterpret_cast<uintptr_t>(&r));
    }
    // Flags 0 stop delivery.
    ASSERT_TRUE(CLIENT_SetRealDataCallBackEx(stream, nullptr, 0, 0));
    int before;
    {
        std::lock_guard lk(r.m);
        before = r.units;
    }
    std::this_thread::sleep_for(300ms);
    {
        std::lock_guard lk(r.m);
        // One unit may still be in flight when delivery stops, hence the allowance of before + 1
        // over 300 ms, which is about three frames at 10 fps.
        EXPECT_LE(r.units, before + 1);
    }
    // A snapshot is a BMP of the stream's size, also while nothing decodes.
    const auto bmp = std::filesystem::temp_directory_path() / ("k3dvrkit_" + std::to_string(::getpid()) + ".bmp");
    ASSERT_TRUE(CLIENT_CapturePicture(stream, bmp.c_str()));
    std::ifstream f(bmp, std::ios::binary);
    // 26 bytes reach the BMP width at offset 18 and the height at offset 22, both read as 32-bit
    // values.
    char h[26];
    ASSERT_TRUE(f.read(h, sizeof h));
    EXPECT_EQ(std::string(h, 2), "BM");
    EXPECT_EQ(*reinterpret_cast<int32_t*>(h + 18), 320);
    EXPECT_EQ(*reinterpret_cast<int32_t*>(h + 22), 240);
    // 54 header bytes plus 24-bit rows: 320 * 3 = 960 bytes per row, already a multiple of 4 so
    // without padding, times 240 rows gives 230454 bytes in all.
    EXPECT_EQ(std::filesystem::file_size(bmp), 54u + 320u * 3u * 240u);
    std::filesystem::remove(bmp);
    // The recorder drops its connections: the disconnect callback names the log-in.
    EXPECT_EQ(sim->command("drop"), "OK drop");
    ASSERT_TRUE(waitUntil([] { return gLost.load() == 1; }));
    EXPECT_EQ(gLostLogin.load(), login);
    // The stream handle still exists, since StopRealPlay succeeds below, but capturing fails once
    // its log-in is gone.
    EXPECT_FALSE(CLIENT_CapturePicture(stream, bmp.c_str())) << "the stream ended with its log-in";
    EXPECT_TRUE(CLIENT_StopRealPlay(stream));
    EXPECT_TRUE(CLIENT_Logout(login));
}

std::atomic<int> gHikUnits{0};
std::atomic<uint32_t> gHikUser{0};
std::atomic<int> gHikException{0};

void hikData(int32_t, uint32_t type, const uint8_t*, uint32_t size, uint32_t user) {
    // Only non-empty stream data counts as a unit; gHikUser is written on every call.
    if (type == NET_DVR_STREAMDATA && size > 0) ++gHikUnits;
    gHikUser = user;
}
void hikException(uint32_t type, int32_t, int32_t, void*) {
    // Only EXCEPTION_EXCHANGE counts, so the test expects exactly one such report after the
    // simulator stops.
    if (type == EXCEPTION_EXCHANGE) ++gHikException;
}

TEST_F(DvrKitTest, HikvisionFaceLogsInPlaysAndReportsLoss) {
    ASSERT_TRUE(NET_DVR_Init());
    ASSERT_TRUE(NET_DVR_SetExceptionCallBack_V30(0, 0, &hikException, nullptr));
    NET_DVR_DEVICEINFO_V30 info{};
    // This library signals a failed log-in with -1 rather than 0, and gives the reason through
    // NET_DVR_GetLastError.
    EXPECT_EQ(NET_DVR_Login_V30("127.0.0.1", port, "op", "nope", &info), -1);
    EXPECT_EQ(NET_DVR_GetLastError(), 1u);
    const int32_t login = NET_DVR_Login_V30("127.0.0.1", port, "op", "secret", &info);
    ASSERT_GE(login, 0);
    EXPECT_EQ(info.byChanNum, 4);
    EXPECT_STREQ(reinterpret_cast<const char*>(info.sSerialNumber), "SIM123");
    NET_DVR_CLIENTINFO ci{};
    ci.lChannel = 5;   // 1-based: beyond the four channels
    EXPECT_EQ(NET_DVR_RealPlay(login, &ci), -1);
    ci.lChannel = 4;
    // Channel 4 is the last of the four, played on the sub stream.
    ci.lLinkMode = static_cast<int32_t>(NET_DVR_SUBSTREAM_BIT);
    const int32_t stream = NET_DVR_RealPlay(login, &ci);
    ASSERT_GE(stream, 0);
    gHikUnits = 0;
    // 77 is only a marker value, checked once it comes back through hikData.
    ASSERT_TRUE(NET_DVR_SetRealDataCallBack(stream, &hikData, 77));
    ASSERT_TRUE(waitUntil([] { return gHikUnits.load() >= 3; }));
    EXPECT_EQ(gHikUser.load(), 77u);
    sim->stop();
    ASSERT_TRUE(waitUntil([] { return gHikException.load() == 1; }));
    EXPECT_TRUE(NET_DVR_StopRealPlay(stream));
    EXPECT_TRUE(NET_DVR_Logout(login));
}

} // namespace

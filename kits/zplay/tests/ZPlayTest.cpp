// The player library through its C entry points, against k3rtspserver on
// loopback: access units, pictures, surfaces, credentials, reconnection,
// stopping and snapshots.
#include "ZPlay.h"
#include "testsupport/TempDir.h"

#include "common/TimingSei.h"
#include "platform/VideoSurface.h"
#include "rtspserver/RtspTestServer.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <turbojpeg.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using k3::testing::RtspTestServer;
using k3::testing::RtspTestServerOptions;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int kWidth = 352;
constexpr int kHeight = 288;

RtspTestServerOptions smallStream() {
    RtspTestServerOptions o;
    o.mounts = {{"/live", kWidth, kHeight, 25}};
    o.keyInt = 25;
    return o;
}

using TempDir = k3::testing::TempDir;

// What the callbacks of one connection saw.
struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> statuses;
    long frames = 0;
    long pictures = 0;
    long badHeaders = 0;
    long keyUnitsWithoutSets = 0;
    std::vector<std::uint8_t> recorded;   // header + data of every unit from the first key frame on
    int pictureWidth = 0;
    int pictureHeight = 0;
    int pictureSize = 0;

    template <typename Pred>
    bool waitFor(Pred pred, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return pred(); });
    }
    long frameCount() {
        std::lock_guard lock(mutex);
        return frames;
    }
    long pictureCount() {
        std::lock_guard lock(mutex);
        return pictures;
    }
    std::size_t statusCount() {
        std::lock_guard lock(mutex);
        return statuses.size();
    }
};

void onStatus(void* user, int32_t code) {
    auto* s = static_cast<Seen*>(user);
    std::lock_guard lock(s->mutex);
    s->statuses.push_back(code);
    s->changed.notify_all();
}

void onFrame(void* user, const uint8_t* header, int32_t headerSize, const uint8_t* data, int32_t dataSize) {
    auto* s = static_cast<Seen*>(user);
    bool idr = false, sps = false, pps = false;
    k3::sei::forEachNal(std::span(data, static_cast<std::size_t>(dataSize)), [&](std::span<const std::uint8_t> nal) {
        const int type = nal[0] & 0x1F;
        if (type == 5) idr = true;
        if (type == 7 && !idr) sps = true;
        if (type == 8 && !idr) pps = true;
    });
    bool headerOk = false;
    int nals = 0;
    k3::sei::forEachNal(std::span(header, static_cast<std::size_t>(headerSize)), [&](std::span<const std::uint8_t> nal) {
        ++nals;
        const auto ms = k3::sei::parseTimingSei(nal);
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        headerOk = ms && std::llabs(*ms - now) < 10000;
    });
    const bool startCode = dataSize > 4 && data[0] == 0 && data[1] == 0 && (data[2] == 1 || (data[2] == 0 && data[3] == 1));

    std::lock_guard lock(s->mutex);
    ++s->frames;
    if (!headerOk || nals != 1 || !startCode) ++s->badHeaders;
    if (idr && !(sps && pps)) ++s->keyUnitsWithoutSets;
    if (idr || !s->recorded.empty()) {
        s->recorded.insert(s->recorded.end(), header, header + headerSize);
        s->recorded.insert(s->recorded.end(), data, data + dataSize);
    }
    s->changed.notify_all();
}

void onPicture(void* user, const uint8_t* buf, int32_t size, int32_t w, int32_t h) {
    auto* s = static_cast<Seen*>(user);
    std::lock_guard lock(s->mutex);
    ++s->pictures;
    s->pictureWidth = w;
    s->pictureHeight = h;
    s->pictureSize = size;
    s->changed.notify_all();
}

std::string run(const std::string& command, int* exitCode = nullptr) {
    std::string out;
    if (FILE* p = ::popen((command + " 2>&1").c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        const int rc = ::pclose(p);
        if (exitCode) *exitCode = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    return out;
}

class ZPlay : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(Init(), 0);
        server_ = std::make_unique<RtspTestServer>(smallStream());
        ASSERT_TRUE(server_->start()) << server_->error();
    }
    static void TearDownTestSuite() { server_.reset(); }

    void TearDown() override {
        for (int h : handles_) {
            Stop(h);
            Logout(h);
        }
    }
    int login(const std::string& uri, Seen& seen, int protocol = ZP_PROTOCOL_TCP) {
        const int h = Login(uri.c_str(), protocol, 1, &seen, &onStatus);
        if (h != -1) handles_.push_back(h);
        return h;
    }
    void logout(int h) {
        EXPECT_NE(Stop(h), 0);
        EXPECT_NE(Logout(h), 0);
        std::erase(handles_, h);
    }

    static std::unique_ptr<RtspTestServer> server_;
    std::vector<int> handles_;
    TempDir dir_;
};

std::unique_ptr<RtspTestServer> ZPlay::server_;

} // namespace

TEST_F(ZPlay, UnitsArriveAsTimingSeiPlusAnnexBAndARecordingDecodesFromItsStart) {
    Seen seen;
    const int h = login(server_->url(), seen);
    ASSERT_GT(h, 0);
    ASSERT_NE(SetFrameCallBack(h, &onFrame), 0);
    ASSERT_TRUE(seen.waitFor([&] { return seen.recorded.size() > 0 && seen.frames >= 60; }, 15s));
    SetFrameCallBack(h, nullptr);

    // Recording alone decodes nothing: the picture size is still unknown.
    int w = 0, hh = 0;
    EXPECT_EQ(GetInfo(h, &w, &hh), 0);
    logout(h);

    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.badHeaders, 0);
    EXPECT_EQ(seen.keyUnitsWithoutSets, 0);
    EXPECT_TRUE(seen.statuses.empty());
    const fs::path file = dir_ / "rec.264";
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(seen.recorded.data()), static_cast<std::streamsize>(seen.recorded.size()));
    }
    int rc = -1;
    const std::string errors = run("ffmpeg -nostdin -v error -f h264 -i '" + file.string() + "' -f null -", &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(errors, "");
    const std::string probe = run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                  "stream=width,height,nb_read_frames -of csv=p=0 '" + file.string() + "'");
    int pw = 0, ph = 0, frames = 0;
    ASSERT_EQ(std::sscanf(probe.c_str(), "%d,%d,%d", &pw, &ph, &frames), 3) << probe;
    EXPECT_EQ(pw, kWidth);
    EXPECT_EQ(ph, kHeight);
    EXPECT_GE(frames, 30);
}

TEST_F(ZPlay, PicturesAreI420OfTheStreamsSizeAndOnlyWhileRegistered) {
    Seen seen;
    const int h = login(server_->url(), seen);
    ASSERT_GT(h, 0);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(seen.pictureCount(), 0);

    ASSERT_NE(SetImgStreamCallBack(h, &onPicture), 0);
    ASSERT_TRUE(seen.waitFor([&] { return seen.pictures >= 10; }));
    {
        std::lock_guard lock(seen.mutex);
        EXPECT_EQ(seen.pictureWidth, kWidth);
        EXPECT_EQ(seen.pictureHeight, kHeight);
        EXPECT_EQ(seen.pictureSize, kWidth * kHeight * 3 / 2);
    }
    int w = 0, hh = 0;
    EXPECT_NE(GetInfo(h, &w, &hh), 0);
    EXPECT_EQ(w, kWidth);
    EXPECT_EQ(hh, kHeight);

    SetImgStreamCallBack(h, nullptr);
    std::this_thread::sleep_for(200ms);   // a call under way may still finish
    const long before = seen.pictureCount();
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(seen.pictureCount(), before);
}

TEST_F(ZPlay, TheSurfaceReceivesScaledRgb32PicturesOfItsSize) {
    Seen seen;
    const int h = login(server_->url(), seen);
    ASSERT_GT(h, 0);
    auto surface = std::make_unique<k3::platform::VideoSurface>();
    surface->setSize(160, 120);
    std::atomic<int> notified{0};
    surface->setOnPicture([&] { ++notified; });
    TOutInfo out{static_cast<int32_t>(surface->handle()), 0, 0, 160, 120};
    ASSERT_NE(Play(h, &out, 1), 0);

    for (int i = 0; i < 100 && surface->frameCount() < 5; ++i) std::this_thread::sleep_for(100ms);
    ASSERT_GE(surface->frameCount(), 5u);
    EXPECT_GE(notified.load(), 5);
    k3::platform::VideoPicture pic;
    ASSERT_TRUE(surface->copyPicture(pic));
    EXPECT_EQ(pic.width, 160);
    EXPECT_EQ(pic.height, 120);
    ASSERT_EQ(pic.pixels.size(), 160u * 120u * 4u);
    bool opaque = true, varied = false;
    for (std::size_t i = 0; i < pic.pixels.size(); i += 4) {
        opaque = opaque && pic.pixels[i + 3] == 0xFF;
        varied = varied || pic.pixels[i] != pic.pixels[0] || pic.pixels[i + 1] != pic.pixels[1];
    }
    EXPECT_TRUE(opaque);
    EXPECT_TRUE(varied);

    // The owner resizes the cell: the next pictures come at the new size.
    surface->setSize(90, 70);
    const auto resizedFrom = surface->frameCount();
    for (int i = 0; i < 50 && surface->frameCount() < resizedFrom + 3; ++i) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(surface->copyPicture(pic));
    EXPECT_EQ(pic.width, 90);
    EXPECT_EQ(pic.height, 70);

    // WND 0 hides: nothing more is drawn.
    TOutInfo hidden{};
    ASSERT_NE(SetOutParams(h, &hidden), 0);
    std::this_thread::sleep_for(200ms);
    const auto frozen = surface->frameCount();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(surface->frameCount(), frozen);

    // Destroying the surface while the player draws into it is harmless.
    ASSERT_NE(SetOutParams(h, &out), 0);
    for (int i = 0; i < 50 && surface->frameCount() == frozen; ++i) std::this_thread::sleep_for(50ms);
    surface.reset();
    std::this_thread::sleep_for(300ms);
    ASSERT_NE(SetImgStreamCallBack(h, &onPicture), 0);   // the connection still runs
    ASSERT_TRUE(seen.waitFor([&] { return seen.pictures >= 1; }));
    logout(h);
}

TEST_F(ZPlay, CapturePictureWritesAJpegEvenWhenNothingWasDecoding) {
    Seen seen;
    const int h = login(server_->url(), seen);
    ASSERT_GT(h, 0);
    const fs::path file = dir_ / "shot.jpg";
    ASSERT_NE(CapturePicture(h, file.c_str()), 0);
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(jpeg.size(), 100u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    tjhandle tj = tjInitDecompress();
    int w = 0, hh = 0, sub = 0, cs = 0;
    EXPECT_EQ(tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &w, &hh, &sub, &cs), 0);
    tjDestroy(tj);
    EXPECT_EQ(w, kWidth);
    EXPECT_EQ(hh, kHeight);

    EXPECT_EQ(CapturePicture(h, (dir_ / "missing-folder" / "x.jpg").c_str()), 0);
    EXPECT_EQ(CapturePicture(12345678, file.c_str()), 0);
}

TEST_F(ZPlay, StopAndLogoutArePromptAndNoCallbackFollows) {
    Seen seen;
    const int h = login(server_->url(), seen);
    ASSERT_GT(h, 0);
    SetFrameCallBack(h, &onFrame);
    SetImgStreamCallBack(h, &onPicture);
    ASSERT_TRUE(seen.waitFor([&] { return seen.frames >= 10 && seen.pictures >= 10; }));

    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_NE(Stop(h), 0);
    const auto stopped = std::chrono::steady_clock::now() - t0;
    const long frames = seen.frameCount();
    const long pictures = seen.pictureCount();
    EXPECT_NE(Logout(h), 0);
    std::erase(handles_, h);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(seen.frameCount(), frames);
    EXPECT_EQ(seen.pictureCount(), pictures);
    EXPECT_EQ(seen.statusCount(), 0u);
    EXPECT_LT(stopped, 1000ms);   // a liveness bound, not a speed measure

    // The handle is gone and is not handed out again soon.
    EXPECT_EQ(Logout(h), 0);
    EXPECT_EQ(SetFrameCallBack(h, &onFrame), 0);
    Seen other;
    const int next = login(server_->url(), other);
    EXPECT_NE(next, h);
}

TEST_F(ZPlay, BadArgumentsAreRefused) {
    Seen seen;
    EXPECT_EQ(Login(nullptr, 1, 1, &seen, &onStatus), -1);
    EXPECT_EQ(Login("", 1, 1, &seen, &onStatus), -1);
    EXPECT_EQ(Login(server_->url().c_str(), 7, 1, &seen, &onStatus), -1);
    TOutInfo out{};
    EXPECT_EQ(Play(-1, &out, 1), 0);
    EXPECT_EQ(SetOutParams(999999, &out), 0);
    EXPECT_EQ(Stop(-1), 0);
    EXPECT_EQ(Logout(0), 0);
    EXPECT_EQ(_zpOpen("x.264", &out), -1);
    EXPECT_EQ(LoginEx(server_->url().c_str(), 1, 1, &seen, &onStatus, 1000), -1);
    DeInit();
}

TEST_F(ZPlay, ExportsExactlyTheEntryTable) {
    void* lib = dlopen(K3_ZPLAY_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char* name :
         {"Init", "LoginEx", "Login", "GetInfo", "Play", "StartRecord", "StopRecord", "SetImgStreamCallBack",
          "SetImgStreamParams", "SetFrameCallBack", "SetPacketCallBack", "Stop", "DeInit", "SetOutParams", "Logout",
          "CapturePicture", "_zpOpen", "_zpGetFileTime", "_zpGetPlayedTime", "_zpSetPlayedTime", "_zpSetPause",
          "_zpOneByOne", "_zpOneByOneBack", "_zpOneByOneBackKey", "_zpFast", "_zpSlow", "_zpSetImgStreamCallBack",
          "_zpClose"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    EXPECT_EQ(dlsym(lib, "k3VideoSurfaceRegistry"), nullptr);
    EXPECT_EQ(dlsym(lib, "_ZN2k35zplay10Connection4stopEv"), nullptr);
    dlclose(lib);
}

// Its own server: it is stopped and started again on the same port.
TEST(ZPlayReconnect, LossIsReportedAndTheStreamComesBackByItself) {
    ASSERT_EQ(Init(), 0);
    RtspTestServer server(smallStream());
    ASSERT_TRUE(server.start()) << server.error();
    Seen seen;
    const int h = Login(server.url().c_str(), ZP_PROTOCOL_TCP, 1, &seen, &onStatus);
    ASSERT_GT(h, 0);
    SetFrameCallBack(h, &onFrame);
    ASSERT_TRUE(seen.waitFor([&] { return seen.frames >= 10; }));

    server.stop();
    ASSERT_TRUE(seen.waitFor([&] { return !seen.statuses.empty(); }));
    EXPECT_EQ(seen.statuses.front(), ZP_STATUS_LOST);
    std::this_thread::sleep_for(1500ms);   // a few failed attempts
    ASSERT_TRUE(server.start()) << server.error();
    const long before = seen.frameCount();
    ASSERT_TRUE(seen.waitFor([&] { return seen.statuses.size() >= 2 && seen.frames >= before + 10; }, 15s));
    {
        std::lock_guard lock(seen.mutex);
        EXPECT_EQ(seen.statuses, (std::vector<int>{ZP_STATUS_LOST, ZP_STATUS_RESTORED}));
    }

    // Stop while the server is gone and the connection waits to retry.
    server.stop();
    ASSERT_TRUE(seen.waitFor([&] { return seen.statuses.size() >= 3; }));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_NE(Stop(h), 0);
    EXPECT_NE(Logout(h), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1000ms);
}

TEST(ZPlayCredentials, CredentialsInTheUriWorkAndAreNeverLogged) {
    ASSERT_EQ(Init(), 0);
    RtspTestServerOptions o = smallStream();
    o.user = "viewer";
    o.password = "Tr0ub4dor";
    RtspTestServer server(o);
    ASSERT_TRUE(server.start()) << server.error();

    testing::internal::CaptureStderr();
    Seen good;
    const int h = Login(server.urlWithCredentials().c_str(), ZP_PROTOCOL_TCP, 1, &good, &onStatus);
    ASSERT_GT(h, 0);
    SetFrameCallBack(h, &onFrame);
    const bool streamed = good.waitFor([&] { return good.frames >= 5; });

    Seen bad;
    std::string wrong = server.urlWithCredentials();
    wrong.replace(wrong.find("Tr0ub4dor"), 9, "Wr0ngPass");
    const int h2 = Login(wrong.c_str(), ZP_PROTOCOL_TCP, 1, &bad, &onStatus);
    ASSERT_GT(h2, 0);
    SetFrameCallBack(h2, &onFrame);
    const bool refused = bad.waitFor([&] { return !bad.statuses.empty(); });

    Stop(h);
    Logout(h);
    Stop(h2);
    Logout(h2);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(streamed);
    EXPECT_TRUE(refused);
    EXPECT_EQ(bad.frameCount(), 0);
    EXPECT_NE(log.find("ZPlay:"), std::string::npos) << log;
    EXPECT_EQ(log.find("Tr0ub4dor"), std::string::npos) << log;
    EXPECT_EQ(log.find("Wr0ngPass"), std::string::npos) << log;
    EXPECT_EQ(log.find("viewer"), std::string::npos) << log;
}

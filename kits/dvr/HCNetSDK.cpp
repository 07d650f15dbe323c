// libHCNetSDK.so: the Hikvision face of the DVR network client (HCNetSDK.h).
#include "HCNetSDK.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <string>

#include "DvrClient.h"

// These asserts pin the 80-byte NET_DVR_DEVICEINFO_V30 layout and the offset 52 of byChanNum, so
// any field edit that would shift what callers read fails at compile time.
static_assert(sizeof(NET_DVR_DEVICEINFO_V30) == 80);
static_assert(offsetof(NET_DVR_DEVICEINFO_V30, byChanNum) == 52);

namespace {

using k3::dvr::DvrClient;
using k3::dvr::guarded;
using k3::dvr::StreamSink;

// The wait, in milliseconds, that RealPlay and CapturePicture pass to the core; it gives the
// header's "3 s".
constexpr int kWaitMs = 3000;

// The one DvrClient of this library, built on first use; Init therefore has nothing to start.
DvrClient& client() {
    static DvrClient c;
    return c;
}

// Thread-local, so each thread reads back its own log-in's error code; only NET_DVR_Login_V30
// writes it.
thread_local uint32_t tLastError = 0;

} // namespace

extern "C" {

int NET_DVR_Init(void) { return 1; }

// The 0 given to guarded is this entry's failure value; the same pattern holds for every entry
// below.
int NET_DVR_Cleanup(void) {
    return guarded(
        [] {
            client().cleanup();
            return 1;
        },
        0);
}

int NET_DVR_SetConnectTime(uint32_t waitMs, uint32_t tries) {
    return guarded(
        [&] {
            // Clamping before the casts keeps both values within int: waitMs 100000 becomes 60000,
            // tries 50 becomes 10.
            client().setConnectTime(static_cast<int>(std::min(waitMs, 60000u)), static_cast<int>(std::min(tries, 10u)));
            return 1;
        },
        0);
}

int NET_DVR_SetExceptionCallBack_V30(uint32_t, uintptr_t, EXCEPTIONCALLBACK cb, void* user) {
    return guarded(
        [&] {
            // cb and user are captured by value so they outlive this call; the core's address and
            // port are dropped, and a null cb makes a lost log-in report nothing.
            client().setLostHandler([cb, user](int login, const std::string&, int) {
                if (cb) cb(EXCEPTION_EXCHANGE, login, -1, user);
            });
            return 1;
        },
        0);
}

uint32_t NET_DVR_GetLastError(void) { return tLastError; }

int32_t NET_DVR_Login_V30(const char* address, uint16_t port, const char* user, const char* password,
                          NET_DVR_DEVICEINFO_V30* info) {
    return guarded(
        [&]() -> int32_t {
            std::string serial;
            int channels = 0, err = 0;
            const int n = client().login(address, port, user, password, serial, channels, err);
            // Written on success too, so the code reflects this call and not an older one.
            tLastError = static_cast<uint32_t>(err);
            if (n < 0) return -1;
            if (info) {
                std::memset(info, 0, sizeof *info);
                // At most 47 bytes are copied after the memset, so the serial always ends in a
                // zero: a 60-byte serial keeps its first 47.
                std::memcpy(info->sSerialNumber, serial.data(), std::min(serial.size(), sizeof info->sSerialNumber - 1));
                info->byChanNum = static_cast<uint8_t>(channels);
                // Channels are 1-based on this face, matching lChannel in NET_DVR_RealPlay.
                info->byStartChan = 1;
            }
            return n;
        },
        -1);
}

int NET_DVR_Logout(int32_t login) { return guarded([&] { return client().logout(login) ? 1 : 0; }, 0); }

int32_t NET_DVR_RealPlay(int32_t login, const NET_DVR_CLIENTINFO* info) {
    return guarded(
        [&]() -> int32_t {
            // lChannel 1 becomes core channel 0; 0 or a negative channel fails before the core is
            // asked.
            if (!info || info->lChannel < 1) return -1;
            // Only bit 31 counts: lLinkMode 0x80000000 picks the sub stream, and any other bits
            // are ignored.
            const bool sub = (static_cast<uint32_t>(info->lLinkMode) & NET_DVR_SUBSTREAM_BIT) != 0;
            return client().realPlay(login, info->lChannel - 1, sub ? 1 : 0, static_cast<uint32_t>(info->hPlayWnd),
                                     kWaitMs);
        },
        -1);
}

int NET_DVR_StopRealPlay(int32_t stream) { return guarded([&] { return client().stopRealPlay(stream) ? 1 : 0; }, 0); }

int NET_DVR_SetRealDataCallBack(int32_t stream, REALDATACALLBACK cb, uint32_t user) {
    return guarded(
        [&] {
            std::shared_ptr<StreamSink> sink;
            if (cb) {
                sink = std::make_shared<StreamSink>();
                // The key-frame flag is ignored, so every unit arrives as NET_DVR_STREAMDATA and
                // NET_DVR_SYSHEAD is never sent.
                sink->raw = [=](const uint8_t* data, std::size_t size, bool) {
                    cb(stream, NET_DVR_STREAMDATA, data, static_cast<uint32_t>(size), user);
                };
            }
            // An empty sink from a null cb is what stops delivery; each call replaces the stream's
            // previous sink.
            return client().setSink(stream, std::move(sink)) ? 1 : 0;
        },
        0);
}

int NET_DVR_CapturePicture(int32_t stream, const char* path) {
    return guarded([&] { return client().capturePicture(stream, path, kWaitMs) ? 1 : 0; }, 0);
}

} // extern "C"

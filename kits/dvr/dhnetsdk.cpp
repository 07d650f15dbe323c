// libdhnetsdk.so: the Dahua face of the DVR network client (dhnetsdk.h).
#include "dhnetsdk.h"

#include <cstring>
#include <memory>
#include <string>

#include "DvrClient.h"

// These asserts pin the 53-byte NET_DEVICEINFO (48 serial bytes plus five counters) and the
// 36-byte DH_PICTURE_PARAM (nine int32 fields) that callers rely on.
static_assert(sizeof(NET_DEVICEINFO) == 53);
static_assert(sizeof(DH_PICTURE_PARAM) == 36);

namespace {

using k3::dvr::DvrClient;
using k3::dvr::guarded;
using k3::dvr::StreamSink;

constexpr int kSnapshotWaitMs = 3000;

DvrClient& client() {
    static DvrClient c;
    return c;
}

// Face handles are core numbers + 1, so that 0 means failure.
int32_t toHandle(int n) { return n < 0 ? 0 : n + 1; }
// This reverses toHandle: face handle 1 gives core number 0, and the failure handle 0 gives -1.
int toNumber(int32_t h) { return h - 1; }

// It returns null when there is no callback or neither flag is set, and setSink takes null as
// "stop delivery". Flags 5 gives both raw and picture delivery; flags 2 alone gives null.
std::shared_ptr<const StreamSink> makeSink(int32_t handle, fRealDataCallBackEx cb, uintptr_t user, uint32_t flags) {
    if (!cb || !(flags & (DH_FLAG_RAW | DH_FLAG_YUV))) return nullptr;
    auto sink = std::make_shared<StreamSink>();
    if (flags & DH_FLAG_RAW)
        sink->raw = [=](const uint8_t* data, std::size_t size, bool) {
            // Raw units carry no parameter record, so param is 0.
            cb(handle, DH_DATA_RAW, data, static_cast<uint32_t>(size), 0, user);
        };
    if (flags & DH_FLAG_YUV)
        sink->picture = [=](const AVFrame& frame, const std::vector<uint8_t>& i420) {
            // p lives on the stack and its address is valid only during cb. nStride equals the
            // width because the I420 buffer is tightly packed, and nFormat stays 0 (I420) from
            // value-initialisation.
            DH_PICTURE_PARAM p{};
            p.nWidth = frame.width;
            p.nHeight = frame.height;
            p.nStride = frame.width;
            cb(handle, DH_DATA_YUV, i420.data(), static_cast<uint32_t>(i420.size()), reinterpret_cast<intptr_t>(&p),
               user);
        };
    return sink;
}

} // namespace

extern "C" {

int CLIENT_Init(fDisConnect cb, uintptr_t user) {
    return guarded(
        [&] {
            client().setLostHandler([cb, user](int login, const std::string& address, int port) {
                // The core number is shifted by toHandle so it matches what CLIENT_Login returned;
                // the address pointer is valid only during cb.
                if (cb) cb(toHandle(login), address.c_str(), port, user);
            });
            return 1;
        },
        0);
}

void CLIENT_Cleanup(void) {
    guarded(
        [] {
            client().cleanup();
            // Clearing the handler means no disconnect callback runs after Cleanup until
            // CLIENT_Init sets one again.
            client().setLostHandler(nullptr);
            return 0;
        },
        0);
}

void CLIENT_SetConnectTime(int32_t waitMs, int32_t tries) {
    guarded(
        [&] {
            // The values go to the core unclamped, unlike on the Hikvision face.
            client().setConnectTime(waitMs, tries);
            return 0;
        },
        0);
}

void CLIENT_SetSnapRevCallBack(fSnapRev, uintptr_t) {}

int32_t CLIENT_Login(const char* address, uint16_t port, const char* user, const char* password,
                     NET_DEVICEINFO* info, int32_t* error) {
    return guarded(
        [&]() -> int32_t {
            std::string serial;
            int channels = 0, err = 0;
            const int n = client().login(address, port, user, password, serial, channels, err);
            // *error is written whether the log-in succeeded or not.
            if (error) *error = err;
            if (n < 0) return 0;
            if (info) {
                std::memset(info, 0, sizeof *info);
                std::memcpy(info->sSerialNumber, serial.data(), std::min(serial.size(), sizeof info->sSerialNumber - 1));
                info->byChanNum = static_cast<uint8_t>(channels);
            }
            return toHandle(n);
        },
        0);
}

int CLIENT_Logout(int32_t login) {
    return guarded([&] { return client().logout(toNumber(login)) ? 1 : 0; }, 0);
}

int32_t CLIENT_StartRealPlay(int32_t login, int32_t channel, uintptr_t window, int32_t type,
                             fRealDataCallBackEx data, fRealPlayDisConnect, uintptr_t user, uint32_t waitMs) {
    return guarded(
        [&]() -> int32_t {
            // type 0 picks the main stream and any other value picks the sub stream. waitMs is
            // capped at 60000 before the int cast.
            const int n = client().realPlay(toNumber(login), channel, type == 0 ? 0 : 1,
                                            static_cast<uint32_t>(window), static_cast<int>(std::min(waitMs, 60000u)));
            if (n < 0) return 0;
            // The sink is built with the face handle, so lRealHandle in callbacks equals the value
            // returned to the caller.
            if (data) client().setSink(n, makeSink(toHandle(n), data, user, DH_FLAG_RAW));
            return toHandle(n);
        },
        0);
}

int CLIENT_StopRealPlay(int32_t stream) {
    return guarded([&] { return client().stopRealPlay(toNumber(stream)) ? 1 : 0; }, 0);
}

int CLIENT_SetRealDataCallBackEx(int32_t stream, fRealDataCallBackEx cb, uintptr_t user, uint32_t flags) {
    // stream is already a face handle, so makeSink gets it unchanged; only the core call needs
    // toNumber.
    return guarded([&] { return client().setSink(toNumber(stream), makeSink(stream, cb, user, flags)) ? 1 : 0; }, 0);
}

int CLIENT_CapturePicture(int32_t stream, const char* path) {
    return guarded([&] { return client().capturePicture(toNumber(stream), path, kSnapshotWaitMs) ? 1 : 0; }, 0);
}

} // extern "C"

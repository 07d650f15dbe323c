// The C entry points of the player library. Every entry catches whatever
// the C++ below it throws; handles map to connections through a table, so a
// stale or foreign handle is refused rather than followed.
#include "ZPlay.h"

#include "Connection.h"
#include "Log.h"

#include "common/HandleTable.h"

#include <cstdint>
#include <limits>
#include <memory>

namespace {

using k3::zplay::Connection;

// A function-local static, so the table is built on first use, with initialisation that C++ makes
// safe against concurrent first calls.
k3::HandleTable<Connection>& connections() {
    static k3::HandleTable<Connection> table;
    return table;
}

// Zero and negative handles, including -1 for none, are refused before the table is asked. The
// shared_ptr returned keeps the connection alive for the rest of the call, even if Logout removes
// it from the table meanwhile.
std::shared_ptr<Connection> find(std::int32_t handle) {
    if (handle <= 0) return nullptr;
    return connections().find(static_cast<std::uint32_t>(handle));
}

// noexcept, so no exception crosses into the C caller. Each entry names its own failure value: -1
// where a handle is returned, 0 where nonzero means success.
template <typename Fn>
std::int32_t guarded(std::int32_t failure, Fn&& fn) noexcept {
    try {
        return fn();
    } catch (...) {
        return failure;
    }
}

} // namespace

extern "C" {

// Init is optional; Login makes its own one-time network setup.
ZPLAY_API int32_t Init(void) {
    return guarded(-1, [] {
        avformat_network_init();
        k3::zplay::installFfmpegLog();
        return 0;
    });
}

ZPLAY_API void DeInit(void) {}

ZPLAY_API int32_t Login(const char* uri, int32_t protocol, int32_t mode, void* user, StatusCallback status) {
    return guarded(-1, [&]() -> std::int32_t {
        if (!uri || !*uri || protocol < ZP_PROTOCOL_AUTO || protocol > ZP_PROTOCOL_HTTP) return -1;
        // The static's initialiser runs avformat_network_init once, on the first Login, and never
        // again.
        static const bool networkReady = (avformat_network_init(), true);   // when Init was skipped
        (void)networkReady;
        auto connection = std::make_shared<Connection>(uri, protocol, user, status);
        const std::uint32_t h = connections().add(connection);
        // The table signals failure with handle 0.
        if (h == 0) return -1;
        // A handle above INT32_MAX would turn negative in the 32-bit return and look like a
        // failure to the caller, so it is dropped from the table instead of handed out.
        if (h > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
            connections().remove(h);
            return -1;
        }
        // The connection's thread starts only after the handle is registered and known to fit, so
        // the failure paths above never leave a thread running.
        connection->start();
        return static_cast<std::int32_t>(h);
    });
}

ZPLAY_API int32_t LoginEx(const char*, int32_t, int32_t, void*, StatusCallback, int32_t) { return -1; }

ZPLAY_API int32_t GetInfo(int32_t handle, int32_t* width, int32_t* height) {
    return guarded(0, [&]() -> std::int32_t {
        auto c = find(handle);
        int w = 0, h = 0;
        // While the size is still unknown, the call returns 0 and leaves width and height as the
        // caller had them.
        if (!c || !c->pictureSize(w, h)) return 0;
        if (width) *width = w;
        if (height) *height = h;
        return 1;
    });
}

// The mode argument is ignored; Play is SetOutParams under another name.
ZPLAY_API int32_t Play(int32_t handle, const TOutInfo* outInfo, int32_t) {
    return SetOutParams(handle, outInfo);
}

ZPLAY_API int32_t SetOutParams(int32_t handle, const TOutInfo* outInfo) {
    return guarded(0, [&]() -> std::int32_t {
        auto c = find(handle);
        if (!c || !outInfo) return 0;
        c->setOutput(*outInfo);
        return 1;
    });
}

// Stubs give their entry's failure value: 0 here, -1 for handle-returning ones such as LoginEx and
// _zpOpen.
ZPLAY_API int32_t StartRecord(int32_t, const char*) { return 0; }
ZPLAY_API int32_t StopRecord(int32_t) { return 0; }

ZPLAY_API int32_t SetImgStreamCallBack(int32_t handle, PictureCallback callback) {
    return guarded(0, [&]() -> std::int32_t {
        auto c = find(handle);
        if (!c) return 0;
        c->setPictureCallback(callback);
        return 1;
    });
}

ZPLAY_API int32_t SetImgStreamParams(int32_t, int32_t, int32_t) { return 0; }

ZPLAY_API int32_t SetFrameCallBack(int32_t handle, FrameCallback callback) {
    return guarded(0, [&]() -> std::int32_t {
        auto c = find(handle);
        if (!c) return 0;
        c->setFrameCallback(callback);
        return 1;
    });
}

ZPLAY_API int32_t SetPacketCallBack(int32_t, PacketCallback) { return 0; }

ZPLAY_API int32_t Stop(int32_t handle) {
    return guarded(0, [&]() -> std::int32_t {
        auto c = find(handle);
        if (!c) return 0;
        c->stop();
        return 1;
    });
}

ZPLAY_API int32_t Logout(int32_t handle) {
    return guarded(0, [&]() -> std::int32_t {
        auto c = find(handle);
        if (!c) return 0;
        // The header says Stop joins the thread, so stopping before removal means no callback can
        // run once Logout returns.
        c->stop();
        connections().remove(static_cast<std::uint32_t>(handle));
        return 1;
    });
}

// An empty path is refused as well as a null one.
ZPLAY_API int32_t CapturePicture(int32_t handle, const char* path) {
    return guarded(0, [&]() -> std::int32_t {
        auto c = find(handle);
        if (!c || !path || !*path) return 0;
        return c->capturePicture(path) ? 1 : 0;
    });
}

ZPLAY_API int32_t _zpOpen(const char*, const TOutInfo*) { return -1; }
ZPLAY_API int32_t _zpGetFileTime(int32_t) { return 0; }
ZPLAY_API int32_t _zpGetPlayedTime(int32_t) { return 0; }
ZPLAY_API int32_t _zpSetPlayedTime(int32_t, int32_t) { return 0; }
ZPLAY_API int32_t _zpSetPause(int32_t, int32_t) { return 0; }
ZPLAY_API int32_t _zpOneByOne(int32_t) { return 0; }
ZPLAY_API int32_t _zpOneByOneBack(int32_t) { return 0; }
ZPLAY_API int32_t _zpOneByOneBackKey(int32_t) { return 0; }
ZPLAY_API int32_t _zpFast(int32_t) { return 0; }
ZPLAY_API int32_t _zpSlow(int32_t) { return 0; }
ZPLAY_API int32_t _zpSetImgStreamCallBack(int32_t, PictureCallback) { return 0; }
ZPLAY_API int32_t _zpClose(int32_t) { return 0; }

} // extern "C"

// libHikServer.so: the streaming server face of the DS-40xx boards.
#include "HikServer.h"

#include "BoardSim.h"
#include "StreamServer.h"

namespace {

k3::boards::StreamServer& server() {
    static k3::boards::StreamServer s(64);
    return s;
}

template <typename F>
int guarded(F&& f) noexcept {
    try {
        return f();
    } catch (...) {
        return -1;
    }
}

} // namespace

k3::boards::ServingPorts k3::boards::hikServingPorts() { return server().ports(); }

extern "C" {

int MP4_ServerSetNetPort(uint16_t videoPort, uint16_t infoPort) {
    return guarded([&] { return server().setNetPort(videoPort, infoPort); });
}
int MP4_ServerSetTTL(int) { return 0; }
int MP4_ServerCheckPassword(SERVER_CHECK_PASSWORD_CALLBACK callback) {
    return guarded([&] { server().setCheckPassword(callback); return 0; });
}
int MP4_ServerSetCapIFrame(SERVER_CAP_IFRAME_CALLBACK callback) {
    return guarded([&] { server().setCapIFrame(callback); return 0; });
}
int MP4_ServerSetBufNum(int channel, int packets) { return guarded([&] { return server().setBufNum(channel, packets); }); }
int MP4_ServerMaxUser(int channel, int users) { return guarded([&] { return server().setMaxUser(channel, users); }); }
int MP4_ServerStart(const void* startRecord) {
    return guarded([&] { return server().start(static_cast<const std::uint8_t*>(startRecord)) ? 1 : 0; });
}
int MP4_ServerWriteDataEx(int channel, const void* data, int length, int frameType, int keyFrame, int subStream) {
    return guarded([&] {
        return server().writeData(channel, static_cast<const std::uint8_t*>(data), length, frameType, keyFrame != 0,
                                  subStream);
    });
}
int MP4_ServerStop(void) { return guarded([] { server().stop(); return 0; }); }

} // extern "C"

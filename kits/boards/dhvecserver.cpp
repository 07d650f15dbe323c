// libdhvecserver.so: the streaming server face of the VEC boards.
#include "dhvecserver.h"

#include "BoardSim.h"
#include "StreamServer.h"

namespace {

k3::boards::StreamServer& server() {
    static k3::boards::StreamServer s(128);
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

k3::boards::ServingPorts k3::boards::vecServingPorts() { return server().ports(); }

extern "C" {

int DH_ServerSetNetPort(uint16_t videoPort, uint16_t infoPort) {
    return guarded([&] { return server().setNetPort(videoPort, infoPort); });
}
int DH_ServerSetTTL(int) { return 0; }
int DH_ServerCheckPassword(SERVER_CHECK_PASSWORD_CALLBACK callback) {
    return guarded([&] { server().setCheckPassword(callback); return 0; });
}
int DH_ServerSetCapIFrame(SERVER_CAP_IFRAME_CALLBACK callback) {
    return guarded([&] { server().setCapIFrame(callback); return 0; });
}
int DH_ServerSetBufNum(int channel, int packets) { return guarded([&] { return server().setBufNum(channel, packets); }); }
int DH_ServerMaxUser(int channel, int users) { return guarded([&] { return server().setMaxUser(channel, users); }); }
int DH_ServerStart(const void* startRecord) {
    return guarded([&] { return server().start(static_cast<const std::uint8_t*>(startRecord)) ? 1 : 0; });
}
int DH_ServerWriteDataEx(int channel, const void* data, int length, int frameType, int keyFrame, int subStream) {
    return guarded([&] {
        return server().writeData(channel, static_cast<const std::uint8_t*>(data), length, frameType, keyFrame != 0,
                                  subStream);
    });
}
int DH_ServerStop(void) { return guarded([] { server().stop(); return 0; }); }

} // extern "C"

// The streaming server behind HikServer.h and dhvecserver.h: serves the
// packets the driver writes to TCP peers that passed the password callback,
// in the wire format of ServerWire.h. One acceptor thread polls both
// listening sockets; each peer has a thread of its own and a bounded queue of
// reused packet buffers, so a slow peer never blocks the driver.
//
// It listens on the address "ServingAddress" of its section in
// <station home>/Settings/CaptureBoards.ini (every address when there is
// none). At most kMaxPendingPeers peers may be connected without having
// logged in (each for at most kLoginTimeoutMs); more are closed at once, so
// that nobody can tie up threads without a password.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BoardSim.h"
#include "ServerTypes.h"
#include "WireIO.h"

namespace k3::boards {

class StreamServer {
public:
    static constexpr int kMaxPendingPeers = 16;
    static constexpr int kLoginTimeoutMs = 5000;

    // maxChannels: channel bytes of the start record (64 or 128); section:
    // the kind's section of the boards' settings file ("DS40xx", "VEC").
    StreamServer(int maxChannels, const char* section);
    ~StreamServer();

    int setNetPort(std::uint16_t videoPort, std::uint16_t infoPort);
    void setCheckPassword(SERVER_CHECK_PASSWORD_CALLBACK callback);
    void setCapIFrame(SERVER_CAP_IFRAME_CALLBACK callback);
    int setBufNum(int channel, int packets);
    int setMaxUser(int channel, int users);
    bool start(const std::uint8_t* record);
    void stop();
    int writeData(int channel, const std::uint8_t* data, int length, int type, bool key, int stream);
    ServingPorts ports() const;
    int startRecordSize() const { return maxChannels_ + 8; }

    class Session;

private:
    void acceptLoop();
    void reapFinished();
    // Called by sessions.
    friend class Session;
    bool subscribe(const std::shared_ptr<Session>& s, int channel, int stream, std::int32_t& result);
    int checkPassword(const char* name, int nameLen, const char* password, int passwordLen);
    void requestKeyFrame(int channel);

    const int maxChannels_;
    const std::string section_;

    // Guards everything below up to the threads. Taken before a Session's
    // queue lock; never held while calling a callback or a socket.
    mutable std::mutex mutex_;
    std::uint16_t videoPort_ = 5050, infoPort_ = 5060;
    SERVER_CHECK_PASSWORD_CALLBACK checkPassword_ = nullptr;
    SERVER_CAP_IFRAME_CALLBACK capIFrame_ = nullptr;
    std::vector<int> bufNum_, maxUsers_;
    std::vector<bool> channelServed_;
    int channelCount_ = 0;
    bool running_ = false;
    int boundVideo_ = 0, boundInfo_ = 0;
    std::string boundAddress_;
    std::list<std::shared_ptr<Session>> sessions_;
    // The latest system header per channel and stream, sent first to a new peer.
    std::vector<std::array<std::vector<std::uint8_t>, 2>> headers_;

    std::atomic<bool> stopping_{false};
    Socket videoListen_, infoListen_;   // owned by start/stop and the acceptor
    std::thread acceptor_;
};

} // namespace k3::boards

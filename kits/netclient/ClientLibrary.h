// The core of the network board client libraries (hikclient.h,
// dhvecclient.h): one ClientLibrary per face, holding the serving station's
// ports and up to 256 connections. Each connection has a thread of its own
// that connects, logs in to one channel of the serving station (kits/boards
// wire format, framed by WireIO.h) and reads its packets: while its capture
// runs they go to the data callback, and while someone wants pictures (a
// live video surface or a picture callback) they are decoded, painted and
// handed out.
//
// Locking: mutex_ guards the ports, the start-up flag and the connection
// table; it is never held while a socket is used, a thread is joined or a
// callback runs. A connection's switches (capture, picture callback) are
// atomics read by its thread for every packet.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "NetClientTypes.h"

namespace k3::netclient {

// How a face differs from the other.
struct FaceProfile {
    std::uint16_t defaultVideoPort;
    std::uint16_t defaultInfoPort;
    // Put before a stream header handed to the data callback; nullptr: none.
    const char* headerSignature;
    // The data callback's first argument: the handle (true) or the remote channel.
    bool dataIdIsHandle;
};

class Connection;

class ClientLibrary {
public:
    static constexpr int kMaxConnections = 256;
    static constexpr int kConnectTimeoutMs = 1000;
    static constexpr int kReplyTimeoutMs = 1000;

    explicit ClientLibrary(const FaceProfile& profile);
    ~ClientLibrary();

    int setNetPort(std::uint16_t videoPort, std::uint16_t infoPort);
    int startup();
    int cleanup();
    std::int32_t channelCount(const char* address);
    std::int32_t start(const CLIENT_VIDEOINFO* info, CLIENT_DATA_CALLBACK callback);
    int stop(std::int32_t handle);
    int setCapture(std::int32_t handle, bool on);
    int setPictureCallback(std::int32_t handle, CLIENT_CAPPIC_CALLBACK callback);
    int savePicture(std::int32_t handle, const char* path);

    // Bytes and packets received by all connections since loading (benchmarks).
    std::uint64_t packetsReceived() const { return packets_.load(std::memory_order_relaxed); }

private:
    friend class Connection;
    std::shared_ptr<Connection> find(std::int32_t handle);

    const FaceProfile profile_;
    std::mutex mutex_;
    std::uint16_t videoPort_, infoPort_;
    bool started_ = false;
    std::array<std::shared_ptr<Connection>, kMaxConnections> connections_;
    std::atomic<std::uint64_t> packets_{0};
};

} // namespace k3::netclient

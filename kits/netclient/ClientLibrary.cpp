// The network board client core (ClientLibrary.h): connections to the board
// streaming server of another station.
#include "ClientLibrary.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "BoardTypes.h"
#include "LiveView.h"
#include "ServerWire.h"
#include "WireIO.h"
#include "common/LittleEndian.h"

namespace k3::netclient {

namespace {

using Fd = boards::Socket;

// Wraps the raw descriptor that the wire helper returns into an owning socket, so every early
// return below closes it; stop is the flag that can abort the connect before its timeout.
Fd connectTo(const std::string& host, std::uint16_t port, int timeoutMs, const std::atomic<bool>& stop) {
    return Fd(boards::wire::connectTo(host.c_str(), port, timeoutMs, stop));
}

// Stream headers of either the main or the sub stream; deliver() signs these and never decodes
// them.
bool isHeader(int type) { return type == PktSysHeader || type == PktSubSysHeader; }

} // namespace

// One connection: its copy of the request, its socket and thread.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    // Copies every text of the request, turning a null pointer into an empty string, so the
    // caller's record may be freed once start() returns; any nonzero image format selects stream
    // 1.
    Connection(ClientLibrary& library, std::int32_t handle, const CLIENT_VIDEOINFO& info,
               CLIENT_DATA_CALLBACK callback, std::uint16_t port)
        : library_(library), handle_(handle), channel_(info.m_bRemoteChannel), stream_(info.m_nImgFormat ? 1 : 0),
          host_(info.m_sIPAddress ? info.m_sIPAddress : ""), name_(info.m_sUserName ? info.m_sUserName : ""),
          password_(info.m_sUserPassword ? info.m_sUserPassword : ""),
          window_(static_cast<std::uint32_t>(info.m_hShowVideo)), port_(port), callback_(callback) {}

    // The thread holds its own shared pointer to the connection, so the connection outlives its
    // removal from the library's table until run() ends.
    void start() { thread_ = std::thread([self = shared_from_this()] { self->run(); }); }

    // Ends the thread; joins it unless called on it (from inside a callback).
    void stop() {
        stop_ = true;
        // A callback that stops its own connection cannot join its own thread; detaching lets the
        // thread finish after the loop sees stop_.
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();
            return;
        }
        if (thread_.joinable()) thread_.join();
    }

    // These switches are set from caller threads and read by the connection's thread for every
    // packet, hence atomics.
    std::atomic<bool> capture{false};
    std::atomic<CLIENT_CAPPIC_CALLBACK> pictureCallback{nullptr};
    std::atomic<bool> keyFrameWanted{false};

    bool savePicture(const std::string& path) { return view_.saveJpeg(path); }

private:
    void run() {
        try {
            session();
        } catch (...) {
            // Nothing leaves the connection's thread; the connection just ends.
        }
    }

    void session() {
        // The video port is captured when the connection is created, so a later setNetPort()
        // affects only new connections.
        Fd s = connectTo(host_, port_, ClientLibrary::kConnectTimeoutMs, stop_);
        if (!s) return;
        const int fd = s.get();
        // Login: channel, stream, name and password lengths, then the texts.
        const std::size_t n = std::min(name_.size(), boards::wire::kMaxNameLength);
        // Both lengths travel in one byte each. For example, name "02" and password "user|pass"
        // give n = 2 and m = 9, so the message is the fixed part plus 11 bytes, with the name at
        // offset 8 and the password at offset 10.
        const std::size_t m = std::min(password_.size(), boards::wire::kMaxPasswordLength);
        std::vector<std::uint8_t> login(boards::wire::kLoginFixedSize + n + m);
        storeLE<std::int32_t>(login.data(), channel_);
        login[4] = static_cast<std::uint8_t>(stream_);
        login[5] = static_cast<std::uint8_t>(n);
        login[6] = static_cast<std::uint8_t>(m);
        std::memcpy(login.data() + 8, name_.data(), n);
        std::memcpy(login.data() + 8 + n, password_.data(), m);
        if (!boards::wire::sendMessage(fd, boards::wire::MessageKind::Login, login.data(),
                                       static_cast<std::uint32_t>(login.size()), stop_))
            return;
        boards::wire::MessageKind kind;
        std::uint32_t len = 0;
        // The server asks its password callback before it answers.
        if (!boards::wire::readHeader(fd, kind, len, 10000, stop_) || kind != boards::wire::MessageKind::LoginReply ||
            len != 8)
            return;
        std::uint8_t reply[8];
        if (!boards::wire::recvAll(fd, reply, 8, ClientLibrary::kReplyTimeoutMs, stop_)) return;
        // Any other answer ends the thread quietly, and the handle stays in the table until stop()
        // or cleanup().
        if (loadLE<std::int32_t>(reply) != boards::wire::kLoginAccepted) return;

        std::vector<std::uint8_t> payload;
        // Kept across packets so signing a header reuses one buffer instead of allocating for
        // every header.
        std::vector<std::uint8_t> signed_;   // signature + header
        while (!stop_) {
            // The request is sent from this thread only, so the socket is never written by two
            // threads at once.
            if (keyFrameWanted.exchange(false) &&
                !boards::wire::sendMessage(fd, boards::wire::MessageKind::KeyFrameRequest, nullptr, 0, stop_))
                return;
            pollfd p{fd, POLLIN, 0};
            // A timeout or an interrupted poll just loops, so stop_ and key frame requests are
            // checked at least every kPollMs.
            if (::poll(&p, 1, boards::wire::kPollMs) <= 0) continue;
            if (!boards::wire::readHeader(fd, kind, len, 5000, stop_)) return;
            payload.resize(len);
            // Every message is read in full, even one that is then ignored, so the next header
            // starts at the right byte.
            if (len && !boards::wire::recvAll(fd, payload.data(), len, 5000, stop_)) return;
            // Non-frame messages and frames too short for the fixed part are dropped without
            // ending the connection.
            if (kind != boards::wire::MessageKind::Frame || len < boards::wire::kFrameFixedSize) continue;
            const int type = loadLE<std::int32_t>(payload.data() + 4);
            const bool key = payload[8] != 0;
            const std::uint8_t* data = payload.data() + boards::wire::kFrameFixedSize;
            const std::size_t size = len - boards::wire::kFrameFixedSize;
            library_.packets_.fetch_add(1, std::memory_order_relaxed);
            deliver(type, key, data, size, signed_);
        }
    }

    void deliver(int type, bool key, const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& signed_) {
        const FaceProfile& face = library_.profile_;
        // Empty packets never reach the data callback; the id depends on the face, as the handle
        // or as the remote channel.
        if (capture.load(std::memory_order_acquire) && size > 0) {
            const std::int32_t id = face.dataIdIsHandle ? handle_ : channel_;
            if (isHeader(type) && face.headerSignature) {
                // The signature is always 4 bytes; an 8-byte header becomes a 12-byte packet.
                signed_.assign(face.headerSignature, face.headerSignature + 4);
                signed_.insert(signed_.end(), data, data + size);
                callback_(id, reinterpret_cast<const char*>(signed_.data()), static_cast<std::uint32_t>(signed_.size()));
            } else {
                callback_(id, reinterpret_cast<const char*>(data), static_cast<std::uint32_t>(size));
            }
        }
        // Only packets with a frame bit go to the decoder, while headers and other types have
        // already gone to the data callback.
        if (isHeader(type) || !(type & (PktIFrames | PktPFrames | PktSubIFrames | PktSubPFrames))) return;
        const bool consumer = pictureCallback.load() != nullptr;
        // feed() returning true means the decoder cannot start on this unit, so the next loop turn
        // asks the server for a key frame.
        if (view_.feed(data, size, key, consumer, [&](const AVFrame& frame) { handOut(frame); }))
            keyFrameWanted = true;
    }

    void handOut(const AVFrame& frame) {
        CLIENT_CAPPIC_CALLBACK cb = pictureCallback.load();
        if (!cb || stop_) return;
        const std::vector<std::uint8_t>* i420 = nullptr;
        if (!view_.toI420(frame, i420)) return;
        // Steady clock milliseconds truncated to 32 bits, so the time stamp wraps about every 49.7
        // days.
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
        cb(handle_, reinterpret_cast<const char*>(i420->data()), static_cast<std::uint32_t>(i420->size()), frame.width,
           frame.height, static_cast<std::uint32_t>(ms.count()), 0, 1);
    }

    ClientLibrary& library_;
    const std::int32_t handle_;
    const std::int32_t channel_;
    const int stream_;
    const std::string host_, name_, password_;
    const std::uint32_t window_;
    const std::uint16_t port_;
    const CLIENT_DATA_CALLBACK callback_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    LiveView view_{window_};
};

ClientLibrary::ClientLibrary(const FaceProfile& profile)
    : profile_(profile), videoPort_(profile.defaultVideoPort), infoPort_(profile.defaultInfoPort) {}

ClientLibrary::~ClientLibrary() { cleanup(); }

int ClientLibrary::setNetPort(std::uint16_t videoPort, std::uint16_t infoPort) {
    std::lock_guard lock(mutex_);
    videoPort_ = videoPort;
    infoPort_ = infoPort;
    return 1;
}

int ClientLibrary::startup() {
    std::lock_guard lock(mutex_);
    started_ = true;
    return 1;
}

int ClientLibrary::cleanup() {
    std::array<std::shared_ptr<Connection>, kMaxConnections> all;
    {
        std::lock_guard lock(mutex_);
        started_ = false;
        // Swapping with an empty array takes every connection out under the lock; the threads are
        // then joined outside it, so a callback that calls back into the library cannot deadlock.
        all.swap(connections_);
    }
    for (auto& c : all)
        if (c) c->stop();
    return 1;
}

std::int32_t ClientLibrary::channelCount(const char* address) {
    if (!address) return 0;
    std::uint16_t port;
    {
        std::lock_guard lock(mutex_);
        if (!started_) return 0;
        port = infoPort_;
    }
    // Never set: this query cannot be cancelled and is bounded only by its timeouts.
    const std::atomic<bool> never{false};
    Fd s = connectTo(address, port, kConnectTimeoutMs, never);
    if (!s) return 0;
    if (!boards::wire::sendMessage(s.get(), boards::wire::MessageKind::ChannelCountQuery, nullptr, 0, never)) return 0;
    boards::wire::MessageKind kind;
    std::uint32_t len = 0;
    std::uint8_t count[4];
    if (!boards::wire::readHeader(s.get(), kind, len, kReplyTimeoutMs, never) ||
        kind != boards::wire::MessageKind::ChannelCount || len != 4 ||
        !boards::wire::recvAll(s.get(), count, 4, kReplyTimeoutMs, never))
        return 0;
    // A negative count gives 0; a larger one keeps its low 16 bits, so 70000 would read as 4464.
    return std::max<std::int32_t>(0, loadLE<std::int32_t>(count)) & 0xFFFF;
}

std::int32_t ClientLibrary::start(const CLIENT_VIDEOINFO* info, CLIENT_DATA_CALLBACK callback) {
    if (!info || !callback) return -1;
    std::shared_ptr<Connection> c;
    {
        std::lock_guard lock(mutex_);
        if (!started_) return -1;
        std::int32_t handle = -1;
        // The lowest free slot becomes the handle, so handles freed by stop() are reused first.
        for (int i = 0; i < kMaxConnections && handle < 0; ++i)
            if (!connections_[static_cast<std::size_t>(i)]) handle = i;
        if (handle < 0) return -1;
        c = std::make_shared<Connection>(*this, handle, *info, callback, videoPort_);
        connections_[static_cast<std::size_t>(handle)] = c;
        // start() only spawns the thread, so holding the mutex here never waits on the network.
        c->start();
        return handle;
    }
}

std::shared_ptr<Connection> ClientLibrary::find(std::int32_t handle) {
    // Range check before the lock, since the table has exactly kMaxConnections slots.
    if (handle < 0 || handle >= kMaxConnections) return nullptr;
    std::lock_guard lock(mutex_);
    return connections_[static_cast<std::size_t>(handle)];
}

int ClientLibrary::stop(std::int32_t handle) {
    std::shared_ptr<Connection> c;
    {
        std::lock_guard lock(mutex_);
        if (handle < 0 || handle >= kMaxConnections) return 0;
        // Moving the pointer out frees the slot at once, and a second stop() of the same handle
        // finds nothing and returns 0.
        c = std::move(connections_[static_cast<std::size_t>(handle)]);
    }
    if (!c) return 0;
    // Joined outside the lock; once this returns, the thread, and with it each callback, has
    // ended, except when called from that thread.
    c->stop();
    return 1;
}

int ClientLibrary::setCapture(std::int32_t handle, bool on) {
    auto c = find(handle);
    if (!c) return 0;
    // Every switch-on asks for a key frame (a recording or ring may just have
    // begun), so that what is written from now on decodes from its start.
    c->capture = on;
    if (on) c->keyFrameWanted = true;
    return 1;
}

int ClientLibrary::setPictureCallback(std::int32_t handle, CLIENT_CAPPIC_CALLBACK callback) {
    auto c = find(handle);
    if (!c) return 0;
    c->pictureCallback = callback;
    return 1;
}

int ClientLibrary::savePicture(std::int32_t handle, const char* path) {
    auto c = find(handle);
    // A null path fails without touching the connection.
    return c && path && c->savePicture(path) ? 1 : 0;
}

} // namespace k3::netclient

// The simulated streaming server (StreamServer.h, wire format ServerWire.h).
#include "StreamServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "BoardTypes.h"
#include "ServerWire.h"
#include "WireIO.h"
#include "common/IniFile.h"
#include "common/LittleEndian.h"
#include "platform/ProgramFolder.h"

namespace k3::boards {

namespace {

// The time limit given to readHeader and recvAll for the info query and for the login.
constexpr int kLoginTimeoutMs = StreamServer::kLoginTimeoutMs;

using wire::kPollMs;
using wire::putHeader;
using wire::readHeader;
using wire::recvAll;
using wire::sendAll;

// Port 0 lets the kernel choose, so the port actually bound is read back into bound. A failure
// returns a default Socket, which start() treats as false.
Socket listenOn(in_addr_t address, std::uint16_t port, int& bound) {
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!s) return {};
    int one = 1;
    ::setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = address;
    if (::bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 || ::listen(s.get(), 16) < 0) return {};
    socklen_t len = sizeof a;
    ::getsockname(s.get(), reinterpret_cast<sockaddr*>(&a), &len);
    bound = ntohs(a.sin_port);
    return s;
}

} // namespace

// One peer: its socket, thread and queue of frames.
class StreamServer::Session : public std::enable_shared_from_this<StreamServer::Session> {
public:
    // info picks the protocol run() speaks: true for a connection accepted on the info port.
    Session(StreamServer& server, Socket socket, bool info) : server_(server), socket_(std::move(socket)), info_(info) {}

    // The thread holds a shared_ptr to the session, so the session lives until run returns, even
    // after it leaves sessions_. shared_from_this requires the session to be owned by a shared_ptr
    // already.
    void start() { thread_ = std::thread([self = shared_from_this()] { self->run(); }); }
    // shutdown breaks the thread out of its socket calls, and notify wakes its queue wait. stop_
    // is also passed to the wire helpers.
    void stop() {
        stop_ = true;
        ::shutdown(socket_.get(), SHUT_RDWR);
        wake_.notify_all();
    }
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    bool finished() const { return finished_.load(); }
    // Connected, not logged in yet (nor finished).
    bool pending() const { return !subscribed_ && !finished_.load(); }
    bool subscribedTo(int channel, int stream) const { return subscribed_ && channel_ == channel && stream_ == stream; }
    int channel() const { return channel_; }
    bool subscribed() const { return subscribed_; }

    // Under the server's lock: copies one frame into a reused slot.
    void enqueue(int channel, const std::uint8_t* data, int length, int type, bool key, int stream) {
        std::lock_guard lock(queueMutex_);
        const bool header = type == PktSysHeader || type == PktSubSysHeader;
        // Until a key frame arrives, only key frames and system headers get in. The header that
        // subscribe queues therefore comes before the first picture.
        if (waitKey_ && !key && !header) return;
        // Queue full, for example 80 of 80 slots: everything queued is discarded. A key frame
        // becomes the first entry of the emptied queue; anything else is dropped.
        if (count_ == slots_.size()) {
            // The peer is too slow: drop what is queued, resume at a key frame.
            count_ = 0;
            waitKey_ = true;
            if (!key) return;
        }
        if (key) waitKey_ = false;
        // Ring buffer: the new frame goes count_ slots after the oldest. Slots keep their
        // capacity.
        auto& slot = slots_[(head_ + count_) % slots_.size()];
        // For example, a 1000-byte packet takes 12 + 12 + 1000 = 1024 bytes, and the header's
        // payload length is 1012.
        const std::size_t total = wire::kHeaderSize + wire::kFrameFixedSize + static_cast<std::size_t>(length);
        slot.resize(total);
        putHeader(slot.data(), wire::MessageKind::Frame, static_cast<std::uint32_t>(total - wire::kHeaderSize));
        std::uint8_t* f = slot.data() + wire::kHeaderSize;
        storeLE<std::int32_t>(f, channel);
        storeLE<std::int32_t>(f + 4, type);
        f[8] = key ? 1 : 0;
        f[9] = static_cast<std::uint8_t>(stream);
        storeLE<std::uint16_t>(f + 10, 0);
        std::memcpy(f + wire::kFrameFixedSize, data, static_cast<std::size_t>(length));
        ++count_;
        wake_.notify_one();
    }

    // subscribe sets these three under the server's lock, and writeData and acceptLoop read them
    // under the same lock.
    bool subscribed_ = false;   // written under the server's lock
    int channel_ = -1;
    int stream_ = 0;

    // Clamps the size to 2..1000 (a request of 1 gives 2) and empties the ring. waitKey_ makes the
    // first picture delivered a key frame.
    void setQueueSize(int packets) {
        std::lock_guard lock(queueMutex_);
        slots_.resize(static_cast<std::size_t>(std::clamp(packets, 2, 1000)));
        head_ = count_ = 0;
        waitKey_ = true;
    }

private:
    void run() {
        if (info_) serveInfo();
        else serveVideo();
        // finished_ is set last, so reapFinished joins only a thread that has left its serve
        // function.
        finished_ = true;
    }

    void serveInfo() {
        wire::MessageKind kind;
        std::uint32_t len;
        // Anything but an empty ChannelCountQuery ends the connection without a reply.
        if (!readHeader(socket_.get(), kind, len, kLoginTimeoutMs, stop_) || kind != wire::MessageKind::ChannelCountQuery ||
            len != 0)
            return;
        std::uint8_t reply[wire::kHeaderSize + 4];
        putHeader(reply, wire::MessageKind::ChannelCount, 4);
        std::int32_t count;
        {
            std::lock_guard lock(server_.mutex_);
            count = server_.channelCount_;
        }
        storeLE<std::int32_t>(reply + wire::kHeaderSize, count);
        sendAll(socket_.get(), reply, sizeof reply, stop_);
    }

    void sendReply(std::int32_t result, std::int32_t count) {
        std::uint8_t reply[wire::kHeaderSize + 8];
        putHeader(reply, wire::MessageKind::LoginReply, 8);
        storeLE<std::int32_t>(reply + wire::kHeaderSize, result);
        storeLE<std::int32_t>(reply + wire::kHeaderSize + 4, count);
        sendAll(socket_.get(), reply, sizeof reply, stop_);
    }

    // Order: header, login body, name check, password callback, subscribe, reply, key-frame
    // request, then the frame loop.
    void serveVideo() {
        const int fd = socket_.get();
        wire::MessageKind kind;
        std::uint32_t len;
        // The length is bounded to 8..200 bytes before the read, so the fixed login buffer cannot
        // overflow.
        if (!readHeader(fd, kind, len, kLoginTimeoutMs, stop_) || kind != wire::MessageKind::Login ||
            len < wire::kLoginFixedSize || len > wire::kLoginFixedSize + wire::kMaxNameLength + wire::kMaxPasswordLength)
            return;
        std::uint8_t login[wire::kLoginFixedSize + wire::kMaxNameLength + wire::kMaxPasswordLength];
        if (!recvAll(fd, login, len, kLoginTimeoutMs, stop_)) return;
        const int channel = loadLE<std::int32_t>(login);
        const int stream = login[4];
        const std::size_t nameLen = login[5], passLen = login[6];
        // The lengths stated inside the login must add up exactly to the payload length.
        if (nameLen > wire::kMaxNameLength || passLen > wire::kMaxPasswordLength ||
            wire::kLoginFixedSize + nameLen + passLen != len || stream > 1)
            return;
        const char* name = reinterpret_cast<const char*>(login + wire::kLoginFixedSize);
        const char* password = name + nameLen;
        // The password callback judges the camera named in the login; the
        // peer gets only the channel that name stands for ("01" is channel 0),
        // never another one that it asks for beside it.
        char channelName[16];
        // At least two digits: channel 0 gives "01" and channel 11 gives "12". Negative channels
        // are refused by the test below.
        std::snprintf(channelName, sizeof channelName, "%.2d", channel + 1);
        if (channel < 0 || std::string_view(name, nameLen) != channelName) {
            sendReply(wire::kLoginRefused, 0);
            return;
        }
        // The count is read before the callback, because the callback runs without the lock.
        std::int32_t count = 0;
        {
            std::lock_guard lock(server_.mutex_);
            count = server_.channelCount_;
        }
        if (server_.checkPassword(name, static_cast<int>(nameLen), password, static_cast<int>(passLen)) != 0) {
            sendReply(wire::kLoginRefused, 0);
            return;
        }
        std::int32_t result = wire::kLoginAccepted;
        // On refusal, result holds kLoginNoChannel or kLoginTooManyUsers, and the reply still
        // carries the channel count.
        if (!server_.subscribe(shared_from_this(), channel, stream, result)) {
            sendReply(result, count);
            return;
        }
        sendReply(wire::kLoginAccepted, count);
        // The new queue waits for a key frame, so asking for one now shortens that wait.
        server_.requestKeyFrame(channel);
        std::vector<std::uint8_t> sending;
        // Each turn waits up to kPollMs for a frame, then sends it outside the queue lock so that
        // writeData never waits on the network, then checks for requests.
        while (!stop_) {
            {
                std::unique_lock lock(queueMutex_);
                wake_.wait_for(lock, std::chrono::milliseconds(kPollMs), [&] { return count_ > 0 || stop_.load(); });
                if (count_ > 0) {
                    // Swapping keeps both buffers' capacity: no allocation per frame.
                    sending.swap(slots_[head_]);
                    head_ = (head_ + 1) % slots_.size();
                    --count_;
                } else {
                    // Cleared on a timeout so a frame that was already sent is not sent again.
                    sending.clear();
                }
            }
            if (!sending.empty() && !sendAll(fd, sending.data(), sending.size(), stop_)) return;
            if (!readRequests()) return;
        }
    }

    // Key-frame requests of the peer; false when it left or misbehaved.
    bool readRequests() {
        pollfd p{socket_.get(), POLLIN, 0};
        // A zero timeout only checks for input. A peer that closed is readable too, and readHeader
        // then fails, which ends the session.
        if (::poll(&p, 1, 0) <= 0) return true;
        wire::MessageKind kind;
        std::uint32_t len;
        if (!readHeader(socket_.get(), kind, len, 1000, stop_)) return false;
        // Any other message ends the session, as the wire format requires.
        if (kind != wire::MessageKind::KeyFrameRequest || len != 0) return false;
        server_.requestKeyFrame(channel_);
        return true;
    }

    StreamServer& server_;
    Socket socket_;
    const bool info_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::thread thread_;

    // Guards the queue: slots_, head_, count_, waitKey_.
    std::mutex queueMutex_;
    std::condition_variable wake_;
    std::vector<std::vector<std::uint8_t>> slots_;
    // head_ is the slot of the oldest queued frame; count_ is the number of frames queued.
    std::size_t head_ = 0, count_ = 0;
    bool waitKey_ = true;
};

// Each channel gets 80 queued packets and 30 users, and room for one header per stream (main and
// sub).
StreamServer::StreamServer(int maxChannels, const char* section)
    : maxChannels_(maxChannels), section_(section), bufNum_(maxChannels, 80), maxUsers_(maxChannels, 30),
      channelServed_(maxChannels, false), headers_(maxChannels) {}

// Stopping joins every session thread, so none still refers to this server afterwards.
StreamServer::~StreamServer() { stop(); }

// Only stored here; start() binds to these ports.
int StreamServer::setNetPort(std::uint16_t videoPort, std::uint16_t infoPort) {
    std::lock_guard lock(mutex_);
    videoPort_ = videoPort;
    infoPort_ = infoPort;
    return 0;
}

void StreamServer::setCheckPassword(SERVER_CHECK_PASSWORD_CALLBACK callback) {
    std::lock_guard lock(mutex_);
    checkPassword_ = callback;
}

void StreamServer::setCapIFrame(SERVER_CAP_IFRAME_CALLBACK callback) {
    std::lock_guard lock(mutex_);
    capIFrame_ = callback;
}

// Applies to peers that subscribe later, because subscribe sizes each queue.
int StreamServer::setBufNum(int channel, int packets) {
    std::lock_guard lock(mutex_);
    if (channel < 0 || channel >= maxChannels_ || packets < 1) return -1;
    bufNum_[channel] = std::min(packets, 1000);
    return 0;
}

int StreamServer::setMaxUser(int channel, int users) {
    std::lock_guard lock(mutex_);
    // users 0 refuses every subscriber of the channel. Values above 256 are capped at 256.
    if (channel < 0 || channel >= maxChannels_ || users < 0) return -1;
    maxUsers_[channel] = std::min(users, 256);
    return 0;
}

bool StreamServer::start(const std::uint8_t* record) {
    if (!record) return false;
    std::lock_guard lock(mutex_);
    if (running_) return false;
    // The count byte sits just after the per-channel bytes. With count 4 and bytes 1, 1, 0, 1,
    // channels 0, 1 and 3 are served.
    const int count = record[maxChannels_];
    if (count > maxChannels_) return false;
    for (int i = 0; i < maxChannels_; ++i) channelServed_[i] = i < count && record[i] != 0;
    // Headers from an earlier run are not sent to new peers.
    for (auto& h : headers_) h[0].clear(), h[1].clear();
    // Every address unless the settings name one.
    const std::string wanted =
        TIniFile(platform::programFolder() / "Settings" / "CaptureBoards.ini").ReadString(section_, "ServingAddress", "");
    in_addr address{};
    address.s_addr = htonl(INADDR_ANY);
    // Text that is not an IPv4 address fails the start.
    if (!wanted.empty() && ::inet_pton(AF_INET, wanted.c_str(), &address) != 1) return false;
    int bv = 0, bi = 0;
    Socket v = listenOn(address.s_addr, videoPort_, bv);
    Socket in = listenOn(address.s_addr, infoPort_, bi);
    if (!v || !in) return false;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    boundAddress_ = text;
    videoListen_ = std::move(v);
    infoListen_ = std::move(in);
    boundVideo_ = bv;
    boundInfo_ = bi;
    // Published only after both listeners are bound, so a failed start leaves running_ false.
    channelCount_ = count;
    running_ = true;
    stopping_ = false;
    acceptor_ = std::thread([this] { acceptLoop(); });
    return true;
}

// Sessions are taken under the lock but stopped and joined outside it, since their threads take
// mutex_ themselves.
void StreamServer::stop() {
    std::list<std::shared_ptr<Session>> sessions;
    {
        std::lock_guard lock(mutex_);
        if (!running_) return;
        running_ = false;
        sessions.swap(sessions_);
        boundVideo_ = boundInfo_ = 0;
    }
    stopping_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    // The acceptor may have added sessions after the swap; collect them too.
    {
        std::lock_guard lock(mutex_);
        sessions.splice(sessions.end(), sessions_);
    }
    for (auto& s : sessions) s->stop();
    for (auto& s : sessions) s->join();
    // The listeners close last, once the acceptor no longer polls them.
    videoListen_.reset();
    infoListen_.reset();
}

ServingPorts StreamServer::ports() const {
    std::lock_guard lock(mutex_);
    // While stopped, both ports read 0 and the address is empty.
    return {boundVideo_, boundInfo_, running_ ? boundAddress_ : std::string()};
}

void StreamServer::acceptLoop() {
    while (!stopping_) {
        pollfd p[2] = {{videoListen_.get(), POLLIN, 0}, {infoListen_.get(), POLLIN, 0}};
        // The kPollMs timeout bounds how long stopping_ goes unnoticed. Index 1 is the info
        // listener.
        if (::poll(p, 2, kPollMs) > 0) {
            for (int i = 0; i < 2; ++i) {
                if (!(p[i].revents & POLLIN)) continue;
                Socket peer(::accept4(p[i].fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
                if (!peer) continue;
                int one = 1;
                ::setsockopt(peer.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                auto s = std::make_shared<Session>(*this, std::move(peer), i == 1);
                {
                    std::lock_guard lock(mutex_);
                    if (!running_) return;
                    // Pending peers include info connections that are still open.
                    const auto waiting = std::count_if(sessions_.begin(), sessions_.end(),
                                                       [](const auto& o) { return o->pending(); });
                    // Too many peers without a login: this one is closed at once.
                    if (waiting >= kMaxPendingPeers) continue;
                    sessions_.push_back(s);
                }
                // Started outside the lock. The thread can call subscribe, which takes it.
                s->start();
            }
        }
        reapFinished();
    }
}

void StreamServer::reapFinished() {
    std::list<std::shared_ptr<Session>> done;
    {
        std::lock_guard lock(mutex_);
        // next is saved first because splice moves it into done.
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            auto next = std::next(it);
            if ((*it)->finished()) done.splice(done.end(), sessions_, it);
            it = next;
        }
    }
    for (auto& s : done) s->join();
}

bool StreamServer::subscribe(const std::shared_ptr<Session>& s, int channel, int stream, std::int32_t& result) {
    std::lock_guard lock(mutex_);
    // All of this runs under one lock, so the user count and the new subscription cannot race
    // another login.
    if (channel < 0 || channel >= maxChannels_ || !channelServed_[channel]) {
        result = wire::kLoginNoChannel;
        return false;
    }
    // Users are counted over both streams of the channel.
    const auto users = std::count_if(sessions_.begin(), sessions_.end(),
                                     [&](const auto& o) { return o->subscribed() && o->channel() == channel; });
    if (users >= maxUsers_[channel]) {
        result = wire::kLoginTooManyUsers;
        return false;
    }
    s->setQueueSize(bufNum_[channel]);
    s->channel_ = channel;
    s->stream_ = stream;
    s->subscribed_ = true;
    const auto& header = headers_[channel][stream];
    if (!header.empty())
        s->enqueue(channel, header.data(), static_cast<int>(header.size()), stream ? PktSubSysHeader : PktSysHeader,
                   false, stream);
    return true;
}

int StreamServer::checkPassword(const char* name, int nameLen, const char* password, int passwordLen) {
    SERVER_CHECK_PASSWORD_CALLBACK cb;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock and called outside it, so the callback may call back into the
        // server.
        cb = checkPassword_;
    }
    // Without a password callback nobody is let in.
    return cb ? cb(name, nameLen, password, passwordLen) : -1;
}

void StreamServer::requestKeyFrame(int channel) {
    SERVER_CAP_IFRAME_CALLBACK cb;
    {
        std::lock_guard lock(mutex_);
        cb = capIFrame_;
    }
    if (cb) cb(channel);
}

int StreamServer::writeData(int channel, const std::uint8_t* data, int length, int type, bool key, int stream) {
    // The length limit keeps the Frame payload within kMaxPayload: 4194304 - 12 = 4194292 bytes at
    // most.
    if (!data || length <= 0 || stream < 0 || stream > 1 ||
        static_cast<std::uint32_t>(length) > wire::kMaxPayload - wire::kFrameFixedSize)
        return -1;
    std::lock_guard lock(mutex_);
    if (!running_ || channel < 0 || channel >= maxChannels_) return -1;
    // Kept even with no peers, so a later subscriber gets the newest header.
    if (type == PktSysHeader || type == PktSubSysHeader) headers_[channel][stream].assign(data, data + length);
    for (auto& s : sessions_)
        if (s->subscribedTo(channel, stream)) s->enqueue(channel, data, length, type, key, stream);
    return 0;
}

} // namespace k3::boards

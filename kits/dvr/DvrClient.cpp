// The DVR network client core (DvrClient.h): log-ins and live streams of the
// simulated recorders.
#include "DvrClient.h"

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>
#include <algorithm>

#include "DvrWire.h"
#include "LiveView.h"
#include "WireIO.h"
#include "common/LittleEndian.h"

namespace k3::dvr {

namespace {

namespace bw = boards::wire;
using boards::Socket;

// Makes at least one attempt even when tries is 0 or negative, and stops early once stop is set.
// Each attempt may wait up to waitMs. When every attempt fails, the result is an empty Socket.
Socket connectTries(const std::string& host, std::uint16_t port, int waitMs, int tries, const std::atomic<bool>& stop) {
    for (int i = 0; i < std::max(1, tries) && !stop; ++i) {
        Socket s(bw::connectTo(host.c_str(), port, waitMs, stop));
        if (s) return s;
    }
    return {};
}

// Ends a thread; joins it unless called on it (from inside a handler).
void finish(std::thread& t) {
    if (!t.joinable()) return;
    // Joining a thread from itself would throw, so it is detached instead. This happens when the
    // lost handler, running on a log-in's listening thread, logs that log-in out.
    if (t.get_id() == std::this_thread::get_id()) t.detach();
    else t.join();
}

} // namespace

// One log-in: its connection and the thread that listens to the heartbeats.
class DvrClient::Login : public std::enable_shared_from_this<DvrClient::Login> {
public:
    Login(DvrClient& client, int number, std::string host, std::uint16_t port)
        : client_(client), number_(number), host_(std::move(host)), port_(port) {}

    // Connects and logs in (caller's thread).
    std::int32_t open(const std::string& user, const std::string& password, int waitMs, int tries, std::string& serial,
                      int& channels) {
        // A connection that cannot be made is reported as unreachable, the same as a dead network.
        socket_ = connectTries(host_, port_, waitMs, tries, stop_);
        if (!socket_) return kLoginUnreachable;
        const int fd = socket_.get();
        // Name and password are each cut to 64 bytes so their lengths fit the u8 fields. For
        // example, a 100-byte name sends 64 bytes and gives a request of 4 + 64 + m bytes.
        const std::size_t n = std::min(user.size(), wire::kMaxText);
        const std::size_t m = std::min(password.size(), wire::kMaxText);
        std::vector<std::uint8_t> req(wire::kLoginFixedSize + n + m);
        // Bytes 2..3 stay zero as the reserved field, because the vector is value-initialised.
        req[0] = static_cast<std::uint8_t>(n);
        req[1] = static_cast<std::uint8_t>(m);
        std::memcpy(req.data() + 4, user.data(), n);
        std::memcpy(req.data() + 4 + n, password.data(), m);
        bw::MessageKind kind;
        std::uint32_t len = 0;
        std::uint8_t reply[wire::kLoginReplySize];
        // A failed send, a header of another kind, a length other than the 60-byte reply, or a
        // short read all count as unreachable rather than refused.
        if (!bw::sendMessage(fd, wire::kLogin, req.data(), static_cast<std::uint32_t>(req.size()), stop_) ||
            !bw::readHeader(fd, kind, len, waitMs, stop_) || kind != wire::kLoginReply || len != sizeof reply ||
            !bw::recvAll(fd, reply, sizeof reply, waitMs, stop_))
            return kLoginUnreachable;
        // Only kAccepted continues. Any other code, including kNoChannel, kNoSession and unknown
        // values, becomes kLoginRefused.
        switch (loadLE<std::int32_t>(reply)) {
        case wire::kAccepted: break;
        case wire::kWrongPassword: return kLoginWrongPassword;
        default: return kLoginRefused;
        }
        session_ = loadLE<std::uint32_t>(reply + 4);
        channels = reply[8];
        const char* s = reinterpret_cast<const char*>(reply + 12);
        // strnlen keeps the serial within its 48 bytes when the recorder fills them without a
        // terminating zero.
        serial.assign(s, strnlen(s, wire::kSerialSize));
        // The thread holds a shared_ptr to the Login, so the object lives until listen returns
        // even after its table slot is cleared. It starts only after an accepted reply, so a
        // failed log-in has no thread to end.
        thread_ = std::thread([self = shared_from_this()] { self->listen(); });
        return kLoginOk;
    }

    void stop() {
        // The flag is set before the join; listen checks it at least every kPollMs.
        stop_ = true;
        finish(thread_);
    }

    const std::string& host() const { return host_; }
    std::uint16_t port() const { return port_; }
    std::uint32_t session() const { return session_; }
    int number() const { return number_; }
    bool lost() const { return lost_.load(); }

private:
    // Each heartbeat is a header with no payload. A non-empty message, a failed read or a closed
    // connection ends the loop. More than kSilenceMs without a message (1500 ms, about five missed
    // 300 ms heartbeats) also ends it.
    void listen() {
        const int fd = socket_.get();
        auto last = std::chrono::steady_clock::now();
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            // poll also reports hang-up and error as ready; the readHeader that follows then
            // fails, which counts as a lost connection.
            if (::poll(&p, 1, bw::kPollMs) > 0) {
                bw::MessageKind kind;
                std::uint32_t len = 0;
                if (!bw::readHeader(fd, kind, len, wire::kSilenceMs, stop_) || len != 0) break;
                last = std::chrono::steady_clock::now();
                continue;
            }
            if (std::chrono::steady_clock::now() - last > std::chrono::milliseconds(wire::kSilenceMs)) break;
        }
        // An ending caused by stop (logout or cleanup) does not run the lost handler. lost_ is set
        // before the handler runs, so realPlay already refuses the log-in.
        if (stop_) return;
        lost_ = true;
        client_.lost(*this);
    }

    DvrClient& client_;
    const int number_;
    const std::string host_;
    const std::uint16_t port_;
    Socket socket_;
    std::uint32_t session_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> lost_{false};
    std::thread thread_;
};

// One live stream: its connection, thread and pictures.
class DvrClient::Stream : public std::enable_shared_from_this<DvrClient::Stream> {
public:
    Stream(DvrClient& client, std::string host, std::uint16_t port, std::uint32_t session, int channel, int stream,
           std::uint32_t window)
        : client_(client), host_(std::move(host)), port_(port), session_(session), channel_(channel), stream_(stream),
          view_(window) {}

    // Starts the thread and waits at most waitMs for the recorder's answer.
    bool open(int waitMs) {
        // The thread owns a reference to the Stream. open returns false when the wait times out or
        // the session ends without acceptance; in both cases realPlay then stops the thread.
        thread_ = std::thread([self = shared_from_this()] { self->run(); });
        std::unique_lock lk(lock_);
        opened_.wait_for(lk, std::chrono::milliseconds(waitMs), [&] { return answered_; });
        return accepted_;
    }

    // Clearing the path and notifying wakes a waiting capture, whose predicate sees stop_, and
    // keeps a late picture from being written.
    void stop() {
        stop_ = true;
        {
            std::lock_guard lk(lock_);
            snapshotPath_.clear();
        }
        snapshotDone_.notify_all();
        finish(thread_);
    }

    void setSink(std::shared_ptr<const StreamSink> sink) {
        std::lock_guard lk(lock_);
        sink_ = std::move(sink);
        // The key-frame request is sent by the stream's thread on its next loop pass.
        if (sink_ && sink_->raw) keyFrameWanted_ = true;   // what is taken from now on starts at a key frame
    }

    // Each call draws a new ticket, and handOut marks the current ticket served. For example,
    // ticket 3 succeeds once snapshotServed_ reaches 3. On timeout the path is cleared, so no BMP
    // appears after false was returned.
    bool capture(const std::string& path, int waitMs) {
        std::unique_lock lk(lock_);
        if (ended_ || stop_) return false;
        snapshotPath_ = path;
        snapshotOk_ = false;
        const std::uint64_t ticket = ++snapshotTicket_;
        snapshotDone_.wait_for(lk, std::chrono::milliseconds(waitMs),
                               [&] { return snapshotServed_ >= ticket || ended_ || stop_; });
        const bool ok = snapshotServed_ >= ticket && snapshotOk_;
        if (snapshotServed_ < ticket) snapshotPath_.clear();
        return ok;
    }

private:
    // run sets answered_ and ended_ however session ended, so open and capture never wait beyond
    // their own limits.
    void run() {
        try {
            session();
        } catch (...) {
            // Nothing leaves the stream's thread; the stream just ends.
        }
        std::lock_guard lk(lock_);
        answered_ = true;
        ended_ = true;
        opened_.notify_all();
        snapshotDone_.notify_all();
    }

    void answer(bool accepted) {
        std::lock_guard lk(lock_);
        answered_ = true;
        accepted_ = accepted;
        opened_.notify_all();
    }

    void session() {
        // A stream makes one 1000 ms attempt; setConnectTime applies only to log-ins.
        Socket s = connectTries(host_, port_, 1000, 1, stop_);
        if (!s) return;
        const int fd = s.get();
        // Zero-initialised so the reserved bytes 6..7 go out as zero.
        std::uint8_t req[wire::kStreamOpenSize]{};
        storeLE<std::uint32_t>(req, session_);
        req[4] = static_cast<std::uint8_t>(channel_);
        req[5] = static_cast<std::uint8_t>(stream_);
        bw::MessageKind kind;
        std::uint32_t len = 0;
        std::uint8_t reply[4];
        // Returning without answer leaves accepted_ false; run's final notify then ends open's
        // wait.
        if (!bw::sendMessage(fd, wire::kStreamOpen, req, sizeof req, stop_) ||
            !bw::readHeader(fd, kind, len, 5000, stop_) || kind != wire::kStreamReply || len != 4 ||
            !bw::recvAll(fd, reply, 4, 1000, stop_) || loadLE<std::int32_t>(reply) != wire::kAccepted)
            return;
        answer(true);
        std::vector<std::uint8_t> payload;
        while (!stop_) {
            // exchange clears the flag, so one request is sent for each time it is set. A failed
            // send ends the stream.
            if (keyFrameWanted_.exchange(false) && !bw::sendMessage(fd, wire::kKeyFrameRequest, nullptr, 0, stop_))
                return;
            pollfd p{fd, POLLIN, 0};
            // A poll timeout loops back so stop_ and the key-frame flag are seen every kPollMs.
            if (::poll(&p, 1, bw::kPollMs) <= 0) continue;
            if (!bw::readHeader(fd, kind, len, 5000, stop_)) return;
            payload.resize(len);
            // Every payload is read in full, even from kinds that are skipped, so the next header
            // starts where it should.
            if (len && !bw::recvAll(fd, payload.data(), len, 5000, stop_)) return;
            if (kind != wire::kFrame || len <= wire::kFrameFixedSize) continue;
            client_.units_.fetch_add(1, std::memory_order_relaxed);
            // Byte 0 is the key-frame flag; the unit starts after the 4-byte fixed part.
            deliver(payload.data() + wire::kFrameFixedSize, len - wire::kFrameFixedSize, payload[0] != 0);
        }
    }

    void deliver(const std::uint8_t* data, std::size_t size, bool key) {
        // The sink is copied under the lock and called outside it. setSink can therefore swap
        // sinks mid-call, while the copy keeps the old sink alive until the call returns.
        std::shared_ptr<const StreamSink> sink;
        bool snapshot;
        {
            std::lock_guard lk(lock_);
            sink = sink_;
            snapshot = !snapshotPath_.empty();
        }
        if (sink && sink->raw && !stop_) sink->raw(data, size, key);
        const bool consumer = snapshot || (sink && sink->picture);
        // consumer tells LiveView whether pictures are wanted. When feed returns true, a key frame
        // is requested on the next loop pass.
        if (view_.feed(data, size, key, consumer, [&](const AVFrame& frame) { handOut(frame, sink.get()); }))
            keyFrameWanted_ = true;
    }

    void handOut(const AVFrame& frame, const StreamSink* sink) {
        std::string path;
        {
            std::lock_guard lk(lock_);
            // Swapping the path out means one picture serves a snapshot request, and the BMP is
            // written without holding the lock.
            path.swap(snapshotPath_);
        }
        if (!path.empty()) {
            const bool ok = netclient::writeBmp(frame, path);
            std::lock_guard lk(lock_);
            snapshotOk_ = ok;
            // Setting served to the latest ticket also settles any earlier ticket still waiting.
            snapshotServed_ = snapshotTicket_;
            snapshotDone_.notify_all();
        }
        if (sink && sink->picture && !stop_) {
            const std::vector<std::uint8_t>* i420 = nullptr;
            // The picture is handed out only when the I420 conversion succeeds.
            if (view_.toI420(frame, i420)) sink->picture(frame, *i420);
        }
    }

    DvrClient& client_;
    const std::string host_;
    const std::uint16_t port_;
    const std::uint32_t session_;
    const int channel_, stream_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> keyFrameWanted_{false};
    // Guards the open handshake, the sink and the snapshot request.
    std::mutex lock_;
    std::condition_variable opened_, snapshotDone_;
    bool answered_ = false, accepted_ = false, ended_ = false;
    std::shared_ptr<const StreamSink> sink_;
    std::string snapshotPath_;
    std::uint64_t snapshotTicket_ = 0, snapshotServed_ = 0;
    bool snapshotOk_ = false;
    // The stream's thread (and the snapshot calls, through its own lock).
    netclient::LiveView view_;
    std::thread thread_;
};

DvrClient::DvrClient() = default;

DvrClient::~DvrClient() { cleanup(); }

void DvrClient::setLostHandler(LostHandler handler) {
    std::lock_guard lk(mutex_);
    lostHandler_ = std::move(handler);
}

void DvrClient::setConnectTime(int waitMs, int tries) {
    std::lock_guard lk(mutex_);
    // Out-of-range values are pulled into range, e.g. waitMs 50 becomes 100 and tries 0 becomes 1.
    connectWaitMs_ = std::clamp(waitMs, 100, 60000);
    connectTries_ = std::clamp(tries, 1, 10);
}

int DvrClient::login(const char* address, std::uint16_t port, const char* user, const char* password,
                     std::string& serial, int& channels, int& error) {
    channels = 0;
    serial.clear();
    if (!address) {
        error = kLoginUnreachable;
        return -1;
    }
    std::shared_ptr<Login> l;
    int waitMs, tries;
    {
        std::lock_guard lk(mutex_);
        int number = -1;
        // Takes the lowest free slot.
        for (int i = 0; i < kMaxLogins && number < 0; ++i)
            if (!logins_[static_cast<std::size_t>(i)]) number = i;
        if (number < 0) {
            error = kLoginNoSlot;
            return -1;
        }
        l = std::make_shared<Login>(*this, number, address, port);
        // Reserving the slot before open keeps a concurrent login from taking it while open runs
        // without mutex_.
        logins_[static_cast<std::size_t>(number)] = l;   // held while logging in
        waitMs = connectWaitMs_;
        tries = connectTries_;
    }
    // Null user or password is sent as an empty string.
    error = l->open(user ? user : "", password ? password : "", waitMs, tries, serial, channels);
    if (error == kLoginOk) return l->number();
    // A failed log-in has no listening thread, so stop only sets the flag before the slot is
    // freed.
    l->stop();
    std::lock_guard lk(mutex_);
    logins_[static_cast<std::size_t>(l->number())].reset();
    return -1;
}

std::shared_ptr<DvrClient::Login> DvrClient::findLogin(int login) {
    if (login < 0 || login >= kMaxLogins) return nullptr;
    std::lock_guard lk(mutex_);
    return logins_[static_cast<std::size_t>(login)];
}

std::shared_ptr<DvrClient::Stream> DvrClient::findStream(int stream) {
    if (stream < 0 || stream >= kMaxStreams) return nullptr;
    std::lock_guard lk(mutex_);
    return streams_[static_cast<std::size_t>(stream)];
}

bool DvrClient::logout(int login) {
    std::shared_ptr<Login> l;
    {
        std::lock_guard lk(mutex_);
        if (login < 0 || login >= kMaxLogins) return false;
        // The Login is moved out under the lock and stopped outside it, because stop joins its
        // thread. An out-of-range number or an empty slot returns false.
        l = std::move(logins_[static_cast<std::size_t>(login)]);
    }
    if (!l) return false;
    l->stop();
    return true;
}

void DvrClient::lost(Login& login) {
    LostHandler handler;
    {
        std::lock_guard lk(mutex_);
        handler = lostHandler_;
    }
    // The handler is called from a copy outside mutex_, so it may call logout or login. The lost
    // log-in keeps its slot until it is logged out.
    if (handler) handler(login.number(), login.host(), login.port());
}

int DvrClient::realPlay(int login, int channel, int stream, std::uint32_t window, int waitMs) {
    auto l = findLogin(login);
    // A channel above 255 would not fit the u8 field.
    if (!l || l->lost() || channel < 0 || channel > 255) return -1;
    std::shared_ptr<Stream> s;
    int number = -1;
    {
        std::lock_guard lk(mutex_);
        for (int i = 0; i < kMaxStreams && number < 0; ++i)
            if (!streams_[static_cast<std::size_t>(i)]) number = i;
        if (number < 0) return -1;
        // Any non-zero stream value selects the sub stream.
        s = std::make_shared<Stream>(*this, l->host(), l->port(), l->session(), channel, stream ? 1 : 0, window);
        streams_[static_cast<std::size_t>(number)] = s;
    }
    // The wait is at least 100 ms.
    if (s->open(std::max(waitMs, 100))) return number;
    // A refused or unanswered stream frees its slot and ends its thread.
    stopRealPlay(number);
    return -1;
}

bool DvrClient::stopRealPlay(int stream) {
    std::shared_ptr<Stream> s;
    {
        std::lock_guard lk(mutex_);
        if (stream < 0 || stream >= kMaxStreams) return false;
        s = std::move(streams_[static_cast<std::size_t>(stream)]);
    }
    if (!s) return false;
    s->stop();
    return true;
}

bool DvrClient::setSink(int stream, std::shared_ptr<const StreamSink> sink) {
    auto s = findStream(stream);
    if (!s) return false;
    s->setSink(std::move(sink));
    return true;
}

bool DvrClient::capturePicture(int stream, const char* path, int waitMs) {
    auto s = findStream(stream);
    // A null or empty path fails without waiting.
    return s && path && *path && s->capture(path, waitMs);
}

void DvrClient::cleanup() {
    std::array<std::shared_ptr<Login>, kMaxLogins> logins;
    std::array<std::shared_ptr<Stream>, kMaxStreams> streams;
    {
        std::lock_guard lk(mutex_);
        // Both tables are emptied under the lock. The stops, which join threads, run outside it,
        // streams before log-ins.
        logins.swap(logins_);
        streams.swap(streams_);
    }
    for (auto& s : streams)
        if (s) s->stop();
    for (auto& l : logins)
        if (l) l->stop();
}

} // namespace k3::dvr

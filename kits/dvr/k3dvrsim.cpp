// k3dvrsim: a simulated network video recorder on loopback, the peer of both
// DVR network libraries (libdhnetsdk.so, libHCNetSDK.so; wire format
// DvrWire.h). It checks one account, reports a serial number and a channel
// count, and serves per channel a main and a sub stream of the boards' moving
// test picture (channel number and clock burned in), encoded as H.264 while
// someone watches it.
//
//   k3dvrsim [--bind ADDR] [--port N] [--user U] [--password P]
//            [--serial TEXT] [--channels N] [--fps N]
//            [--main-size WxH] [--sub-size WxH] [--refuse N]
//
// --port 0 (the default) takes an ephemeral port; --bind defaults to
// 127.0.0.1. Prints "READY <port>" once it accepts connections. Commands on
// standard input, one per line, each answered with "OK <command>". It also
// prints "LOGIN <user> accepted|refused" per log-in and "STREAM <channel>
// main|sub" per live stream it starts serving.
//   channels N   the channel count reported from the next log-in on
//   refuse N     refuse the next N log-ins (a recorder that is not ready)
//   password P   the password from the next log-in on
//   drop         close every connection (a recorder that went away)
//   ping         nothing (answers, so that the lines before it were read)
//   quit         end
// SIGUSR1 drops every connection as "drop" does. Ends on SIGTERM/SIGINT/
// SIGHUP, on "quit", or when its parent ends; at the end of its input it
// just stops reading commands.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DvrWire.h"
#include "boards/H264Encoder.h"
#include "boards/StreamServer.h"
#include "boards/TestPicture.h"
#include "boards/WireIO.h"
#include "common/LittleEndian.h"

namespace {

using namespace k3;
using boards::Socket;
namespace bw = boards::wire;

struct Options {
    std::string bind = "127.0.0.1";
    int port = 0;
    std::string user = "admin";
    std::string password = "admin";
    std::string serial = "K3DVR0001";
    int channels = 4;
    int fps = 12;
    int mainW = 704, mainH = 576, subW = 352, subH = 288;
    int refuse = 0;
};

std::atomic<bool> gQuit{false};
std::atomic<bool> gDropSignal{false};

// One encoded unit shared by every subscriber of a stream.
struct Unit {
    std::vector<std::uint8_t> message;   // header + payload, ready to send
    bool key = false;
};

// A peer of one stream: a queue that the stream fills and the peer's thread empties.
struct Subscriber {
    std::mutex lock;   // guards queue, waitKey, closed
    std::condition_variable wake;
    std::deque<std::shared_ptr<const Unit>> queue;
    bool waitKey = true;
    bool closed = false;
    static constexpr std::size_t kMaxQueued = 50;

    void push(const std::shared_ptr<const Unit>& u) {
        std::lock_guard lk(lock);
        if (closed) return;
        if (queue.size() >= kMaxQueued) {
            // Behind: what is queued is dropped up to the next key frame.
            queue.clear();
            waitKey = true;
        }
        if (waitKey && !u->key) return;
        waitKey = false;
        queue.push_back(u);
        wake.notify_one();
    }
};

// One stream (main or sub) of one channel: encodes while it has subscribers.
class Stream {
public:
    Stream(int channel, bool sub, const Options& o)
        : channel_(channel), sub_(sub), width_(sub ? o.subW : o.mainW), height_(sub ? o.subH : o.mainH),
          fps_(o.fps) {}
    ~Stream() {
        {
            std::lock_guard lk(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    void subscribe(const std::shared_ptr<Subscriber>& s) {
        std::lock_guard lk(lock_);
        subs_.insert(s);
        forceKey_ = true;
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        wake_.notify_all();
    }
    void unsubscribe(const std::shared_ptr<Subscriber>& s) {
        std::lock_guard lk(lock_);
        subs_.erase(s);
    }
    void requestKeyFrame() {
        std::lock_guard lk(lock_);
        forceKey_ = true;
    }

private:
    void run() {
        boards::H264Encoder encoder;
        if (!encoder.open(width_, height_, fps_)) {
            std::fprintf(stderr, "k3dvrsim: no H.264 encoder\n");
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        auto next = start;
        const auto period = std::chrono::microseconds(1000000 / std::max(1, fps_));
        std::vector<std::shared_ptr<Subscriber>> targets;
        for (;;) {
            bool forceKey;
            {
                std::unique_lock lk(lock_);
                wake_.wait(lk, [&] { return stop_ || !subs_.empty(); });
                if (stop_) return;
                forceKey = std::exchange(forceKey_, false);
                targets.assign(subs_.begin(), subs_.end());
            }
            const auto now = std::chrono::steady_clock::now();
            if (next < now - period * 2) next = now;   // idle or late: no burst to catch up
            const std::int64_t tMs =
                std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
            const std::int64_t wallMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::system_clock::now().time_since_epoch())
                                            .count();
            AVFrame* f = encoder.input();
            av_frame_make_writable(f);
            const boards::PlaneView p{f->data[0], f->data[1], f->data[2], f->linesize[0], f->linesize[1],
                                      f->linesize[2], width_, height_};
            boards::drawScene(p, tMs, channel_, true, {});
            boards::burnDefaultText(p, channel_, wallMs);
            bool key = false;
            const auto packet = encoder.encode(forceKey, wallMs, key);
            if (!packet.empty()) {
                auto u = std::make_shared<Unit>();
                u->key = key;
                const auto len = static_cast<std::uint32_t>(dvr::wire::kFrameFixedSize + packet.size());
                u->message.resize(bw::kHeaderSize + len);
                bw::putHeader(u->message.data(), dvr::wire::kFrame, len);
                u->message[bw::kHeaderSize] = key ? 1 : 0;
                std::memcpy(u->message.data() + bw::kHeaderSize + dvr::wire::kFrameFixedSize, packet.data(),
                            packet.size());
                std::shared_ptr<const Unit> shared = std::move(u);
                for (auto& s : targets) s->push(shared);
            }
            targets.clear();
            next += period;
            std::unique_lock lk(lock_);
            wake_.wait_until(lk, next, [&] { return stop_; });
            if (stop_) return;
        }
    }

    const int channel_;
    const bool sub_;
    const int width_, height_, fps_;
    // Guards subs_, forceKey_ and stop_.
    std::mutex lock_;
    std::condition_variable wake_;
    std::set<std::shared_ptr<Subscriber>> subs_;
    bool forceKey_ = true;
    bool stop_ = false;
    std::thread thread_;
};

class Recorder {
public:
    explicit Recorder(Options o) : opt_(std::move(o)), refuse_(opt_.refuse) {}

    ~Recorder() {
        dropAll();
        std::vector<std::thread> threads;
        {
            std::lock_guard lk(lock_);
            threads.swap(threads_);
        }
        for (auto& t : threads)
            if (t.joinable()) t.join();
        streams_.clear();
    }

    bool listen() {
        listen_ = Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!listen_) return false;
        int one = 1;
        ::setsockopt(listen_.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(opt_.port));
        if (::inet_pton(AF_INET, opt_.bind.c_str(), &a.sin_addr) != 1) return false;
        if (::bind(listen_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 || ::listen(listen_.get(), 64) < 0)
            return false;
        socklen_t len = sizeof a;
        ::getsockname(listen_.get(), reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        return true;
    }
    int port() const { return port_; }
    int listenFd() const { return listen_.get(); }

    void accept() {
        Socket s(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!s) return;
        const int fd = s.get();
        std::lock_guard lk(lock_);
        open_.insert(fd);
        threads_.emplace_back([this, sock = std::move(s)]() mutable { serve(std::move(sock)); });
    }

    // Closes every connection: sessions end, clients see the recorder go.
    void dropAll() {
        std::lock_guard lk(lock_);
        for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
        sessions_.clear();
    }

    std::string command(const std::string& line) {
        std::istringstream in(line);
        std::string verb;
        in >> verb;
        std::lock_guard lk(lock_);
        if (verb == "channels") {
            int n = -1;
            in >> n;
            if (n < 0 || n > 255) return "ERROR " + line;
            opt_.channels = n;
        } else if (verb == "refuse") {
            int n = -1;
            in >> n;
            if (n < 0) return "ERROR " + line;
            refuse_ = n;
        } else if (verb == "password") {
            std::string p;
            in >> p;
            opt_.password = p;
        } else if (verb == "drop") {
            for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
            sessions_.clear();
        } else if (verb == "ping") {
        } else if (verb == "quit") {
            gQuit = true;
        } else {
            return "ERROR " + line;
        }
        return "OK " + line;
    }

private:
    void serve(Socket s) {
        const int fd = s.get();
        try {
            session(fd);
        } catch (...) {
        }
        std::lock_guard lk(lock_);
        open_.erase(fd);
        // The socket closes when s goes, after it left the table.
    }

    void session(int fd) {
        const std::atomic<bool>& stop = gQuit;
        bw::MessageKind kind;
        std::uint32_t len = 0;
        if (!bw::readHeader(fd, kind, len, 5000, stop) || len > 1024) return;
        std::vector<std::uint8_t> payload(len);
        if (len && !bw::recvAll(fd, payload.data(), len, 5000, stop)) return;
        if (kind == dvr::wire::kLogin) loginSession(fd, payload);
        else if (kind == dvr::wire::kStreamOpen) streamSession(fd, payload);
    }

    void loginSession(int fd, const std::vector<std::uint8_t>& p) {
        namespace dw = dvr::wire;
        const std::atomic<bool>& stop = gQuit;
        if (p.size() < dw::kLoginFixedSize) return;
        const std::size_t n = p[0], m = p[1];
        if (n > dw::kMaxText || m > dw::kMaxText || p.size() != dw::kLoginFixedSize + n + m) return;
        const std::string user(p.begin() + 4, p.begin() + 4 + static_cast<std::ptrdiff_t>(n));
        const std::string password(p.begin() + 4 + static_cast<std::ptrdiff_t>(n), p.end());
        std::uint8_t reply[dw::kLoginReplySize]{};
        std::int32_t result;
        std::uint32_t session = 0;
        {
            std::lock_guard lk(lock_);
            if (refuse_ > 0) {
                --refuse_;
                result = dw::kRefused;
            } else if (user != opt_.user || password != opt_.password) {
                result = dw::kWrongPassword;
            } else {
                result = dw::kAccepted;
                do session = rng_(); while (session == 0 || sessions_.count(session));
                sessions_[session] = opt_.channels;
                reply[8] = static_cast<std::uint8_t>(opt_.channels);
                std::strncpy(reinterpret_cast<char*>(reply + 12), opt_.serial.c_str(), dw::kSerialSize - 1);
            }
        }
        storeLE<std::int32_t>(reply, result);
        storeLE<std::uint32_t>(reply + 4, session);
        std::printf("LOGIN %s %s\n", user.c_str(), result == dw::kAccepted ? "accepted" : "refused");
        std::fflush(stdout);
        if (!bw::sendMessage(fd, dw::kLoginReply, reply, sizeof reply, stop) || result != dw::kAccepted) return;
        // Heartbeats until the client leaves or the recorder drops it.
        std::uint8_t scratch[256];
        for (;;) {
            {
                std::lock_guard lk(lock_);
                if (!sessions_.count(session)) break;
            }
            if (!bw::sendMessage(fd, dw::kHeartbeat, nullptr, 0, stop)) break;
            pollfd pf{fd, POLLIN, 0};
            if (::poll(&pf, 1, dw::kHeartbeatMs) > 0) {
                const ssize_t k = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
                if (k == 0 || (k < 0 && errno != EAGAIN && errno != EINTR)) break;
            }
            if (stop) break;
        }
        std::lock_guard lk(lock_);
        sessions_.erase(session);
    }

    void streamSession(int fd, const std::vector<std::uint8_t>& p) {
        namespace dw = dvr::wire;
        const std::atomic<bool>& stop = gQuit;
        if (p.size() != dw::kStreamOpenSize) return;
        const std::uint32_t session = loadLE<std::uint32_t>(p.data());
        const int channel = p[4], sub = p[5];
        Stream* stream = nullptr;
        std::int32_t result = dw::kAccepted;
        {
            std::lock_guard lk(lock_);
            auto it = sessions_.find(session);
            if (it == sessions_.end()) result = dw::kNoSession;
            else if (channel >= it->second || sub > 1) result = dw::kNoChannel;
            else {
                auto& slot = streams_[channel * 2 + sub];
                if (!slot) slot = std::make_unique<Stream>(channel, sub != 0, opt_);
                stream = slot.get();
            }
        }
        std::uint8_t reply[4];
        storeLE<std::int32_t>(reply, result);
        if (!bw::sendMessage(fd, dw::kStreamReply, reply, sizeof reply, stop) || !stream) return;
        std::printf("STREAM %d %s\n", channel, sub ? "sub" : "main");
        std::fflush(stdout);
        auto sub_ = std::make_shared<Subscriber>();
        stream->subscribe(sub_);
        std::vector<std::uint8_t> in(64);
        for (;;) {
            std::shared_ptr<const Unit> u;
            {
                std::unique_lock lk(sub_->lock);
                sub_->wake.wait_for(lk, std::chrono::milliseconds(bw::kPollMs), [&] { return !sub_->queue.empty(); });
                if (!sub_->queue.empty()) {
                    u = std::move(sub_->queue.front());
                    sub_->queue.pop_front();
                }
            }
            if (stop) break;
            {
                std::lock_guard lk(lock_);
                if (!sessions_.count(session)) break;   // the log-in ended: so do its streams
            }
            if (u && !bw::sendAll(fd, u->message.data(), u->message.size(), stop)) break;
            // A key-frame request (or the peer closing).
            pollfd pf{fd, POLLIN, 0};
            if (::poll(&pf, 1, 0) > 0) {
                const ssize_t k = ::recv(fd, in.data(), in.size(), MSG_DONTWAIT);
                if (k == 0 || (k < 0 && errno != EAGAIN && errno != EINTR)) break;
                if (k > 0) stream->requestKeyFrame();
            }
        }
        {
            std::lock_guard lk(sub_->lock);
            sub_->closed = true;
        }
        stream->unsubscribe(sub_);
    }

    // Guards opt_, refuse_, sessions_, streams_, open_ and threads_.
    std::mutex lock_;
    Options opt_;
    int refuse_;
    std::map<std::uint32_t, int> sessions_;   // session -> channels it was told
    std::map<int, std::unique_ptr<Stream>> streams_;
    std::set<int> open_;
    std::vector<std::thread> threads_;
    std::mt19937 rng_{std::random_device{}()};
    Socket listen_;
    int port_ = 0;
};

bool parseSize(const char* s, int& w, int& h) {
    return std::sscanf(s, "%dx%d", &w, &h) == 2 && w >= 16 && h >= 16 && w <= 1920 && h <= 1088 && w % 2 == 0 &&
           h % 2 == 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: k3dvrsim [--bind ADDR] [--port N] [--user U] [--password P] [--serial TEXT]\n"
                 "                [--channels N] [--fps N] [--main-size WxH] [--sub-size WxH] [--refuse N]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::signal(SIGPIPE, SIG_IGN);
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (!hasValue) return usage();
        else if (a == "--bind") o.bind = argv[++i];
        else if (a == "--port") o.port = std::atoi(argv[++i]);
        else if (a == "--user") o.user = argv[++i];
        else if (a == "--password") o.password = argv[++i];
        else if (a == "--serial") o.serial = argv[++i];
        else if (a == "--channels") o.channels = std::clamp(std::atoi(argv[++i]), 0, 255);
        else if (a == "--fps") o.fps = std::clamp(std::atoi(argv[++i]), 1, 60);
        else if (a == "--refuse") o.refuse = std::max(0, std::atoi(argv[++i]));
        else if (a == "--main-size") {
            if (!parseSize(argv[++i], o.mainW, o.mainH)) return usage();
        } else if (a == "--sub-size") {
            if (!parseSize(argv[++i], o.subW, o.subH)) return usage();
        } else return usage();
    }
    struct sigaction sa{};
    sa.sa_handler = [](int) { gQuit = true; };
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);
    sa.sa_handler = [](int) { gDropSignal = true; };
    ::sigaction(SIGUSR1, &sa, nullptr);

    Recorder rec(o);
    if (!rec.listen()) {
        std::fprintf(stderr, "k3dvrsim: cannot listen on %s:%d: %s\n", o.bind.c_str(), o.port, std::strerror(errno));
        return 1;
    }
    std::printf("READY %d\n", rec.port());
    std::fflush(stdout);
    std::string line;
    bool inputOpen = true;
    while (!gQuit) {
        if (gDropSignal.exchange(false)) rec.dropAll();
        pollfd p[2] = {{rec.listenFd(), POLLIN, 0}, {inputOpen ? 0 : -1, POLLIN, 0}};
        if (::poll(p, 2, 100) <= 0) continue;
        if (p[0].revents & POLLIN) rec.accept();
        if (p[1].revents & (POLLIN | POLLHUP)) {
            char buf[256];
            const ssize_t k = ::read(0, buf, sizeof buf);
            if (k <= 0) {
                inputOpen = false;
                continue;
            }
            for (ssize_t i = 0; i < k; ++i) {
                if (buf[i] != '\n') {
                    line += buf[i];
                    continue;
                }
                if (!line.empty()) {
                    std::printf("%s\n", rec.command(line).c_str());
                    std::fflush(stdout);
                }
                line.clear();
            }
        }
    }
    return 0;
}

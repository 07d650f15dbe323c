// Named mutexes and titled windows on abstract Unix sockets. The kernel frees
// an abstract name when its socket closes, so a crashed holder never leaves a
// stale mutex or window behind. Records on the wire:
//   type u8, payload length u32 LE, payload
//   bring to front: empty
//   copy data:      dwData u64 LE, bytes
//   message:        msg u32 LE, wParam u64 LE, lParam i64 LE
#include "platform/LocalWindows.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <exception>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "common/K3Logger.h"
#include "common/LittleEndian.h"
#include "platform/ProgramFolder.h"

namespace k3::platform {
namespace {

using Clock = std::chrono::steady_clock;

// One type byte plus a u32 payload length.
constexpr std::size_t kHeaderSize = 5;
// msg u32 + wParam u64 + lParam i64 = 20 bytes.
constexpr std::size_t kMessagePayload = 4 + 8 + 8;
// Connections beyond this count are accepted and then closed at once.
constexpr std::size_t kMaxClients = 16;
// Limits how long a client may stay silent before it is dropped.
constexpr auto kClientIdle = std::chrono::seconds(5);
// The poll timeout, which also bounds how long the server thread takes to notice stop.
constexpr int kPollStepMs = 40;
// Used as the send timeout, so a server that stops reading blocks a sender for about a second at
// most.
constexpr int kSendTimeoutMs = 1000;

// Owns one file descriptor: moves transfer it, release gives it up without closing, and every
// other path closes it.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

// 64-bit FNV-1a hash, used to fit long strings into the short socket address.
std::uint64_t fnv1a(const std::string& s) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

// Always 16 lowercase hex digits, zero-padded.
std::string hex64(std::uint64_t v) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

struct Address {
    sockaddr_un addr{};
    socklen_t len = 0;
};

// The address length counts only the bytes of the name, since an abstract name is not
// NUL-terminated and its leading NUL belongs to the name.
Address makeAddress(const std::string& kind, const std::string& name) {
    std::string abstractName = detail::localSocketAddress(kind, name);
    Address a;
    a.addr.sun_family = AF_UNIX;
    std::memcpy(a.addr.sun_path, abstractName.data(), abstractName.size());
    a.len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + abstractName.size());
    return a;
}

// A failed credential query counts as a peer of another user.
bool peerIsSameUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == getuid();
}

// A connection to the window, or an invalid fd when there is none (or it
// belongs to another user who took the name).
UniqueFd connectWindow(const std::string& title) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return {};
    // Splits the milliseconds into seconds and microseconds; 1000 ms gives {1, 0}.
    timeval tv{kSendTimeoutMs / 1000, (kSendTimeoutMs % 1000) * 1000};
    setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    Address a = makeAddress("window", title);
    // The connect fails when no server holds the title, and that is the "not found" result.
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&a.addr), a.len) != 0) return {};
    if (!peerIsSameUser(fd.get())) return {};
    return fd;
}

// Loops over partial sends and retries on EINTR; MSG_NOSIGNAL makes a closed peer return an error
// instead of raising SIGPIPE, and any error or timeout returns false.
bool sendAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t off = 0;
    while (off < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        off += static_cast<std::size_t>(n);
    }
    return true;
}

// Allocates the header and a zero-filled payload and fills in only the header; callers write the
// payload starting at kHeaderSize.
std::vector<std::uint8_t> record(std::uint8_t type, std::size_t payload) {
    std::vector<std::uint8_t> r(kHeaderSize + payload);
    r[0] = type;
    storeLE<std::uint32_t>(r.data() + 1, static_cast<std::uint32_t>(payload));
    return r;
}

// Each record uses its own connection, which closes when fd goes out of scope.
bool sendRecord(const std::string& title, const std::vector<std::uint8_t>& rec) {
    UniqueFd fd = connectWindow(title);
    return fd.valid() && sendAll(fd.get(), rec);
}

} // namespace

namespace detail {
// The leading NUL puts the name in the abstract namespace; the user id and the hash of the program
// folder keep other users and other installs apart. A name too long to fit is replaced by "#" and
// its 16-digit hash.
std::string localSocketAddress(const std::string& kind, const std::string& name) {
    std::string prefix = std::string(1, '\0') + "korvan3/" + std::to_string(getuid()) + "/" +
                         hex64(fnv1a(programFolder().string())) + "/" + kind + "/";
    constexpr std::size_t kMax = sizeof(sockaddr_un::sun_path);
    if (prefix.size() + name.size() <= kMax) return prefix + name;
    return prefix + "#" + hex64(fnv1a(name));   // too long for the address: its hash
}
} // namespace detail

// ---------------------------------------------------------------------------

NamedMutex::NamedMutex(const std::string& name) {
    // The mutex is held for as long as the bound socket stays open. When bind fails with
    // EADDRINUSE another holder has the name, and existed_ is set; any other failure is logged and
    // leaves the mutex neither held nor existing.
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        WriteLog("K3: NamedMutex socket: " + std::string(std::strerror(errno)));
        return;
    }
    Address a = makeAddress("mutex", name);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&a.addr), a.len) == 0) {
        fd_ = fd.release();
    } else if (errno == EADDRINUSE) {
        existed_ = true;
    } else {
        WriteLog("K3: NamedMutex " + name + ": " + std::strerror(errno));
    }
}

// Closing the socket releases the abstract name for the next holder.
NamedMutex::~NamedMutex() {
    if (fd_ >= 0) ::close(fd_);
}

// ---------------------------------------------------------------------------

namespace {
// Shared with work posted to the dispatcher, which may run after the server
// has gone; `alive` is cleared by the server's destructor.
struct HandlerState {
    WindowServer::Handlers handlers;
    std::atomic<bool> alive{true};
};

// Wraps the job so an exception from a handler is logged instead of escaping. The job is posted to
// the dispatcher when one exists, otherwise it runs on the server thread.
void runHandler(std::function<void()> job) {
    auto safe = [job = std::move(job)] {
        try {
            job();
        } catch (const std::exception& e) {
            WriteLog(std::string("K3: window record handler: ") + e.what());
        } catch (...) {
            WriteLog("K3: window record handler failed");
        }
    };
    if (Dispatcher* d = dispatcher())
        d->post(std::move(safe));
    else
        safe();
}
} // namespace

struct WindowServer::Impl {
    struct Client {
        UniqueFd fd;
        std::vector<std::uint8_t> buffer;
        Clock::time_point lastActivity;
    };

    // Held by shared_ptr so that jobs posted to the dispatcher can still read alive after the
    // server is destroyed.
    std::shared_ptr<HandlerState> state = std::make_shared<HandlerState>();
    UniqueFd listener;
    std::vector<Client> clients;   // touched only by the server thread
    std::atomic<bool> stop{false};
    std::thread thread;

    void run();
    void accept();
    // False when the client sent something malformed and must be dropped.
    bool readFrom(Client& c);
    bool handle(std::uint8_t type, const std::uint8_t* p, std::size_t n);
};

// The listener is non-blocking, so accept4 can drain it. When bind fails with EADDRINUSE another
// server owns the title, and the object quietly stays not listening.
WindowServer::WindowServer(const std::string& title, Handlers h) : impl_(std::make_unique<Impl>()) {
    impl_->state->handlers = std::move(h);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) return;
    Address a = makeAddress("window", title);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&a.addr), a.len) != 0 || ::listen(fd.get(), 16) != 0) {
        if (errno != EADDRINUSE) WriteLog("K3: WindowServer " + title + ": " + std::strerror(errno));
        return;
    }
    impl_->listener = std::move(fd);
    // The thread is given the raw Impl pointer; the destructor joins the thread before impl_ is
    // destroyed.
    impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

WindowServer::~WindowServer() {
    // alive is cleared before stopping, so jobs already posted skip the handlers; the thread
    // notices stop within one poll step.
    impl_->state->alive = false;
    impl_->stop = true;
    if (impl_->thread.joinable()) impl_->thread.join();
}

bool WindowServer::listening() const { return impl_->listener.valid(); }

// The pollfd list is rebuilt each round: entry 0 is the listener and entry i + 1 is client i.
void WindowServer::Impl::run() {
    std::vector<pollfd> fds;
    std::vector<std::uint8_t> dummy;
    while (!stop) {
        fds.clear();
        fds.push_back({listener.get(), POLLIN, 0});
        for (const Client& c : clients) fds.push_back({c.fd.get(), POLLIN, 0});
        int n = ::poll(fds.data(), fds.size(), kPollStepMs);
        // A poll error other than EINTR ends the thread. On EINTR nothing is reported ready, so
        // only the idle checks run.
        if (n < 0 && errno != EINTR) break;
        auto now = Clock::now();
        // Walk clients from the back so erasing keeps the pollfd indices valid.
        for (std::size_t i = clients.size(); i-- > 0;) {
            const short rev = fds[i + 1].revents;
            bool keep = true;
            if (rev & (POLLIN | POLLHUP | POLLERR))
                keep = readFrom(clients[i]);
            else if (now - clients[i].lastActivity > kClientIdle)
                keep = false;   // a peer that connects and stalls is not waited for
            if (!keep) clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
        }
        // New clients are accepted after the client walk, so they never shift the indices being
        // used for this round.
        if (fds[0].revents & POLLIN) accept();
    }
}

// Accepts until the non-blocking listener runs dry. A refused or surplus peer's descriptor is
// closed when fd is reassigned or goes out of scope.
void WindowServer::Impl::accept() {
    for (;;) {
        UniqueFd fd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!fd.valid()) return;
        if (!peerIsSameUser(fd.get())) {
            WriteLog("K3: WindowServer refused a peer of another user");
            continue;
        }
        if (clients.size() >= kMaxClients) continue;
        clients.push_back(Client{std::move(fd), {}, Clock::now()});
    }
}

// Reads until the socket would block. The result is false on close, on a read error, on an
// oversized length, or on a record that handle rejects.
bool WindowServer::Impl::readFrom(Client& c) {
    std::uint8_t chunk[64 * 1024];
    for (;;) {
        ssize_t n = ::recv(c.fd.get(), chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) return false;   // closed (a partial record is dropped with it)
        c.buffer.insert(c.buffer.end(), chunk, chunk + n);
        c.lastActivity = Clock::now();
        // Consume complete records as they come.
        std::size_t off = 0;
        // For example, with 12 bytes buffered and a header claiming length 10, only 7 payload
        // bytes are present (12 − 0 − 5), so the loop waits for more data.
        while (c.buffer.size() - off >= kHeaderSize) {
            const std::uint8_t type = c.buffer[off];
            const std::uint32_t len = loadLE<std::uint32_t>(c.buffer.data() + off + 1);
            // The length is checked before waiting for the payload, so a client that claims a huge
            // record is dropped instead of making the buffer grow.
            if (len > detail::kMaxRecordPayload) return false;
            if (c.buffer.size() - off - kHeaderSize < len) break;
            if (!handle(type, c.buffer.data() + off + kHeaderSize, len)) return false;
            off += kHeaderSize + len;
        }
        // Only complete records are removed; a partial one stays at the front for the next read.
        c.buffer.erase(c.buffer.begin(), c.buffer.begin() + static_cast<std::ptrdiff_t>(off));
    }
    return true;
}

// Checks the payload size for each type and copies every value into the job, because the buffer is
// erased once this returns.
bool WindowServer::Impl::handle(std::uint8_t type, const std::uint8_t* p, std::size_t n) {
    auto st = state;
    switch (type) {
    case detail::kRecBringToFront:
        if (n != 0) return false;
        runHandler([st] {
            if (st->alive && st->handlers.bringToFront) st->handlers.bringToFront();
        });
        return true;
    case detail::kRecCopyData: {
        if (n < 8) return false;
        // The 64-bit wire value is narrowed to uintptr_t.
        const auto dwData = static_cast<std::uintptr_t>(loadLE<std::uint64_t>(p));
        std::vector<std::uint8_t> data(p + 8, p + n);
        runHandler([st, dwData, data = std::move(data)] {
            if (st->alive && st->handlers.copyData) st->handlers.copyData(dwData, data);
        });
        return true;
    }
    case detail::kRecMessage: {
        if (n != kMessagePayload) return false;
        const auto msg = loadLE<std::uint32_t>(p);
        const auto wParam = static_cast<WPARAM>(loadLE<std::uint64_t>(p + 4));
        const auto lParam = static_cast<LPARAM>(loadLE<std::int64_t>(p + 12));
        runHandler([st, msg, wParam, lParam] {
            if (st->alive && st->handlers.message) st->handlers.message(msg, wParam, lParam);
        });
        return true;
    }
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------

bool FindWindow(const std::string& title) { return connectWindow(title).valid(); }

// The bring-to-front record has an empty payload, matching the n != 0 check in handle.
bool BringWindowToFront(const std::string& title) { return sendRecord(title, record(detail::kRecBringToFront, 0)); }

bool CopyDataToWindow(const std::string& title, std::uintptr_t dwData, const void* data, std::size_t size) {
    // Keeps dwData plus data within kMaxRecordPayload, so the server accepts the record; a null
    // pointer is allowed only with zero size.
    if (size > detail::kMaxRecordPayload - 8 || (size > 0 && !data)) return false;
    std::vector<std::uint8_t> rec = record(detail::kRecCopyData, 8 + size);
    storeLE<std::uint64_t>(rec.data() + kHeaderSize, static_cast<std::uint64_t>(dwData));
    if (size > 0) std::memcpy(rec.data() + kHeaderSize + 8, data, size);
    return sendRecord(title, rec);
}

bool PostMessageToWindow(const std::string& title, std::uint32_t msg, WPARAM wParam, LPARAM lParam) {
    // The offsets 0, 4 and 12 match the ones handle reads the fields back from.
    std::vector<std::uint8_t> rec = record(detail::kRecMessage, kMessagePayload);
    std::uint8_t* p = rec.data() + kHeaderSize;
    storeLE<std::uint32_t>(p, msg);
    storeLE<std::uint64_t>(p + 4, static_cast<std::uint64_t>(wParam));
    storeLE<std::int64_t>(p + 12, static_cast<std::int64_t>(lParam));
    return sendRecord(title, rec);
}

} // namespace k3::platform

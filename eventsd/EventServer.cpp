/*
 * Runs a single-threaded TCP server for event lines. listen opens one socket per configured
 * address, run polls a wake pipe, the listeners and every client, and stop writes to the pipe to
 * end that loop. Bytes read from a client pass through its line reader to handleLine. handleLine
 * converts each line from the code page, queues Event lines in pending_, and answers Enumerate
 * lines from the store into that client's output buffer. pending_ goes to the store once per poll
 * round and before each Enumerate answer, and output is sent only while a client is writable. Bad
 * input is counted and logged by refuse without closing the connection.
 */
#include "eventsd/EventServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/CodePage.h"
#include "common/DateTime.h"
#include "common/K3Logger.h"
#include "eventsd/EventStore.h"

namespace k3::eventsd {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::size_t kReadPerRound = 1u << 20;       // per client, so one cannot starve the others
constexpr std::size_t kMaxPendingEvents = 100000;     // kept while the database refuses writes
constexpr std::uint64_t kRefusalsLoggedEach = 10;     // then one line per 1000

// Closes the descriptor and sets it to -1, so a second call does nothing.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Formats the peer as host:port for IPv4 and as [host]:port otherwise; any family other than
// AF_INET is read as IPv6.
std::string peerName(const sockaddr_storage& ss) {
    char host[INET6_ADDRSTRLEN] = "?";
    int port = 0;
    if (ss.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
        ::inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
        port = ntohs(a->sin_port);
        return std::string(host) + ":" + std::to_string(port);
    }
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
    ::inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
    port = ntohs(a->sin6_port);
    return "[" + std::string(host) + "]:" + std::to_string(port);
}

// True only when s begins with head followed at once by sep, so "Event" alone or "Events..." does
// not match.
bool startsWith(std::string_view s, std::string_view head, std::string_view sep) {
    return s.size() >= head.size() + sep.size() && s.substr(0, head.size()) == head &&
           s.substr(head.size(), sep.size()) == sep;
}

} // namespace

// Per-connection state. The Client owns fd and closes it in its destructor, so erasing it from
// clients_ closes the connection.
struct TEventServer::Client {
    int fd = -1;
    std::string peer;
    events::TEventLineReader reader;
    std::string out;             // answer bytes not yet sent
    // How much of out has been sent; writeClient resets both once everything is out.
    std::size_t outOffset = 0;
    ~Client() { closeFd(fd); }
};

TEventServer::TEventServer(TEventStore& store, ServerOptions options) : store_(store), options_(std::move(options)) {
    int fds[2];
    // A nonblocking self-pipe: stop writes a byte and run's poll wakes on the read end. If pipe2
    // fails, neither end is assigned.
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        wakeRead_ = fds[0];
        wakeWrite_ = fds[1];
    }
}

TEventServer::~TEventServer() {
    // Clients go first, which closes their sockets, then the listeners and both pipe ends.
    clients_.clear();
    for (int& fd : listeners_) closeFd(fd);
    closeFd(wakeRead_);
    closeFd(wakeWrite_);
}

// Opens one nonblocking listener per address in options_.listen, all on one port; on failure it
// closes what it opened and fills error. IPv6 addresses the machine lacks are skipped with a log
// line, but at least one listener must remain.
bool TEventServer::listen(std::string& error) {
    // With a free port asked for, the IPv6 listener must get the same number
    // as the IPv4 one; when another program holds it there, try again.
    const int attempts = options_.port == 0 ? 8 : 1;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        for (int& fd : listeners_) closeFd(fd);
        listeners_.clear();
        int chosen = options_.port;
        bool ok = true, retry = false;
        for (const std::string& addr : options_.listen) {
            sockaddr_storage ss{};
            socklen_t len = 0;
            int family = AF_INET;
            auto* v4 = reinterpret_cast<sockaddr_in*>(&ss);
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&ss);
            // Each address is tried first as IPv4 text, then as IPv6; anything else is a
            // configuration error.
            if (::inet_pton(AF_INET, addr.c_str(), &v4->sin_addr) == 1) {
                v4->sin_family = AF_INET;
                v4->sin_port = htons(static_cast<std::uint16_t>(chosen));
                len = sizeof(sockaddr_in);
            } else if (::inet_pton(AF_INET6, addr.c_str(), &v6->sin6_addr) == 1) {
                family = AF_INET6;
                v6->sin6_family = AF_INET6;
                v6->sin6_port = htons(static_cast<std::uint16_t>(chosen));
                len = sizeof(sockaddr_in6);
            } else {
                error = "\"" + addr + "\" is not an IPv4 or IPv6 address";
                ok = false;
                break;
            }
            int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0 && family == AF_INET6 && errno == EAFNOSUPPORT) {
                WriteLog("Event-log service: no IPv6 on this machine; " + addr + " skipped");
                continue;
            }
            if (fd < 0) {
                error = std::string("socket: ") + std::strerror(errno);
                ok = false;
                break;
            }
            const int one = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            // IPV6_V6ONLY keeps the IPv6 socket off IPv4, so it does not clash with an IPv4
            // listener on the same port.
            if (family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
                const int err = errno;
                ::close(fd);
                if (family == AF_INET6 && err == EADDRNOTAVAIL) {
                    WriteLog("Event-log service: " + addr + " is not configured on this machine; skipped");
                    continue;
                }
                // Only a kernel-chosen port is worth retrying. For example, IPv4 binds a free port
                // and IPv6 finds it in use, so all listeners are closed and a new attempt starts,
                // up to 8 in all.
                retry = err == EADDRINUSE && options_.port == 0;
                error = "cannot listen on " + addr + " port " + std::to_string(chosen) + ": " + std::strerror(err);
                ok = false;
                break;
            }
            if (::listen(fd, 64) != 0) {
                error = std::string("listen: ") + std::strerror(errno);
                ::close(fd);
                ok = false;
                break;
            }
            // The first socket bound fixes the port number, and later addresses bind to that same
            // number.
            if (chosen == 0) {
                sockaddr_storage bound{};
                socklen_t bl = sizeof bound;
                ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bl);
                chosen = ntohs(bound.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                                                          : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
            }
            listeners_.push_back(fd);
        }
        // Every address was skipped, for example IPv6 addresses only on a machine without IPv6.
        if (ok && listeners_.empty()) {
            error = "no address to listen on";
            return false;
        }
        if (ok) {
            port_ = chosen;
            return true;
        }
        if (!retry) break;
    }
    for (int& fd : listeners_) closeFd(fd);
    listeners_.clear();
    return false;
}

// Writes one byte to the wake pipe, and run ends its loop after the poll that sees it. If the pipe
// is full the write fails, which loses nothing because a byte is already waiting.
void TEventServer::stop() {
    if (wakeWrite_ >= 0) {
        const char b = 1;
        [[maybe_unused]] auto r = ::write(wakeWrite_, &b, 1);
    }
}

// Accepts until the nonblocking listener has nothing pending. Connections beyond maxClients are
// closed at once and counted as refused.
void TEventServer::accept(int listenFd) {
    for (;;) {
        sockaddr_storage ss{};
        socklen_t len = sizeof ss;
        const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;   // EAGAIN, or an aborted connection
        if (clients_.size() >= options_.maxClients) {
            ::close(fd);
            refuse("connection", "a connection: too many clients");
            continue;
        }
        auto c = std::make_unique<Client>();
        c->fd = fd;
        c->peer = peerName(ss);
        clients_.push_back(std::move(c));
    }
}

// Feeds each received chunk to the client's line reader, so handleLine runs for every complete
// line. It stops once kReadPerRound or more has been read in this round. Returns true while the
// connection is usable (no data for now, or the round's limit reached) and false on close or
// error.
bool TEventServer::readClient(Client& c) {
    char buf[kReadChunk];
    std::size_t total = 0;
    while (total < kReadPerRound) {
        const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        if (n > 0) {
            total += static_cast<std::size_t>(n);
            const std::uint64_t before = c.reader.refused();
            c.reader.feed(buf, static_cast<std::size_t>(n), [&](std::string_view line) { handleLine(c, line); });
            // The reader counts the over-long lines it refuses; a change in that count means this
            // chunk held one.
            if (c.reader.refused() != before)
                refuse("long", "a line longer than " + std::to_string(events::kMaxLineBytes) + " bytes from " + c.peer);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;   // closed by the peer (an unfinished line goes with it), or an error
    }
    return true;
}

// Sends as much of the pending answer as the socket takes; after a partial send, outOffset keeps
// the place and the rest goes on a later POLLOUT. Returns false when the connection failed.
bool TEventServer::writeClient(Client& c) {
    while (c.outOffset < c.out.size()) {
        const ssize_t n = ::send(c.fd, c.out.data() + c.outOffset, c.out.size() - c.outOffset, MSG_NOSIGNAL);
        if (n > 0) {
            c.outOffset += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;
    }
    c.out.clear();
    c.outOffset = 0;
    return true;
}

// Counts every refusal and logs the first kRefusalsLoggedEach of each kind, then every 1000th; for
// example, the 10th and the 1000th are logged but not the 11th.
void TEventServer::refuse(const char* kind, const std::string& why) {
    ++refused_;
    const std::uint64_t n = ++refusedByKind_[kind];
    if (n <= kRefusalsLoggedEach || n % 1000 == 0)
        WriteLog("Event-log service: refused " + why + " (" + std::to_string(n) + " of this kind so far)");
}

void TEventServer::handleLine(Client& c, std::string_view ansi) {
    if (ansi.empty()) return;   // the CR LF that follows every request line
    const std::string line = fromAnsi(ansi);
    // Lines are matched on the word and separator, then parsed in full; malformed ones are refused
    // and the connection stays open.
    if (startsWith(line, "Event", events::kSeparator)) {
        const auto r = events::parseEventLine(line);
        if (!r) return refuse("event", "a malformed Event line from " + c.peer);
        // The event is stamped with now() when it is received.
        pending_.push_back({r->type, r->sender, now(), r->caption});
        return;
    }
    if (startsWith(line, "Enumerate", events::kSeparator)) {
        const auto r = events::parseEnumerateLine(line);
        if (!r) return refuse("enumerate", "a malformed Enumerate line from " + c.peer);
        storePending();   // the answer includes every event that arrived before the question
        // to is moved 1.0 past the end date so that date's own events fall in the range; if from
        // is not before to, the answer is just the end line.
        const double from = dateOf(r->from), to = dateOf(r->to) + 1.0;
        std::string answer;
        if (from < to)
            for (const auto& e : store_.list(from, to)) answer += toAnsi(events::formatReplyLine(e) + "\r\n");
        answer += toAnsi(std::string(events::kEndLine) + "\r\n");
        // An answer that would push unsent bytes past maxPendingReplyBytes is dropped whole, never
        // cut, so a client never gets a partial list.
        if (c.out.size() - c.outOffset + answer.size() > options_.maxPendingReplyBytes) {
            refuse("reply", "an Enumerate from " + c.peer + ": the client does not read its answers");
            return;
        }
        c.out += answer;
        return;
    }
    refuse("unknown", "an unknown line from " + c.peer);
}

// A failed insert keeps pending_ for the next call, and it is discarded only past
// kMaxPendingEvents, so memory stays bounded while the database refuses writes.
void TEventServer::storePending() {
    if (pending_.empty()) return;
    if (store_.insert(pending_)) {
        stored_ += pending_.size();
        pending_.clear();
        return;
    }
    WriteLog("Event-log service: events not stored yet: " + store_.error());
    if (pending_.size() > kMaxPendingEvents) {
        WriteLog("Event-log service: " + std::to_string(pending_.size()) + " events lost, the database refuses them");
        pending_.clear();
    }
}

void TEventServer::run() {
    bool stopping = false;
    std::vector<pollfd> fds;
    while (!stopping) {
        // The poll set is rebuilt each round: index 0 is the wake pipe, then the listeners, then
        // the clients in clients_ order, so the clients' poll entries and clients_ match by
        // position.
        fds.clear();
        fds.push_back({wakeRead_, POLLIN, 0});
        for (int fd : listeners_) fds.push_back({fd, POLLIN, 0});
        for (const auto& c : clients_)
            fds.push_back({c->fd, static_cast<short>(POLLIN | (c->out.empty() ? 0 : POLLOUT)), 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            WriteLog(std::string("Event-log service: poll: ") + std::strerror(errno));
            break;
        }
        if (fds[0].revents) {
            char drain[64];
            while (::read(wakeRead_, drain, sizeof drain) > 0) {
            }
            // Stopping lets this round finish, and then the clients get one last pass after the
            // loop.
            stopping = true;
        }
        for (std::size_t i = 0; i < listeners_.size(); ++i)
            if (fds[1 + i].revents & POLLIN) accept(listeners_[i]);
        const std::size_t first = 1 + listeners_.size();
        const std::size_t polled = fds.size() - first;   // clients accepted this round are not in fds
        // alive also covers clients accepted this round; they stay alive and are first polled in
        // the next round.
        std::vector<bool> alive(clients_.size(), true);
        for (std::size_t i = 0; i < polled; ++i) {
            Client& c = *clients_[i];
            const short ev = fds[first + i].revents;
            if (ev & (POLLIN | POLLHUP | POLLERR)) alive[i] = readClient(c);
        }
        // Called after all reads, so one insert covers the whole round's events.
        storePending();
        for (std::size_t i = 0; i < clients_.size(); ++i)
            if (alive[i] && !clients_[i]->out.empty()) alive[i] = writeClient(*clients_[i]);
        // Erasing from the back keeps the lower indexes of clients_ and alive in step.
        for (std::size_t i = clients_.size(); i-- > 0;)
            if (!alive[i]) clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // What the clients sent before the end is stored; answers get one try.
    for (auto& c : clients_)
        if (readClient(*c)) writeClient(*c);
    // The events read in that final pass are stored before the clients are closed.
    storePending();
    clients_.clear();
}

} // namespace k3::eventsd

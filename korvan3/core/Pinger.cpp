// The ICMP echo and the pinger's rounds.
#include "korvan3/core/Pinger.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <array>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>

#include "common/LittleEndian.h"
#include "korvan3/core/CamTree.h"

namespace k3 {

namespace {

// Sends ICMP echo requests and runs the pinger's rounds. Each round takes the ping targets from
// the tree and resolves each address: a numeric one at once, a name on a detached helper thread
// shared per name through Lookups. It then sends one echo with a kEchoTimeoutMs time-out and posts
// the result to the tree. An echo first tries an ICMP datagram socket and falls back to a raw
// socket, whose replies carry an IP header and must be filtered by sender and identifier. SocketFd
// closes its descriptor when it goes out of scope.
class SocketFd {
public:
    explicit SocketFd(int fd) : fd_(fd) {}
    ~SocketFd() { if (fd_ >= 0) ::close(fd_); }
    SocketFd(const SocketFd&) = delete;
    SocketFd& operator=(const SocketFd&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

struct AddrInfoFree {
    void operator()(addrinfo* p) const { if (p) freeaddrinfo(p); }
};

constexpr std::size_t kIcmpHeader = 8;
constexpr std::size_t kPayload = 32;
constexpr std::uint8_t kEchoRequest = 8;
constexpr std::uint8_t kEchoReply = 0;

// Ones'-complement sum of big-endian 16-bit words, with an odd last byte taken as the high byte of
// a zero-padded word. Carries are folded back until the sum fits in 16 bits, and the result is
// inverted.
std::uint16_t internetChecksum(const std::uint8_t* p, std::size_t n) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < n; i += 2) sum += static_cast<std::uint32_t>(p[i] << 8 | p[i + 1]);
    if (n & 1) sum += static_cast<std::uint32_t>(p[n - 1] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

// Shared by all threads so concurrent echoes of this process carry different sequence numbers; the
// 16-bit counter wraps.
std::atomic<std::uint16_t> gSequence{1};


bool icmpExchange(int fd, bool raw, const sockaddr_in& to, int timeoutMs) {
    // The identifier is the low 16 bits of the process id; the checksum bytes 2 and 3 are still
    // zero when the checksum is computed, as the sum requires.
    const std::uint16_t id = static_cast<std::uint16_t>(::getpid());
    const std::uint16_t seq = gSequence.fetch_add(1, std::memory_order_relaxed);
    std::array<std::uint8_t, kIcmpHeader + kPayload> packet{};
    packet[0] = kEchoRequest;
    packet[4] = static_cast<std::uint8_t>(id >> 8);
    packet[5] = static_cast<std::uint8_t>(id);
    packet[6] = static_cast<std::uint8_t>(seq >> 8);
    packet[7] = static_cast<std::uint8_t>(seq);
    // The payload cycles through the 23 letters starting at 'a'.
    for (std::size_t i = 0; i < kPayload; ++i) packet[kIcmpHeader + i] = static_cast<std::uint8_t>('a' + i % 23);
    const std::uint16_t sum = internetChecksum(packet.data(), packet.size());
    packet[2] = static_cast<std::uint8_t>(sum >> 8);
    packet[3] = static_cast<std::uint8_t>(sum);

    // A short send counts as failure; MSG_NOSIGNAL keeps a send error from raising SIGPIPE.
    if (::sendto(fd, packet.data(), packet.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
                 sizeof to) != static_cast<ssize_t>(packet.size()))
        return false;

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::array<std::uint8_t, 128> reply{};
    for (;;) {
        // The time left is recomputed on each pass, so packets that are not our reply cannot
        // stretch the wait past timeoutMs.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        // A time-out or a poll error ends the exchange as unreachable.
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n = ::recvfrom(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n <= 0) continue;
        std::size_t off = 0;
        if (raw) {
            // A raw socket sees every ICMP packet of the host, IP header first.
            off = static_cast<std::size_t>(reply[0] & 0x0F) * 4;
            if (from.sin_addr.s_addr != to.sin_addr.s_addr) continue;
        }
        // A reply too short to hold an ICMP header after the IP header is skipped.
        if (static_cast<std::size_t>(n) < off + kIcmpHeader) continue;
        const std::uint8_t* icmp = reply.data() + off;
        if (icmp[0] != kEchoReply) continue;
        const auto replySeq = static_cast<std::uint16_t>(icmp[6] << 8 | icmp[7]);
        if (replySeq != seq) continue;
        // The datagram kind rewrites the identifier and filters replies itself.
        if (raw && static_cast<std::uint16_t>(icmp[4] << 8 | icmp[5]) != id) continue;
        return true;
    }
}

} // namespace


// Returns the first IPv4 address getaddrinfo gives, in network byte order as stored in sin_addr;
// an empty host or a failed lookup gives nullopt.
std::optional<std::uint32_t> systemNameLookup(const std::string& host) {
    if (host.empty()) return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_RAW;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
    std::unique_ptr<addrinfo, AddrInfoFree> info(found);
    sockaddr_in a{};
    std::memcpy(&a, info->ai_addr, sizeof a);
    return a.sin_addr.s_addr;
}

namespace {
bool echoTo(std::uint32_t address, int timeoutMs) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = address;

    // The datagram kind needs net.ipv4.ping_group_range; the raw kind needs
    // CAP_NET_RAW. Either will do.
    SocketFd dgram(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP));
    // Each socket is closed by its SocketFd when the function returns, whichever branch returns.
    if (dgram.valid()) return icmpExchange(dgram.get(), false, target, timeoutMs);
    SocketFd raw(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP));
    if (raw.valid()) return icmpExchange(raw.get(), true, target, timeoutMs);
    return false;
}
} // namespace

// The name lookup here runs on the caller's thread with no time limit, unlike the pinger's
// resolve.
bool IcmpEcho(const std::string& host, int timeoutMs) {
    const auto address = systemNameLookup(host);
    return address && echoTo(*address, timeoutMs);
}

// One entry per name whose lookup is under way. The shared One is held by the helper thread and by
// every round that waits, so it stays alive while either needs it.
struct TPinger::Lookups {
    struct One {
        std::mutex lock;                 // guards done and address
        std::condition_variable cv;
        bool done = false;
        std::optional<std::uint32_t> address;
    };
    std::mutex lock;                     // guards running
    std::map<std::string, std::shared_ptr<One>> running;
};

TPinger::TPinger(TCamTree& tree, TNameLookup lookup)
    : TLoopThread("K3: TPinger ", kRoundMs), tree_(tree), lookup_(std::move(lookup)),
      lookups_(std::make_shared<Lookups>()) {}

std::optional<std::uint32_t> TPinger::resolve(const std::string& host) {
    in_addr numeric{};
    // A numeric address needs no lookup and no helper thread.
    if (::inet_pton(AF_INET, host.c_str(), &numeric) == 1) return numeric.s_addr;
    if (host.empty() || !lookup_) return std::nullopt;
    std::shared_ptr<Lookups::One> one;
    {
        std::lock_guard lk(lookups_->lock);
        // operator[] creates an empty slot for a new name; only that first caller starts a helper,
        // and later rounds wait on the same One.
        auto& slot = lookups_->running[host];
        if (!slot) {
            slot = std::make_shared<Lookups::One>();
            // The helper owns what it needs: it may outlive this pinger.
            std::thread([one = slot, host, lookup = lookup_] {
                std::optional<std::uint32_t> address;
                try {
                    // A lookup that throws counts as no address.
                    address = lookup(host);
                } catch (...) {
                }
                {
                    std::lock_guard l(one->lock);
                    one->address = address;
                    one->done = true;
                }
                one->cv.notify_all();
            }).detach();
        }
        one = slot;
    }
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(kLookupWaitMs);
    std::unique_lock l(one->lock);
    while (!one->done) {
        const auto now = Clock::now();
        // On time-out the entry stays in running, so the next round waits on the same helper
        // instead of starting another.
        if (Terminated() || now >= end) return std::nullopt;   // a later round takes the answer
        one->cv.wait_for(l, std::min<Clock::duration>(end - now, std::chrono::milliseconds(40)));
    }
    const auto address = one->address;
    l.unlock();
    std::lock_guard lk(lookups_->lock);
    // Erased only if the entry is still this One, so the next round for the name starts a fresh
    // lookup.
    if (auto it = lookups_->running.find(host); it != lookups_->running.end() && it->second == one)
        lookups_->running.erase(it);
    return address;
}

TPinger::~TPinger() { WaitFor(); }

void TPinger::Round() {
    // The addresses are taken under the tree lock; the echoes run without it,
    // and the results are applied on the user-interface thread, which drops
    // a result for a source removed meanwhile.
    for (const auto& [server, url] : tree_.PingTargets()) {
        // Terminated is checked before and after each lookup, so a shutdown during a long round
        // posts no further results.
        if (Terminated()) return;
        const auto address = resolve(url);
        if (Terminated()) return;
        // A failed lookup posts false without sending an echo.
        tree_.PostPingResult(server, address && echoTo(*address, kEchoTimeoutMs));
    }
}

} // namespace k3

// TPinger: the camera tree's reachability thread for IP devices. Once a second
// it sends one ICMP echo to the address of every IP device source and shows
// the source as ssOk or ssError, redrawing the tree when a state changed.
//
// The echo goes through an unprivileged ICMP datagram socket, or a raw socket
// where the process may open one; any failure (name that does not resolve,
// no socket, no reply within the time-out) counts as unreachable. A name is
// looked up on a helper thread that the round waits for at most
// kLookupWaitMs and never past a Terminate: a dead name server holds up
// neither the rounds nor the shutdown.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "korvan3/core/LoopThread.h"

namespace k3 {

class TCamTree;

// A host's IPv4 address (network byte order) by name, or nullopt; it may
// take as long as the name servers do.
using TNameLookup = std::function<std::optional<std::uint32_t>(const std::string& host)>;
std::optional<std::uint32_t> systemNameLookup(const std::string& host);

// One echo request with 32 bytes of payload; true when a reply came within
// timeoutMs. Safe from any thread.
bool IcmpEcho(const std::string& host, int timeoutMs);

class TPinger : public TLoopThread {
public:
    static constexpr int kEchoTimeoutMs = 100;
    static constexpr int kRoundMs = 1000;

    // How long a round waits for a name lookup before it counts the device
    // as unreachable; the lookup goes on and a later round takes its answer.
    static constexpr int kLookupWaitMs = 500;

    explicit TPinger(TCamTree& tree, TNameLookup lookup = systemNameLookup);
    ~TPinger() override;

protected:
    void Round() override;

private:
    // A numeric address at once; a name from its lookup, waited for at most
    // kLookupWaitMs and not past a Terminate (nullopt then).
    std::optional<std::uint32_t> resolve(const std::string& host);
    // The name lookups under way, at most one per name (Pinger.cpp).
    struct Lookups;

    TCamTree& tree_;
    TNameLookup lookup_;
    std::shared_ptr<Lookups> lookups_;
};

} // namespace k3

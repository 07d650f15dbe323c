// TPinger: the camera tree's reachability thread for IP devices. Once a second
// it sends one ICMP echo to the address of every IP device source and shows
// the source as ssOk or ssError, redrawing the tree when a state changed.
//
// The echo goes through an unprivileged ICMP datagram socket, or a raw socket
// where the process may open one; any failure (name that does not resolve,
// no socket, no reply within the time-out) counts as unreachable.
#pragma once

#include <string>

#include "korvan3/core/LoopThread.h"

namespace k3 {

class TCamTree;

// One echo request with 32 bytes of payload; true when a reply came within
// timeoutMs. Safe from any thread.
bool IcmpEcho(const std::string& host, int timeoutMs);

class TPinger : public TLoopThread {
public:
    static constexpr int kEchoTimeoutMs = 100;
    static constexpr int kRoundMs = 1000;

    explicit TPinger(TCamTree& tree);
    ~TPinger() override;

protected:
    void Round() override;

private:
    TCamTree& tree_;
};

} // namespace k3

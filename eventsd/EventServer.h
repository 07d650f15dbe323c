// TEventServer: the event-log service's network side. One thread runs a poll
// loop over the listening sockets (IPv4 and IPv6), the connected clients and
// a wake-up pipe. Each client's bytes are cut into lines by the protocol's
// bounded line reader; "Event" lines are stamped with the time of arrival
// and stored, all lines of one round in one transaction; "Enumerate" lines
// are answered with the day's events and "END". Anything else is counted
// and dropped; a malformed line never ends the service or the connection.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "korvan3/events/EventLineReader.h"

namespace k3::eventsd {

class TEventStore;

struct ServerOptions {
    // Addresses to listen on; loopback unless configured.
    std::vector<std::string> listen{"127.0.0.1", "::1"};
    int port = 8874;                           // 0: a free port (tests)
    std::size_t maxClients = 64;
    std::size_t maxPendingReplyBytes = 64u << 20;   // per client
};

class TEventServer {
public:
    TEventServer(TEventStore& store, ServerOptions options);
    ~TEventServer();
    TEventServer(const TEventServer&) = delete;
    TEventServer& operator=(const TEventServer&) = delete;

    // Binds every address. False (and why in error) when one cannot be had;
    // an IPv6 address on a machine without IPv6 is skipped.
    bool listen(std::string& error);
    // The port in use once listening.
    int port() const { return port_; }
    // Serves until stop(); then reads what the clients have already sent,
    // stores it and closes every connection.
    void run();
    // Any thread, also a signal handler (it only writes one byte to a pipe).
    void stop();

    std::uint64_t storedCount() const { return stored_; }
    std::uint64_t refusedCount() const { return refused_; }

private:
    struct Client;
    void accept(int listenFd);
    // False when the connection ended.
    bool readClient(Client& c);
    bool writeClient(Client& c);
    void handleLine(Client& c, std::string_view ansi);
    void storePending();
    // Counts a refusal and logs the first few of each kind.
    void refuse(const char* kind, const std::string& why);

    TEventStore& store_;
    ServerOptions options_;
    int port_ = 0;
    std::vector<int> listeners_;
    int wakeRead_ = -1, wakeWrite_ = -1;
    std::vector<std::unique_ptr<Client>> clients_;
    std::vector<events::WireEvent> pending_;
    std::uint64_t stored_ = 0;
    std::uint64_t refused_ = 0;
    std::map<std::string, std::uint64_t> refusedByKind_;
};

} // namespace k3::eventsd

// TTCPEventLogger: reports events to the event-log service over TCP.
//
// A thread that raises an event never waits for the network: AddEvent puts
// the line into a bounded queue, and one sender thread drains it with
// connect and send time-outs, reconnecting after a failure. A line leaves the
// queue only once the socket took it, so a dead or restarted service loses
// nothing that is still queued. When the queue is full the oldest lines are
// dropped; the sender thread writes their count to the diagnostic log.
//
// GetEventList opens a connection of its own (the sender's connection is only
// ever written to), and gives up after a time-out.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/TCPSocket.h"
#include "korvan3/events/EventLogger.h"

namespace k3 {

class TTCPEventLogger : public TEventLogger {
public:
    struct Options {
        std::size_t queueCapacity = 10000;   // lines
        int connectTimeoutMs = 1000;
        int sendTimeoutMs = 2000;
        int replyTimeoutMs = 5000;           // GetEventList: the whole answer
        int retryMinMs = 100;                // first wait after a failed connect
        int retryMaxMs = 2000;
        std::size_t batchLines = 512;        // lines written in one send
    };

    TTCPEventLogger(std::string IP, int port);
    TTCPEventLogger(std::string IP, int port, Options options);
    // Close with the default flush time.
    ~TTCPEventLogger() override;

    using TEventLogger::AddEvent;
    using TEventLogger::GetEventList;
    // Queues the "Event" line (the date is not sent; the service stamps it).
    // 0 when queued; -1 for a type outside 0 ... 16 or after Close.
    int AddEvent(int EventType, const std::string& Sender, TDateTime Date, const std::string& Caption) override;
    bool GetEventList(std::vector<TEvent>& List, TDateTime Date) override;

    // Waits up to timeoutMs until every queued line has been taken by the
    // socket. True when the queue is empty.
    bool Flush(int timeoutMs);
    // Stops taking events, sends what is queued for up to flushMs, then ends
    // the sender thread. Lines still queued then are counted as dropped.
    // The wait is bounded by flushMs plus one connect or send time-out.
    void Close(int flushMs);

    const std::string& IP() const { return ip_; }
    int Port() const { return port_; }
    std::uint64_t sentCount() const { return sent_.load(); }
    std::uint64_t droppedCount() const { return dropped_.load(); }
    std::size_t queuedCount() const;
    bool connectedNow() const { return connected_.load(); }

    static constexpr int kDefaultFlushMs = 2000;

private:
    void run();
    bool sendBatch(std::deque<std::string>& batch);
    bool connectionLooksAlive();
    void requeueFront(std::deque<std::string>& batch);
    std::string where() const;

    const std::string ip_;
    const int port_;
    const Options options_;

    // Owned by the sender thread only.
    std::unique_ptr<TTCPSocket> sock;
    bool outageLogged_ = false;

    std::mutex queryLock_;   // one GetEventList at a time

    mutable std::mutex queueLock_;   // guards queue_, closing_, stop_, inflight_, threadEnded_, droppedUnlogged_
    std::condition_variable wake_;   // new lines, or stop
    std::condition_variable drained_;   // queue emptied, or thread ended
    std::deque<std::string> queue_;
    bool closing_ = false;   // no new lines
    bool stop_ = false;      // sender thread ends as soon as it can
    std::size_t inflight_ = 0;   // lines the sender holds out of the queue
    bool threadEnded_ = false;
    std::uint64_t droppedUnlogged_ = 0;

    std::atomic<std::uint64_t> sent_{0};
    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<bool> connected_{false};
    std::thread thread_;   // started by the first event, under queueLock_; joined by Close
};

} // namespace k3

/*
 * Sends event lines to the service over TCP from one background thread, and answers list queries
 * on a separate connection. AddEvent formats a line and appends it under queueLock_ to a bounded
 * queue, starting the sender thread on the first event. run takes batches of up to batchLines,
 * sends them outside the lock, puts unsent lines back at the front, and backs off between
 * failures. Flush waits on drained_ until the queue and the in-flight batch are empty. Close
 * flushes, stops and joins the thread, then counts whatever is left as dropped. GetEventList uses
 * its own socket under queryLock_ and never touches the queue.
 */
#include "korvan3/events/TCPEventLogger.h"

#include <poll.h>

#include <chrono>
#include <system_error>
#include <utility>
#include <vector>

#include "common/CodePage.h"
#include "common/K3Logger.h"
#include "korvan3/events/EventLineReader.h"
#include "korvan3/events/EventWire.h"

namespace k3 {

using namespace std::chrono;
using Clock = steady_clock;

TTCPEventLogger::TTCPEventLogger(std::string IP, int port) : TTCPEventLogger(std::move(IP), port, Options{}) {}

TTCPEventLogger::TTCPEventLogger(std::string IP, int port, Options options)
    : ip_(std::move(IP)), port_(port), options_(options) {}

// The thread captures this, so the destructor's Close must join it before the members go away.
TTCPEventLogger::~TTCPEventLogger() { Close(kDefaultFlushMs); }

std::string TTCPEventLogger::where() const { return ip_ + ":" + std::to_string(port_); }

// The date parameter is unused; the line carries only the type, sender and caption.
int TTCPEventLogger::AddEvent(int EventType, const std::string& Sender, TDateTime, const std::string& Caption) {
    if (!events::isEventType(EventType)) return -1;
    std::string line = events::formatEventLine(EventType, Sender, Caption);
    {
        std::lock_guard lock(queueLock_);
        // Once Close has begun, events are refused, so nothing is queued behind the final flush.
        if (closing_) return -1;
        // The sender starts with the first event: a logger that only lists
        // (the viewer) has no thread.
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { run(); });
            } catch (const std::system_error&) {
                return -1;   // no thread to be had now; the next event tries again
            }
        }
        // A full queue drops its oldest line. With capacity 3 holding A, B, C, adding D leaves B,
        // C, D and counts one drop, which the sender thread logs later.
        if (queue_.size() >= options_.queueCapacity) {
            queue_.pop_front();
            dropped_.fetch_add(1);
            ++droppedUnlogged_;
        }
        queue_.push_back(std::move(line));
    }
    wake_.notify_one();
    return 0;
}

std::size_t TTCPEventLogger::queuedCount() const {
    std::lock_guard lock(queueLock_);
    return queue_.size() + inflight_;
}

bool TTCPEventLogger::Flush(int timeoutMs) {
    std::unique_lock lock(queueLock_);
    // The wait also ends when the thread has ended. The result is true only if everything was
    // sent, so a timeout, or an ended thread with lines left, gives false.
    return drained_.wait_for(lock, milliseconds(timeoutMs),
                             [this] { return (queue_.empty() && inflight_ == 0) || threadEnded_; }) &&
           queue_.empty() && inflight_ == 0;
}

void TTCPEventLogger::Close(int flushMs) {
    {
        std::lock_guard lock(queueLock_);
        // A Close after the thread was joined returns at once. A first Close with no thread, as
        // for a logger that only lists, just marks closing.
        if (closing_ && !thread_.joinable()) return;
        closing_ = true;
        if (!thread_.joinable()) return;
    }
    // The flush result is ignored; whatever remains after the wait is counted as dropped below.
    Flush(flushMs);
    {
        std::lock_guard lock(queueLock_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::size_t left = 0;
    {
        std::lock_guard lock(queueLock_);
        left = queue_.size();
        queue_.clear();
    }
    // Lines still queued after the join were never sent; they are added to dropped_ and reported
    // in one log line.
    if (left > 0) {
        dropped_.fetch_add(left);
        WriteLog("Event log: " + std::to_string(left) + " events not sent to " + where() + " before the logger closed");
    }
}

void TTCPEventLogger::run() {
    std::deque<std::string> batch;
    // The backoff restarts at retryMinMs after every successful send.
    int retryMs = options_.retryMinMs;
    for (;;) {
        std::uint64_t droppedNow = 0;
        {
            std::unique_lock lock(queueLock_);
            wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_) break;
            // inflight_ makes Flush and queuedCount count the lines being sent while they are out
            // of the queue.
            while (!queue_.empty() && batch.size() < options_.batchLines) {
                batch.push_back(std::move(queue_.front()));
                queue_.pop_front();
            }
            inflight_ = batch.size();
            // Drops counted by producers are logged here, outside the lock, so AddEvent never
            // writes the log itself.
            droppedNow = std::exchange(droppedUnlogged_, 0);
        }
        if (droppedNow > 0)
            WriteLog("Event log: the queue was full, " + std::to_string(droppedNow) + " oldest events dropped");
        const bool ok = sendBatch(batch);
        {
            std::lock_guard lock(queueLock_);
            // sendBatch erased the lines it sent, so only the unsent remainder goes back, in its
            // original order.
            if (!batch.empty()) requeueFront(batch);
            inflight_ = 0;
        }
        drained_.notify_all();
        if (ok) {
            retryMs = options_.retryMinMs;
            continue;
        }
        // The service is away: wait a little longer each time, but end at once when told.
        std::unique_lock lock(queueLock_);
        wake_.wait_for(lock, milliseconds(retryMs), [this] { return stop_; });
        // The wait doubles up to retryMaxMs: with 100 and 1000 the waits are 100, 200, 400, 800,
        // 1000, 1000.
        retryMs = std::min(retryMs * 2, options_.retryMaxMs);
    }
    // The socket is released before threadEnded_ is set, which lets Flush waiters return.
    sock.reset();
    connected_ = false;
    {
        std::lock_guard lock(queueLock_);
        threadEnded_ = true;
    }
    drained_.notify_all();
}

// Under queueLock_. The batch is older than anything queued since: it goes
// back to the front, and when that overfills the queue its oldest lines go.
void TTCPEventLogger::requeueFront(std::deque<std::string>& batch) {
    while (!batch.empty()) {
        // Pushing the batch's last line to the front first keeps batch order: batch A, B onto
        // queue C gives A, B, C.
        queue_.push_front(std::move(batch.back()));
        batch.pop_back();
    }
    // Trimming from the front drops the oldest lines, so requeued lines go before newer ones.
    while (queue_.size() > options_.queueCapacity) {
        queue_.pop_front();
        dropped_.fetch_add(1);
        ++droppedUnlogged_;
    }
}

// The service never writes on the connection that carries events, so
// anything readable there means the peer has closed it (or died).
bool TTCPEventLogger::connectionLooksAlive() {
    if (!sock || sock->sock < 0) return false;
    pollfd p{sock->sock, POLLIN | POLLRDHUP, 0};
    const int r = ::poll(&p, 1, 0);
    // No ready events means alive; readable data, a hang-up or any error flag means the peer has
    // gone.
    return r == 0 || (r > 0 && (p.revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) == 0);
}

bool TTCPEventLogger::sendBatch(std::deque<std::string>& batch) {
    if (!sock) {
        sock = std::make_unique<TTCPSocket>(ip_, port_, /*blockedMode=*/true, 4096);
        sock->SetConnectTimeoutMs(options_.connectTimeoutMs);
        sock->SetSendTimeoutMs(options_.sendTimeoutMs);
    }
    // A connection that looks dead is marked down so the reconnect below is tried in this same
    // call.
    if (sock->connected() && !connectionLooksAlive()) sock->Setconnected(false);
    if (!sock->connected()) {
        sock->Setconnected(true);
        if (!sock->connected()) {
            connected_ = false;
            // outageLogged_ limits the log to one line per outage, and the reconnect message is
            // written only after one.
            if (!outageLogged_) WriteLog("Event log: no connection to the event-log service at " + where());
            outageLogged_ = true;
            return false;
        }
        if (outageLogged_) WriteLog("Event log: connected to the event-log service at " + where());
        outageLogged_ = false;
        connected_ = true;
    }
    // The bytes of the socket's line sending (code page, CR LF after each
    // line), all lines in one write; a line counts as sent once the socket
    // took its last byte.
    std::string payload;
    std::vector<std::size_t> ends;
    ends.reserve(batch.size());
    for (const std::string& line : batch) {
        // Each line is converted with its CR LF, and ends holds the byte offset after it: lines of
        // 10 and 12 bytes give ends 10 and 22.
        payload += toAnsi(line + "\r\n");
        ends.push_back(payload.size());
    }
    const int n = sock->SendBuf(payload.data(), static_cast<int>(payload.size()));
    std::size_t done = 0;
    while (done < ends.size() && n >= 0 && ends[done] <= static_cast<std::size_t>(n)) ++done;
    batch.erase(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(done));
    sent_.fetch_add(done);
    if (batch.empty()) return true;
    // A short or failed write drops the connection, so the next round reconnects before resending.
    if (sock->connected()) sock->Setconnected(false);
    connected_ = false;
    if (!outageLogged_) WriteLog("Event log: the connection to " + where() + " broke; the events are kept to be sent again");
    outageLogged_ = true;
    return false;
}

bool TTCPEventLogger::GetEventList(std::vector<TEvent>& List, TDateTime Date) {
    std::lock_guard query(queryLock_);
    // A separate socket keeps listing apart from the event connection, and queryLock_ allows one
    // query at a time.
    TTCPSocket s(ip_, port_, /*blockedMode=*/false, 4096);
    s.AutoConnect = false;
    s.SetConnectTimeoutMs(options_.connectTimeoutMs);
    s.SetSendTimeoutMs(options_.sendTimeoutMs);
    s.Setconnected(true);
    if (!s.connected()) return false;
    const double day = dateOf(Date);
    // The same value is sent as both bounds of the range.
    if (!s.SendLine(events::formatEnumerateLine(day, day))) return false;

    // One deadline covers the whole reply, not each read.
    const auto deadline = Clock::now() + milliseconds(options_.replyTimeoutMs);
    events::TEventLineReader reader;
    enum class State { Reading, Ended, Broken } state = State::Reading;
    // Lines after "END", or after a malformed line, are ignored. The list then ends as a failure,
    // but events appended before it stay in List.
    auto onLine = [&](std::string_view ansi) {
        if (state != State::Reading) return;
        const std::string line = fromAnsi(ansi);
        if (line == events::kEndLine) {
            state = State::Ended;
            return;
        }
        const auto e = events::parseReplyLine(line);
        if (!e) {   // not four fields: the list ends here
            state = State::Broken;
            return;
        }
        List.push_back(TEvent{e->type, e->sender, e->date, e->caption});
    };
    char buf[8192];
    while (state == State::Reading) {
        const auto left = duration_cast<milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || s.sock < 0) return false;
        pollfd p{s.sock, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left));
        // A poll interrupted by a signal is retried with the time that is left.
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        // A read of zero or less while still connected just polls again; after the peer closes,
        // the reply is incomplete and the call fails.
        const int got = s.ReadBuf(buf, sizeof buf);
        if (got > 0) reader.feed(buf, static_cast<std::size_t>(got), onLine);
        else if (!s.connected()) return false;   // closed before "END"
    }
    // The result is true only when "END" arrived.
    return state == State::Ended;
}

} // namespace k3

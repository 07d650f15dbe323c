// libKServClient.so: the ZELK control client. Each client owns one thread
// that connects, sends the queued requests one at a time and delivers the
// replies; see KServClient.h for the framing.
#include "KServClient.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/LittleEndian.h"
#include "common/TCPSocket.h"

namespace {

// The pause between failed connection attempts while a connection is wanted; a newly queued
// request cuts it short.
constexpr int kRetryMs = 500;
// Replies may take longer than the caller's time-out on a loaded machine;
// the time-out counts from the last byte received.
constexpr int kMinReplyTimeoutMs = 5000;

// One queued request: the text sent as one frame, the caller's reply time-out, and the callback
// that receives the reply.
struct Request {
    std::string text;
    int timeoutMs;
    KS_REPLY_CALLBACK callback;
};

class Client {
public:
    Client(int handle, std::string address, int port, void* owner)
        : handle_(handle), address_(std::move(address)), port_(port), owner_(owner) {
        // Started in the constructor body, after every member, lock_ and wake_ included, has been
        // initialised.
        thread_ = std::thread([this] { run(); });
    }
    ~Client() {
        {
            std::lock_guard g(lock_);
            // stop_ is set under the lock so that the wait predicates in run see it. The join then
            // waits for any exchange in progress, its callback included.
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void connect(int timeoutMs, KS_CONNECT_CALLBACK cb) {
        {
            std::lock_guard g(lock_);
            connectCallback_ = cb;
            // Time-outs below 100 ms are raised to 100.
            connectTimeoutMs_ = std::max(timeoutMs, 100);
            wantConnection_ = true;
            // Forces the next connect result to be reported even if it equals the last one
            // reported.
            reportNext_ = true;
        }
        wake_.notify_all();
    }
    void request(Request r) {
        {
            std::lock_guard g(lock_);
            queue_.push_back(std::move(r));
        }
        wake_.notify_all();
    }
    // Pending requests are discarded and their callbacks never run. Only the client thread resets
    // socket_, which it does when it next sees dropConnection_.
    void disconnect() {
        std::lock_guard g(lock_);
        wantConnection_ = false;
        dropConnection_ = true;
        queue_.clear();
    }

private:
    // Thread of the client: every socket operation and every callback runs here.
    void run() {
        // Each pass first drops the socket if asked, then serves queued requests before it
        // connects. A request therefore opens its own connection through exchange and
        // ensureConnected.
        std::unique_lock g(lock_);
        while (!stop_) {
            if (dropConnection_) {
                socket_.reset();
                dropConnection_ = false;
            }
            const bool connected = socket_ && socket_->connected();
            if (!queue_.empty()) {
                Request r = std::move(queue_.front());
                queue_.pop_front();
                g.unlock();
                // The lock is released during the exchange, so callers can keep queuing and
                // callbacks can call back into the library.
                exchange(r);
                g.lock();
                continue;
            }
            if (wantConnection_ && !connected) {
                g.unlock();
                ensureConnected();
                g.lock();
                if (!(socket_ && socket_->connected()))
                    wake_.wait_for(g, std::chrono::milliseconds(kRetryMs), [this] { return stop_ || !queue_.empty(); });
                continue;
            }
            wake_.wait(g, [this] {
                return stop_ || !queue_.empty() || dropConnection_ || (wantConnection_ && !(socket_ && socket_->connected()));
            });
        }
    }

    // Connects when not connected; reports a change of state (and the first
    // result after KSClient_Connect) to the connect callback.
    bool ensureConnected() {
        if (socket_ && socket_->connected()) return true;
        int timeoutMs;
        {
            std::lock_guard g(lock_);
            timeoutMs = connectTimeoutMs_;
        }
        // Each attempt builds a fresh socket; the outcome is read back from connected().
        socket_ = std::make_unique<k3::TTCPSocket>(address_, port_, true, 64 * 1024);
        socket_->SetConnectTimeoutMs(timeoutMs);
        socket_->Setconnected(true);
        report(socket_->connected());
        return socket_->connected();
    }

    void report(bool ok) {
        KS_CONNECT_CALLBACK cb;
        {
            std::lock_guard g(lock_);
            // Only a change of state is reported, except for the first result after a connect.
            if (!reportNext_ && ok == lastReported_) return;
            reportNext_ = false;
            lastReported_ = ok;
            cb = connectCallback_;
        }
        // kind is 1 for every report made here.
        if (cb) cb(handle_, owner_, 1, ok ? 1 : 0);
    }

    void exchange(const Request& r) {
        // An oversized request, or one without a connection, ends here with no callback.
        if (r.text.size() > KS_MAX_MESSAGE || !ensureConnected()) return;
        std::uint8_t head[4];
        // Framing: a 300-byte request gets the head bytes 2C 01 00 00, then the text.
        k3::storeLE<std::uint32_t>(head, static_cast<std::uint32_t>(r.text.size()));
        // A caller's 1000 ms becomes 5000 ms; it bounds each read separately.
        const int timeoutMs = std::max(r.timeoutMs, kMinReplyTimeoutMs);
        std::string reply;
        bool ok = socket_->SendBuf(head, 4) == 4 &&
                  socket_->SendBuf(r.text.data(), static_cast<int>(r.text.size())) == static_cast<int>(r.text.size()) &&
                  socket_->ReadData(head, 4, timeoutMs);
        if (ok) {
            const std::uint32_t size = k3::loadLE<std::uint32_t>(head);
            ok = size <= KS_MAX_MESSAGE;
            if (ok) {
                reply.resize(size);
                // An empty reply skips the read, and the callback receives an empty string.
                ok = size == 0 || socket_->ReadData(reply.data(), static_cast<int>(size), timeoutMs);
            }
        }
        if (!ok) {
            // A failed send or read, or an oversized reply length, drops the socket and reports
            // the loss. run then reconnects if a connection is still wanted.
            socket_.reset();
            report(false);
            return;
        }
        if (r.callback) r.callback(handle_, owner_, reply.c_str());
    }

    const int handle_;
    const std::string address_;
    const int port_;
    void* const owner_;
    std::unique_ptr<k3::TTCPSocket> socket_;   // the client thread's only

    std::mutex lock_;   // guards the fields below
    std::condition_variable wake_;
    std::deque<Request> queue_;
    KS_CONNECT_CALLBACK connectCallback_ = nullptr;
    int connectTimeoutMs_ = 1000;
    bool wantConnection_ = false;
    bool dropConnection_ = false;
    bool reportNext_ = false;
    bool lastReported_ = false;
    bool stop_ = false;
    std::thread thread_;
};

// Handles start at 1 and are never reused, because gNext only grows.
std::mutex gClientsLock;   // guards gClients and gNext
std::map<int, std::shared_ptr<Client>> gClients;
int gNext = 1;

// Returns a shared_ptr, so the client outlives a call that is using it even if KSClient_Destroy
// removes it from the map meanwhile.
std::shared_ptr<Client> find(int handle) {
    std::lock_guard g(gClientsLock);
    const auto it = gClients.find(handle);
    return it == gClients.end() ? nullptr : it->second;
}

} // namespace

extern "C" {

int KSClient_Create(const char* address, int port, void* owner, KS_NOTICE_CALLBACK) {
    // The notice callback is ignored.
    if (!address || !*address || port <= 0 || port > 65535) return -1;
    std::lock_guard g(gClientsLock);
    const int handle = gNext++;
    gClients[handle] = std::make_shared<Client>(handle, address, port, owner);
    return handle;
}

int KSClient_Connect(int handle, int timeoutMs, KS_CONNECT_CALLBACK callback) {
    const auto c = find(handle);
    if (!c) return 0;
    c->connect(timeoutMs, callback);
    return 1;
}

int KSClient_DoRequest(int handle, const char* request, int timeoutMs, KS_REPLY_CALLBACK callback) {
    const auto c = find(handle);
    // The length is checked here as well, so an oversized request returns 0 to the caller instead
    // of being dropped silently.
    if (!c || !request || std::strlen(request) > KS_MAX_MESSAGE) return 0;
    c->request({request, timeoutMs, callback});
    return 1;
}

int KSClient_Disconnect(int handle, int) {
    const auto c = find(handle);
    if (!c) return 0;
    c->disconnect();
    return 1;
}

int KSClient_Destroy(int handle) {
    std::shared_ptr<Client> c;
    {
        std::lock_guard g(gClientsLock);
        const auto it = gClients.find(handle);
        if (it == gClients.end()) return 0;
        // The client is moved out under gClientsLock, but it is destroyed below without that lock,
        // so the join does not block other handles.
        c = std::move(it->second);
        gClients.erase(it);
    }
    c.reset();   // joins the client's thread: no callback after this
    return 1;
}

} // extern "C"

// The host's message window: queued procedures and waited-for functions.
#include "korvan3/addons/MsgReceiver.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

#include "common/HandleTable.h"
#include "common/K3Logger.h"

namespace k3::addons {

namespace {

// One ExecuteInMainThread_function request.
struct Request {
    // Set before the request is published in the table and run only by the message window, so it
    // needs no lock.
    std::function<std::intptr_t()> fn;
    std::mutex lock;   // guards the three fields below
    std::condition_variable cv;
    // Set by the window under the lock just before fn runs; once it is true the waiter stops
    // trying to take the request back and waits for the result.
    bool started = false;
    bool done = false;
    std::intptr_t result = 0;

    // Sets the result and done together under the lock and wakes the waiter; handleMessage calls
    // it on return and on a throw, so the caller never stays blocked.
    void finish(std::intptr_t r) {
        std::lock_guard l(lock);
        done = true;
        result = r;
        cv.notify_all();
    }
};

// Shared by Call, which adds and may take back, and handleMessage, which takes; the number it
// gives travels to the window in wParam.
HandleTable<Request>& requests() {
    static HandleTable<Request> t;
    return t;
}

// The current window's id, 0 when there is none; Call compares it with the id it posted to, to
// notice the window going away.
std::atomic<platform::TargetId> gTarget{0};
std::atomic<bool> gShutdown{false};

} // namespace

TMsg_receiver::TMsg_receiver() {
    // A new receiver clears an earlier shutdown flag, so requests are accepted again.
    gShutdown = false;
    gTarget = targetId();
}

TMsg_receiver::~TMsg_receiver() {
    // Clears gTarget only while it still names this window, so a receiver already registered after
    // this one keeps its place.
    platform::TargetId mine = targetId();
    gTarget.compare_exchange_strong(mine, 0);
    // Waiting callers see the shutdown flag or the missing window and give up.
}

bool TMsg_receiver::ShuttingDown() { return gShutdown.load(std::memory_order_acquire); }

void TMsg_receiver::BeginShutdown() { gShutdown.store(true, std::memory_order_release); }

bool TMsg_receiver::Post(void* data, Proc proc) {
    const platform::TargetId target = gTarget.load();
    if (!proc || !target || ShuttingDown()) return false;
    return platform::PostMessage(target, WM_EXECUTE, reinterpret_cast<platform::WPARAM>(data),
                                 reinterpret_cast<platform::LPARAM>(proc));
}

std::intptr_t TMsg_receiver::Call(const std::function<std::intptr_t()>& fn) {
    const platform::TargetId target = gTarget.load();
    if (!fn || !target || ShuttingDown()) return 0;
    platform::Dispatcher* d = platform::dispatcher();
    if (!d) return 0;
    // On the user-interface thread a posted request would wait for this very thread, so fn runs
    // directly.
    if (d->inDispatchThread()) return fn();

    // Shared by the table and this waiter, so the request lives until both sides have let go of
    // it.
    auto request = std::make_shared<Request>();
    request->fn = fn;
    const std::uint32_t number = requests().add(request);
    // A number of 0 is treated as not stored.
    if (!number) return 0;
    if (!platform::PostMessage(target, WM_EXECUTE_FUNCTION, number, 0)) {
        // Nothing will ever take a number whose message was not posted, so it is removed here.
        requests().remove(number);
        return 0;
    }
    std::unique_lock l(request->lock);
    while (!request->done) {
        // Shutdown and the window's loss do not signal this condition variable, so the loop wakes
        // every 40 ms to check for them.
        request->cv.wait_for(l, std::chrono::milliseconds(40));
        if (request->done || request->started) continue;
        // Not started yet: a shutdown or a message window that went away
        // means it never will be.
        if (ShuttingDown() || gTarget.load() != target) {
            l.unlock();
            // take races with the window's own take and only one side gets the request: if it is
            // here, fn never runs and 0 is returned.
            if (requests().take(number)) return 0;   // taken back before it ran
            l.lock();                                // the window took it: wait for it
        }
    }
    return request->result;
}

void TMsg_receiver::handleMessage(platform::Message& m) {
    try {
        if (m.msg == WM_EXECUTE) {
            if (ShuttingDown()) return;   // queued procedures are dropped
            auto proc = reinterpret_cast<Proc>(m.lParam);
            if (proc) proc(reinterpret_cast<void*>(m.wParam));
        } else if (m.msg == WM_EXECUTE_FUNCTION) {
            // take removes the number, so a request runs at most once and a later take by the
            // waiter finds nothing.
            std::shared_ptr<Request> request = requests().take(static_cast<std::uint32_t>(m.wParam));
            if (!request) return;
            {
                std::lock_guard l(request->lock);
                // Under the request's lock: on shutdown it is marked done without running, and the
                // waiter gets the default result 0.
                if (ShuttingDown()) {
                    request->done = true;
                    request->cv.notify_all();
                    return;
                }
                request->started = true;
            }
            std::intptr_t r = 0;
            try {
                r = request->fn();
            } catch (...) {
                // Releases the waiter with 0 before the rethrow reaches the logging handlers
                // below.
                request->finish(0);
                throw;
            }
            request->finish(r);
        }
    } catch (const std::exception& e) {
        // Errors are logged here and never leave handleMessage.
        WriteLog(std::string("TMsg_receiver : ") + e.what());
    } catch (...) {
        WriteLog("TMsg_receiver : unknown error");
    }
}

} // namespace k3::addons

// Posted messages, sent messages and window timers over the installed
// dispatcher. Targets are found by id at delivery time, so a message or a
// timer tick for a target that died meanwhile is dropped instead of reaching
// freed memory.
#include "platform/Messages.h"

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/K3Logger.h"

// The dispatcher slot is exported by the program, so that a shared library
// with its own copy of this code (the storage library shows its messages
// through it) posts into the program's loop.
extern "C" std::atomic<k3::platform::Dispatcher*>* k3DispatcherSlot() {
    static auto* const slot = new std::atomic<k3::platform::Dispatcher*>(nullptr);   // never destroyed
    return slot;
}

namespace k3::platform {
namespace {

std::atomic<Dispatcher*>& dispatcherSlot() {
    static std::atomic<Dispatcher*>* const shared = [] {
        using Fn = std::atomic<Dispatcher*>* (*)();
        auto fn = reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, "k3DispatcherSlot"));
        return fn ? fn() : k3DispatcherSlot();
    }();
    return *shared;
}
std::atomic<TargetId> gNextTarget{0};

struct TimerEntry {
    Dispatcher* owner = nullptr;   // the dispatcher that runs it
    int dispatcherId = 0;
};

// Registry of live targets and their window timers. `lock` guards `targets`
// and `timers`; it is never held while calling a dispatcher or a handler.
struct Registry {
    std::mutex lock;
    std::unordered_map<TargetId, MessageTarget*> targets;
    std::map<std::pair<TargetId, std::uintptr_t>, TimerEntry> timers;
};

Registry& registry() {
    static Registry r;
    return r;
}

MessageTarget* findTarget(TargetId id) {
    Registry& r = registry();
    std::lock_guard lock(r.lock);
    auto it = r.targets.find(id);
    return it == r.targets.end() ? nullptr : it->second;
}

bool alive(TargetId id) { return findTarget(id) != nullptr; }

// Delivers on the dispatch thread; the target is looked up only now.
LRESULT deliver(TargetId id, std::uint32_t msg, WPARAM wParam, LPARAM lParam) {
    MessageTarget* t = findTarget(id);
    if (!t) return 0;
    Message m{msg, wParam, lParam, 0};
    try {
        t->handleMessage(m);
    } catch (const std::exception& e) {
        WriteLog(std::string("K3: message handler ") + std::to_string(msg) + " " + e.what());
    } catch (...) {
        WriteLog("K3: message handler " + std::to_string(msg) + " unknown error");
    }
    return m.result;
}

void stopTimers(std::vector<TimerEntry> entries) {
    Dispatcher* current = dispatcherSlot().load();
    for (const TimerEntry& e : entries)
        if (e.owner && e.owner == current) e.owner->stopTimer(e.dispatcherId);
}

// State of one SendMessage across threads. The guard travels with the posted
// work: when the work is run or thrown away (a dispatcher that dies with work
// queued), the waiting sender is released either way.
struct SendState {
    std::mutex lock;               // guards the three fields below
    std::condition_variable cv;
    bool started = false;
    bool done = false;
    LRESULT result = 0;

    void finish(LRESULT r) {
        std::lock_guard l(lock);
        if (done) return;
        done = true;
        result = r;
        cv.notify_all();
    }
};

struct SendGuard {
    std::shared_ptr<SendState> state;
    ~SendGuard() { state->finish(0); }
};

} // namespace

void setDispatcher(Dispatcher* d) {
    Dispatcher* old = dispatcherSlot().exchange(d);
    if (old == d) return;
    Registry& r = registry();
    std::lock_guard lock(r.lock);
    r.timers.clear();   // they ran on the old dispatcher, which may be gone already
}

Dispatcher* dispatcher() { return dispatcherSlot().load(); }

MessageTarget::MessageTarget() : id_(++gNextTarget) {
    Registry& r = registry();
    std::lock_guard lock(r.lock);
    r.targets.emplace(id_, this);
}

MessageTarget::~MessageTarget() {
    std::vector<TimerEntry> dead;
    {
        Registry& r = registry();
        std::lock_guard lock(r.lock);
        r.targets.erase(id_);
        auto it = r.timers.lower_bound({id_, 0});
        while (it != r.timers.end() && it->first.first == id_) {
            dead.push_back(it->second);
            it = r.timers.erase(it);
        }
    }
    stopTimers(std::move(dead));
}

bool PostMessage(TargetId target, std::uint32_t msg, WPARAM wParam, LPARAM lParam) {
    Dispatcher* d = dispatcherSlot().load();
    if (!d || !alive(target)) return false;
    d->post([target, msg, wParam, lParam] { deliver(target, msg, wParam, lParam); });
    return true;
}

LRESULT SendMessage(TargetId target, std::uint32_t msg, WPARAM wParam, LPARAM lParam) {
    Dispatcher* d = dispatcherSlot().load();
    if (!alive(target)) return 0;
    if (!d || d->inDispatchThread()) return deliver(target, msg, wParam, lParam);

    auto state = std::make_shared<SendState>();
    auto guard = std::make_shared<SendGuard>(state);   // in place: a temporary would finish at once
    d->post([guard, target, msg, wParam, lParam] {
        {
            std::lock_guard l(guard->state->lock);
            guard->state->started = true;
        }
        guard->state->finish(deliver(target, msg, wParam, lParam));
    });
    guard.reset();

    std::unique_lock l(state->lock);
    while (!state->done) {
        state->cv.wait_for(l, std::chrono::milliseconds(40));
        if (state->done || state->started) continue;
        // A target that died before its turn will never answer.
        l.unlock();
        bool gone = !alive(target);
        l.lock();
        if (gone && !state->started) return 0;
    }
    return state->result;
}

bool SetTimer(TargetId target, std::uintptr_t timerId, int intervalMs) {
    Dispatcher* d = dispatcherSlot().load();
    if (!d || !alive(target)) return false;
    if (intervalMs < 1) intervalMs = 1;
    int id = d->startTimer(intervalMs, [target, timerId] { deliver(target, WM_TIMER, timerId, 0); });

    std::vector<TimerEntry> stale;
    bool kept = false;
    {
        Registry& r = registry();
        std::lock_guard lock(r.lock);
        if (r.targets.count(target)) {
            auto& slot = r.timers[{target, timerId}];
            if (slot.owner) stale.push_back(slot);
            slot = TimerEntry{d, id};
            kept = true;
        } else {
            stale.push_back(TimerEntry{d, id});   // the target died meanwhile
        }
    }
    stopTimers(std::move(stale));
    return kept;
}

bool KillTimer(TargetId target, std::uintptr_t timerId) {
    TimerEntry e;
    {
        Registry& r = registry();
        std::lock_guard lock(r.lock);
        auto it = r.timers.find({target, timerId});
        if (it == r.timers.end()) return false;
        e = it->second;
        r.timers.erase(it);
    }
    stopTimers({e});
    return true;
}

namespace {
struct LiveEntry {
    void* object = nullptr;
    int pins = 0;
    bool removed = false;
};
struct LiveSet {
    std::mutex lock;                  // guards objects
    std::condition_variable unpinned; // a pin went
    std::unordered_map<LiveId, LiveEntry> objects;
    LiveId next = 0;
};
LiveSet& liveSet() {
    static LiveSet s;
    return s;
}
} // namespace

LiveId LiveObjects::add(void* p) {
    LiveSet& s = liveSet();
    std::lock_guard lock(s.lock);
    const LiveId id = ++s.next;
    s.objects.emplace(id, LiveEntry{p, 0, false});
    return id;
}

void LiveObjects::remove(LiveId id) {
    LiveSet& s = liveSet();
    std::unique_lock lock(s.lock);
    auto it = s.objects.find(id);
    if (it == s.objects.end()) return;
    it->second.removed = true;
    // Looked up again after every wake-up: other registrations may move the entries.
    s.unpinned.wait(lock, [&] { return s.objects.at(id).pins == 0; });
    s.objects.erase(id);
}

void* LiveObjects::find(LiveId id) {
    LiveSet& s = liveSet();
    std::lock_guard lock(s.lock);
    auto it = s.objects.find(id);
    return it == s.objects.end() || it->second.removed ? nullptr : it->second.object;
}

LiveObjects::Pin::Pin(LiveId id) {
    LiveSet& s = liveSet();
    std::lock_guard lock(s.lock);
    auto it = s.objects.find(id);
    if (it == s.objects.end() || it->second.removed) return;
    ++it->second.pins;
    id_ = id;
    p_ = it->second.object;
}

LiveObjects::Pin& LiveObjects::Pin::operator=(Pin&& o) noexcept {
    if (this != &o) {
        reset();
        id_ = std::exchange(o.id_, 0);
        p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
}

void LiveObjects::Pin::reset() {
    if (!p_) return;
    LiveSet& s = liveSet();
    {
        std::lock_guard lock(s.lock);
        auto it = s.objects.find(id_);
        if (it != s.objects.end()) --it->second.pins;
    }
    s.unpinned.notify_all();
    id_ = 0;
    p_ = nullptr;
}

// ---------------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

struct ManualDispatcher::Impl {
    struct Timer {
        std::chrono::milliseconds interval;
        Clock::time_point due;
        std::function<void()> fn;
    };
    std::thread::id owner = std::this_thread::get_id();
    mutable std::mutex lock;          // guards queue, timers, nextTimer
    std::condition_variable wake;     // signalled on post
    std::deque<std::function<void()>> queue;
    std::map<int, Timer> timers;
    int nextTimer = 0;
};

ManualDispatcher::ManualDispatcher() : impl_(std::make_unique<Impl>()) {}

ManualDispatcher::~ManualDispatcher() {
    if (dispatcherSlot().load() == this) setDispatcher(nullptr);
}

void ManualDispatcher::post(std::function<void()> fn) {
    {
        std::lock_guard l(impl_->lock);
        impl_->queue.push_back(std::move(fn));
    }
    impl_->wake.notify_all();
}

bool ManualDispatcher::inDispatchThread() const { return std::this_thread::get_id() == impl_->owner; }

int ManualDispatcher::startTimer(int intervalMs, std::function<void()> fn) {
    std::lock_guard l(impl_->lock);
    int id = ++impl_->nextTimer;
    auto interval = std::chrono::milliseconds(std::max(1, intervalMs));
    impl_->timers[id] = Impl::Timer{interval, Clock::now() + interval, std::move(fn)};
    return id;
}

void ManualDispatcher::stopTimer(int id) {
    std::function<void()> dropped;   // destroyed outside the lock
    std::lock_guard l(impl_->lock);
    auto it = impl_->timers.find(id);
    if (it == impl_->timers.end()) return;
    dropped = std::move(it->second.fn);
    impl_->timers.erase(it);
}

std::size_t ManualDispatcher::activeTimers() const {
    std::lock_guard l(impl_->lock);
    return impl_->timers.size();
}

int ManualDispatcher::pump() {
    std::deque<std::function<void()>> work;
    {
        std::lock_guard l(impl_->lock);
        work.swap(impl_->queue);
    }
    int ran = 0;
    for (auto& fn : work) {
        try {
            fn();
        } catch (...) {
            WriteLog("K3: ManualDispatcher posted work failed");
        }
        ++ran;
    }
    work.clear();

    std::vector<int> due;
    {
        std::lock_guard l(impl_->lock);
        auto now = Clock::now();
        for (auto& [id, t] : impl_->timers)
            if (t.due <= now) due.push_back(id);
    }
    for (int id : due) {
        std::function<void()> fn;
        {
            std::lock_guard l(impl_->lock);
            auto it = impl_->timers.find(id);   // an earlier tick may have stopped it
            if (it == impl_->timers.end()) continue;
            it->second.due = Clock::now() + it->second.interval;
            fn = it->second.fn;
        }
        try {
            fn();
        } catch (...) {
            WriteLog("K3: ManualDispatcher timer failed");
        }
        ++ran;
    }
    return ran;
}

bool ManualDispatcher::pumpUntil(const std::function<bool()>& pred, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pump();
        if (pred()) return true;
        auto now = Clock::now();
        if (now >= deadline) return false;
        std::unique_lock l(impl_->lock);
        auto until = std::min(deadline, now + std::chrono::milliseconds(40));
        for (auto& [id, t] : impl_->timers) until = std::min(until, t.due);
        impl_->wake.wait_until(l, until, [this] { return !impl_->queue.empty(); });
    }
}

} // namespace k3::platform

// Posted messages with the window-message numbers of the design, carried
// across threads into the user-interface thread's loop. A target registers
// itself while alive; a message for a target that has died meanwhile is
// dropped, and objects carried in wParam can be checked against the live
// registry before use.
#pragma once

#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace k3::platform {

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

constexpr std::uint32_t WM_TIMER = 0x0113;
constexpr std::uint32_t WM_USER = 0x0400;

struct Message {
    std::uint32_t msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
};

// The loop that runs on the user-interface thread. The main program installs
// the Qt one; core tests use ManualDispatcher and pump it.
class Dispatcher {
public:
    virtual ~Dispatcher() = default;
    virtual void post(std::function<void()> fn) = 0;
    virtual bool inDispatchThread() const = 0;
    // Repeating timer on the dispatch thread; returns an id > 0.
    virtual int startTimer(int intervalMs, std::function<void()> fn) = 0;
    virtual void stopTimer(int id) = 0;
};

// nullptr: posts are dropped. Window timers do not survive a change of dispatcher.
void setDispatcher(Dispatcher* d);
Dispatcher* dispatcher();

using TargetId = std::uint64_t;         // never reused within a process

class MessageTarget {
public:
    MessageTarget();
    virtual ~MessageTarget();
    MessageTarget(const MessageTarget&) = delete;
    MessageTarget& operator=(const MessageTarget&) = delete;

    TargetId targetId() const { return id_; }
    // Runs on the dispatch thread. A target must be destroyed on the dispatch
    // thread too, so that no delivery can overlap its destruction.
    virtual void handleMessage(Message& m) = 0;

private:
    TargetId id_;
};

// Queues the message to the target's dispatcher thread. False when no
// dispatcher is installed or the target is already gone.
bool PostMessage(TargetId target, std::uint32_t msg, WPARAM wParam, LPARAM lParam);
// Runs the handler on the dispatch thread and waits for its result (direct
// call when already there). Returns 0 when the target is gone.
LRESULT SendMessage(TargetId target, std::uint32_t msg, WPARAM wParam, LPARAM lParam);

// Window timers: WM_TIMER with wParam = timerId to the target, every intervalMs.
// Setting an id again re-arms it. Killed automatically with the target.
bool SetTimer(TargetId target, std::uintptr_t timerId, int intervalMs);
bool KillTimer(TargetId target, std::uintptr_t timerId);

// Registry of live objects whose identity travels in messages, timers and
// the work of other threads. Each registration gets an id that is never
// reused within the process, so a message for an object that died never
// reaches another one that was built later at the same address.
//
// A Pin keeps a registered object from going while another thread works on
// it: its owner's remove() waits until no pin is left. A thread that holds a
// pin never waits for the thread that removes the object (the user-interface
// thread), and never calls remove() on what it pins.
using LiveId = std::uint64_t;   // 0 = none

class LiveObjects {
public:
    static LiveId add(void* p);
    // From here on find and pin fail; returns once no pin is left.
    static void remove(LiveId id);
    // The object, or null when it is gone. Safe on the thread that owns the
    // object's lifetime (it cannot go meanwhile); other threads pin it.
    static void* find(LiveId id);
    static bool contains(LiveId id) { return find(id) != nullptr; }

    class Pin {
    public:
        Pin() = default;
        // Pins the object when it is still registered.
        explicit Pin(LiveId id);
        ~Pin() { reset(); }
        Pin(Pin&& o) noexcept : id_(o.id_), p_(o.p_) { o.id_ = 0, o.p_ = nullptr; }
        Pin& operator=(Pin&& o) noexcept;
        Pin(const Pin&) = delete;
        Pin& operator=(const Pin&) = delete;

        void* get() const { return p_; }
        explicit operator bool() const { return p_ != nullptr; }
        void reset();

    private:
        LiveId id_ = 0;
        void* p_ = nullptr;
    };
};

// A dispatcher that runs posted work when the owner pumps it; timers fire
// from pump() when due. For tests and headless tools.
class ManualDispatcher : public Dispatcher {
public:
    ManualDispatcher();
    ~ManualDispatcher() override;
    void post(std::function<void()> fn) override;
    bool inDispatchThread() const override;
    int startTimer(int intervalMs, std::function<void()> fn) override;
    void stopTimer(int id) override;
    // Runs what is queued (and due timers); returns the number of items run.
    int pump();
    // Pumps until pred() is true or timeoutMs passes.
    bool pumpUntil(const std::function<bool()>& pred, int timeoutMs);
    std::size_t activeTimers() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace k3::platform

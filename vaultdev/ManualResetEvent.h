// A manual-reset event: stays set until reset; waiters pass while it is set.
#pragma once

#include <condition_variable>
#include <mutex>

namespace vaultdev {

class ManualResetEvent {
public:
    explicit ManualResetEvent(bool initiallySet) : set_(initiallySet) {}
    void set() { { std::lock_guard g(m_); set_ = true; } cv_.notify_all(); }
    void reset() { std::lock_guard g(m_); set_ = false; }
    bool isSet() const { std::lock_guard g(m_); return set_; }
    void wait() { std::unique_lock g(m_); cv_.wait(g, [this] { return set_; }); }

private:
    mutable std::mutex m_;   // guards set_
    std::condition_variable cv_;
    bool set_;
};

} // namespace vaultdev

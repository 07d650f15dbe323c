// The 32-bit handles that C interfaces hand out in place of pointers. Handles
// count up and skip 0 and any still in use, so a stale handle stays invalid
// until the counter wraps (four billion handles later) rather than naming
// another caller's object. Lookups share ownership: an object removed while
// a call still uses it lives until that call ends.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace k3 {

template <typename T>
class HandleTable {
public:
    // 0 only when every handle is taken.
    std::uint32_t add(std::shared_ptr<T> object) {
        std::lock_guard lock(mutex_);
        for (std::uint64_t tries = 0; tries <= 0xFFFFFFFFull; ++tries) {
            const std::uint32_t h = next_++;
            if (h == 0 || items_.contains(h)) continue;
            items_.emplace(h, std::move(object));
            return h;
        }
        return 0;
    }

    std::shared_ptr<T> find(std::uint32_t handle) const {
        std::lock_guard lock(mutex_);
        const auto it = items_.find(handle);
        return it == items_.end() ? nullptr : it->second;
    }

    // Removes the handle and hands the object over (null when there was none).
    std::shared_ptr<T> take(std::uint32_t handle) {
        std::lock_guard lock(mutex_);
        const auto it = items_.find(handle);
        if (it == items_.end()) return nullptr;
        std::shared_ptr<T> object = std::move(it->second);
        items_.erase(it);
        return object;
    }

    bool remove(std::uint32_t handle) {
        // Destroyed after the lock is released.
        return take(handle) != nullptr;
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

private:
    mutable std::mutex mutex_;   // guards next_ and items_; held only for map operations
    std::uint32_t next_ = 1;
    std::unordered_map<std::uint32_t, std::shared_ptr<T>> items_;
};

} // namespace k3

// Maps 32-bit handles handed across the C interface to the objects behind
// them; 0 is never a handle. Lookups share ownership, so an object removed
// while a call is still using it lives until that call ends.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace vaultdev {

template <typename T>
class HandleTable {
public:
    std::uint32_t add(std::shared_ptr<T> obj) {
        std::lock_guard g(lock_);
        do { ++next_; } while (next_ == 0 || items_.count(next_));
        items_.emplace(next_, std::move(obj));
        return next_;
    }
    std::shared_ptr<T> find(std::uint32_t h) const {
        std::lock_guard g(lock_);
        auto it = items_.find(h);
        return it == items_.end() ? nullptr : it->second;
    }
    std::shared_ptr<T> take(std::uint32_t h) {
        std::lock_guard g(lock_);
        auto it = items_.find(h);
        if (it == items_.end()) return nullptr;
        auto obj = std::move(it->second);
        items_.erase(it);
        return obj;
    }

private:
    mutable std::mutex lock_;   // guards items_, next_
    std::unordered_map<std::uint32_t, std::shared_ptr<T>> items_;
    std::uint32_t next_ = 0;
};

} // namespace vaultdev

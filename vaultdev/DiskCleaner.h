// TDiskCleaner: the thread that frees space by deleting the oldest days while
// cleaning is due. Polls every 30 ms; stops within one poll when told.
#pragma once

#include <atomic>
#include <thread>

namespace vaultdev {

class TVaultdev;

class TDiskCleaner {
public:
    explicit TDiskCleaner(TVaultdev& owner);
    ~TDiskCleaner();   // stops and joins
    TDiskCleaner(const TDiskCleaner&) = delete;
    TDiskCleaner& operator=(const TDiskCleaner&) = delete;

    void stop();
    bool stopping() const { return stop_.load(); }

private:
    void run();

    TVaultdev& Owner;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace vaultdev

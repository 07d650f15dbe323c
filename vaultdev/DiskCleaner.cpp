// The cleaner thread of a local instance.
#include "DiskCleaner.h"

#include <chrono>
#include <exception>

#include "Vaultdev.hpp"
#include "common/K3Logger.h"

namespace vaultdev {

// The thread starts in the initializer list and runs at once. thread_ is declared after Owner and
// stop_, so both are set up before run() reads them.
TDiskCleaner::TDiskCleaner(TVaultdev& owner) : Owner(owner), thread_([this] { run(); }) {}

TDiskCleaner::~TDiskCleaner() { stop(); }

void TDiskCleaner::stop() {
    stop_ = true;
    // The join is skipped when stop() is reached on the cleaner thread itself, since a thread
    // cannot join itself.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TDiskCleaner::run() {
    // No check before the host's saved policy is in force.
    if (!Owner.WaitForDiskFullAction(stop_)) return;
    while (!stop_) {
        try {
            if (Owner.NeedCleaning()) {
                // WaitForFreeSpace is cleared while the oldest days are deleted. It is set again
                // after success and in both catch blocks, so an exception never leaves it cleared.
                Owner.WaitForFreeSpace.reset();
                Owner.CleanOldestDays(stop_);
                Owner.WaitForFreeSpace.set();
            }
        } catch (const std::exception& e) {
            Owner.WaitForFreeSpace.set();
            k3::WriteLog(std::string("TDiskCleaner ") + e.what());
        } catch (...) {
            Owner.WaitForFreeSpace.set();
            k3::WriteLog("TDiskCleaner unknown error");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
}

} // namespace vaultdev

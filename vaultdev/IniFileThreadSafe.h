// The catalogue file with the lock that brackets every group of its reads and
// writes (the INI class itself reads and writes through on every call).
#pragma once

#include <mutex>

#include "common/IniFile.h"

namespace vaultdev {

class TIniFileThreadSafe : public k3::TIniFile {
public:
    using k3::TIniFile::TIniFile;
    void Lock() { Locker.lock(); }
    void UnLock() { Locker.unlock(); }
    // For std::lock_guard.
    void lock() { Lock(); }
    void unlock() { UnLock(); }

private:
    std::mutex Locker;
};

} // namespace vaultdev

// The operator lock-down as the user list sees it: engage it (the desktop's
// shell stopped, the station's windows keep the keyboard) and release it.
// TDesktopLock is the desktop's; tests give a recording stand-in.
#pragma once

namespace k3 {

class IDesktopLock {
public:
    virtual ~IDesktopLock() = default;
    // Both are idempotent.
    virtual void Engage() = 0;
    virtual void Release() = 0;
    virtual bool Engaged() const = 0;
};

} // namespace k3

// What every entry point the host hands to add-ons shares: whether the
// caller is on the user-interface thread, and a guard so that nothing
// thrown inside the host reaches an add-on (it is logged instead).
#pragma once

#include <exception>
#include <string>

#include "common/K3Logger.h"
#include "platform/Messages.h"

namespace k3::addons {

inline bool onUiThread() {
    platform::Dispatcher* d = platform::dispatcher();
    return !d || d->inDispatchThread();
}

// Runs f; on an exception logs "<prefix><what> : <reason>" and gives fallback.
template <typename R, typename F>
R guardedCall(const char* prefix, const char* what, R fallback, F&& f) {
    try {
        return f();
    } catch (const std::exception& e) {
        WriteLog(std::string(prefix) + what + " : " + e.what());
    } catch (...) {
        WriteLog(std::string(prefix) + what + " : unknown error");
    }
    return fallback;
}

} // namespace k3::addons

// The one way to a message box. Without an installed handler (a headless run,
// a service) the box is written to stderr and the log and answered at once.
#include "platform/MessageBox.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string_view>

#include "common/K3Logger.h"
#include "platform/Messages.h"

namespace k3::platform {
struct SharedMessageBoxState {
    std::mutex lock;              // guards handler
    MessageBoxHandler handler;
};
} // namespace k3::platform

// Exported by the program: a shared library with its own copy of this code
// (the storage library) shows its boxes through the program's handler.
extern "C" k3::platform::SharedMessageBoxState* k3MessageBoxState() {
    static auto* const state = new k3::platform::SharedMessageBoxState;   // never destroyed
    return state;
}

namespace k3::platform {
namespace {

SharedMessageBoxState& sharedState() {
    static SharedMessageBoxState* const shared = [] {
        using Fn = SharedMessageBoxState* (*)();
        auto fn = reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, "k3MessageBoxState"));
        return fn ? fn() : k3MessageBoxState();
    }();
    return *shared;
}
std::mutex& handlerLock() { return sharedState().lock; }
MessageBoxHandler& handler() { return sharedState().handler; }

enum class Buttons { Ok, OkCancel, YesNo };

Buttons buttonsOf(unsigned flags) {
    switch (flags & 0x0F) {
    case MB_OKCANCEL: return Buttons::OkCancel;
    case MB_YESNO: return Buttons::YesNo;
    default: return Buttons::Ok;
    }
}

// The override is mapped onto the buttons the box has, so a caller never gets
// an answer its box could not have produced.
int headlessAnswer(unsigned flags) {
    const char* env = std::getenv("KORVAN3_MSGBOX_ANSWER");
    const std::string_view a = env ? env : "";
    const bool positive = a == "yes" || a == "ok";
    switch (buttonsOf(flags)) {
    case Buttons::Ok: return IDOK;
    case Buttons::OkCancel: return positive ? IDOK : IDCANCEL;
    case Buttons::YesNo: return positive ? IDYES : IDNO;
    }
    return IDOK;
}

int headlessBox(const std::string& text, const std::string& caption, unsigned flags) {
    const std::string line = caption + ": " + text;
    std::fprintf(stderr, "%s\n", line.c_str());
    WriteLog(line);
    return headlessAnswer(flags);
}

} // namespace

MessageBoxHandler setMessageBoxHandler(MessageBoxHandler h) {
    std::lock_guard l(handlerLock());
    MessageBoxHandler old = std::move(handler());
    handler() = std::move(h);
    return old;
}

int MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
    MessageBoxHandler h;
    {
        std::lock_guard l(handlerLock());
        h = handler();
    }
    if (!h) return headlessBox(text, caption, flags);
    try {
        return h(text, caption, flags);
    } catch (const std::exception& e) {
        WriteLog(std::string("K3: message box handler: ") + e.what());
    } catch (...) {
        WriteLog("K3: message box handler failed");
    }
    return headlessAnswer(flags);
}

void MessageBoxAsync(const std::string& text, const std::string& caption, unsigned flags) {
    if (Dispatcher* d = dispatcher()) {
        d->post([text, caption, flags] { MessageBox(text, caption, flags); });
        return;
    }
    // No loop to show it later: only the headless form, which never waits.
    headlessBox(text, caption, flags);
}

} // namespace k3::platform

// TMsg_receiver: the host's hidden message window, through which add-ons run
// code on the user-interface thread: WM_USER+3 runs a procedure later
// (ExecuteInMainThread), WM_USER+4 runs a function and hands its result to
// the thread that waits for it (ExecuteInMainThread_function). One exists
// while the add-on host lives.
//
// Shutdown: once it has begun, nothing queued runs any more, new requests
// answer 0 at once, and callers already waiting for a function are released
// with 0 - so a picture receiver that waits for the user-interface thread
// never holds up the user-interface thread that stops the pictures.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/Messages.h"

namespace k3::addons {

class TMsg_receiver final : public platform::MessageTarget {
public:
    static constexpr std::uint32_t WM_EXECUTE = platform::WM_USER + 3;            // Data, Proc
    static constexpr std::uint32_t WM_EXECUTE_FUNCTION = platform::WM_USER + 4;   // request number

    using Proc = void (*)(void* data);

    // Becomes the process's message window (created and destroyed on the
    // user-interface thread).
    TMsg_receiver();
    // Queued requests die with it; waiting callers are released with 0.
    ~TMsg_receiver() override;

    // Any thread: proc(data) runs later on the user-interface thread. False
    // when it cannot be queued (no message window, shutdown begun).
    static bool Post(void* data, Proc proc);
    // Any thread: fn runs on the user-interface thread (at once when called
    // there) and its result is returned; 0 without running it once shutdown
    // has begun or when there is no message window.
    static std::intptr_t Call(const std::function<std::intptr_t()>& fn);

    // Shutdown has begun (the station closes).
    static void BeginShutdown();
    static bool ShuttingDown();

    void handleMessage(platform::Message& m) override;
};

} // namespace k3::addons

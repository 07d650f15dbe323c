// Named mutexes and top-level windows found by title, across processes of the
// same user and station home. A program that owns a titled window listens on a
// local (abstract Unix) socket named after the title; "find window" connects
// to it; bringing to front, WM_COPYDATA and posted messages travel as small
// framed records. Socket names are scoped by user id and station home, so
// two users or two homes never see each other's windows; a peer of another
// user is refused on both sides.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Messages.h"

namespace k3::platform {

// Held from creation to destruction; released by the kernel when the process dies.
class NamedMutex {
public:
    explicit NamedMutex(const std::string& name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;
    // True when another process held the name at creation (this one then holds nothing).
    bool alreadyExisted() const { return existed_; }

private:
    int fd_ = -1;
    bool existed_ = false;
};

// The listening side of a titled window. Callbacks run on the dispatcher
// thread (or on the server's own thread when no dispatcher is installed);
// destroy it on the dispatcher thread, so that no callback overlaps its end.
// Records larger than kMaxRecordPayload, of unknown type or cut short are
// dropped together with their connection.
class WindowServer {
public:
    struct Handlers {
        std::function<void()> bringToFront;
        std::function<void(std::uintptr_t dwData, const std::vector<std::uint8_t>& data)> copyData;
        std::function<void(std::uint32_t msg, WPARAM, LPARAM)> message;
    };
    WindowServer(const std::string& title, Handlers h);
    ~WindowServer();
    WindowServer(const WindowServer&) = delete;
    WindowServer& operator=(const WindowServer&) = delete;
    // False when the title was taken by another live window.
    bool listening() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

bool FindWindow(const std::string& title);
bool BringWindowToFront(const std::string& title);
bool CopyDataToWindow(const std::string& title, std::uintptr_t dwData, const void* data, std::size_t size);
bool PostMessageToWindow(const std::string& title, std::uint32_t msg, WPARAM wParam, LPARAM lParam);

namespace detail {
// The abstract socket address (leading NUL included) of a mutex ("mutex") or a
// window ("window") of this user and station home. For tests of the wire.
std::string localSocketAddress(const std::string& kind, const std::string& name);
// Record types and the bound on a record's payload.
enum : std::uint8_t { kRecBringToFront = 1, kRecCopyData = 2, kRecMessage = 3 };
constexpr std::uint32_t kMaxRecordPayload = 1u << 20;
} // namespace detail

} // namespace k3::platform

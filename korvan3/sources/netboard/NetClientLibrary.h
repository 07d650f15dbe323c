// The binding to the network board client libraries: "hikclient.dll"
// (libhikclient.so, MP4_Client… entries) and "dhvecclient.dll"
// (libdhvecclient.so, DH_Client… entries). One loader per vendor counts the
// servers that use its library: the first loads it, resolves its twelve
// entries (a missing one stays empty and is never called), sets the ports
// and starts it; the last one cleans it up. The library stays mapped after
// its clean-up (a connection thread that ended itself from inside a callback
// may still be unwinding), so a later load only starts it again.
//
// Every call that reaches the network with a port (channel count, start of
// a connection) goes through the loader, which sets that server's ports
// first under its lock: servers with different ports share one library.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "kits/netclient/NetClientTypes.h"

namespace k3::netclient_api {

// The entries of one library in the vendor-neutral order of ClientEntries.inc.
struct TNetClientEntries {
    int (*SetNetPort)(std::uint16_t, std::uint16_t) = nullptr;
    int (*Startup)(std::uint32_t, std::uintptr_t) = nullptr;
    int (*Cleanup)() = nullptr;
    std::int32_t (*GetServerChanNum)(const char*) = nullptr;
    int (*SetShowMode)(std::int32_t, std::int32_t) = nullptr;
    int (*SetTTL)(std::int32_t) = nullptr;
    int (*SavePicFile)(std::int32_t, const char*) = nullptr;
    int (*Stop)(std::int32_t) = nullptr;
    std::int32_t (*Start)(const CLIENT_VIDEOINFO*, CLIENT_DATA_CALLBACK) = nullptr;
    int (*StartCapture)(std::int32_t) = nullptr;
    int (*StopCapture)(std::int32_t) = nullptr;
    int (*SetCapPicCallBack)(std::int32_t, CLIENT_CAPPIC_CALLBACK) = nullptr;
};

enum class TNetVendor { Hik, Dahua };

class TNetClientLoader {
public:
    // The loader of a vendor (process-wide).
    static TNetClientLoader& of(TNetVendor vendor);

    // Load…ClientLibrary: counts the user (also when loading fails); true
    // when the library is loaded and started. Failures are told by message
    // boxes with the vendor's caption.
    bool Load();
    // Free…ClientLibrary: uncounts; the last user cleans the library up.
    bool Free();
    // The port value used when the library is first started.
    void SetPort(std::int32_t port);
    bool Loaded() const;
    int LoadCount() const;

    // Calls that need the serving station's ports (port, port + 10).
    std::int32_t ChannelCount(const std::string& address, std::int32_t port);
    std::int32_t Start(const CLIENT_VIDEOINFO& ci, CLIENT_DATA_CALLBACK callback, std::int32_t port);
    // Resolved entries (empty ones are never called by the driver).
    const TNetClientEntries& api() const { return entries_; }

    // Tests: the library file to load instead of the vendor's name.
    void setLibraryName(std::string name);

private:
    explicit TNetClientLoader(TNetVendor vendor);
    void resolveAll();
    void applyPort(std::int32_t port);   // lock_ held

    const TNetVendor vendor_;
    // Guards everything below; the entries are written only while loading.
    mutable std::recursive_mutex lock_;
    std::string libraryName_;
    int count_ = 0;
    bool loaded_ = false;
    bool mapped_ = false;
    std::int32_t port_;
    TNetClientEntries entries_;
};

} // namespace k3::netclient_api

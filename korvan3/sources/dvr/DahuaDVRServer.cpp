// The Dahua binding of the DVR source (DahuaDVRServer.h).
#include "korvan3/sources/dvr/DahuaDVRServer.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/K3Logger.h"
#include "korvan3/sources/dvr/DVRLibrary.h"

namespace k3 {

namespace {

constexpr std::int32_t kConnectWaitMs = 1000;
constexpr std::int32_t kConnectTries = 1;
constexpr std::uint32_t kPlayWaitMs = 1000;
constexpr std::int32_t kSubStreamType = 3;

// A function-local static is built on first use and shared by every Dahua camera; the data
// callback finds its camera through it by slot.
TCallbackTable<TDVRCam>& dahuaCallbacks() {
    static TCallbackTable<TDVRCam> table;
    return table;
}

// The attached library and the Dahua servers alive (the disconnect
// callback's list). gServersLock guards both; the callback holds it while it
// marks its server, and a server leaves the list before it goes.
std::mutex gServersLock;
// Set by the first server to attach, whether or not Init succeeded, and cleared only when
// DetachDahuaSDK finds the servers' list empty.
bool gAttached = false;
std::vector<TDahuaDVRServer*> gServers;

const dvr_api::TDahuaEntries* api() { return dvr_api::dahuaLibrary(); }

} // namespace

// --- camera -----------------------------------------------------------------------------

TDahuaDVRCam::TDahuaDVRCam(std::string Name, std::string Caption, std::int32_t Channel, TDahuaDVRServer* server)
    : TDVRCam(std::move(Name), std::move(Caption), Channel, server), dahua_(server) {}

// The stream is torn down here rather than in the base destructor, because a virtual call made
// there would no longer reach this class's stopStream override.
TDahuaDVRCam::~TDahuaDVRCam() { destroyStream(); }

TCallbackTable<TDVRCam>& TDahuaDVRCam::callbacks() const { return dahuaCallbacks(); }

// Returns -1 on failure. The library reports a failed start as 0, and that is mapped to -1 so
// callers see one failure value whichever library is bound.
std::int32_t TDahuaDVRCam::startStream(std::uintptr_t window, bool sub) {
    const auto* a = api();
    if (!a || !dahua_) return -1;
    const std::int32_t h = a->StartRealPlay(dahua_->Handle, Channel, window, sub ? kSubStreamType : 0, nullptr,
                                            nullptr, reinterpret_cast<std::uintptr_t>(this), kPlayWaitMs);
    return h == 0 ? -1 : h;
}

void TDahuaDVRCam::stopStream(std::int32_t handle) {
    if (const auto* a = api()) {
        // The data callback is removed before the play is stopped, so no more data is delivered
        // for a handle that is going away.
        a->SetRealDataCallBackEx(handle, nullptr, 0, 0);
        a->StopRealPlay(handle);
    }
}

void TDahuaDVRCam::setDelivery(std::int32_t handle, bool raw, bool pictures) {
    const auto* a = api();
    if (!a) return;
    // Each wanted kind adds its flag: raw only gives DH_FLAG_RAW, both give DH_FLAG_YUV |
    // DH_FLAG_RAW, and neither gives 0, which removes the callback.
    const std::uint32_t flags = (pictures ? DH_FLAG_YUV : 0u) | (raw ? DH_FLAG_RAW : 0u);
    // The camera's address goes in as the user value, which DahuaDVRDataCallback compares against
    // the camera it finds in the table.
    if (flags) a->SetRealDataCallBackEx(handle, &DahuaDVRDataCallback, reinterpret_cast<std::uintptr_t>(this), flags);
    else a->SetRealDataCallBackEx(handle, nullptr, reinterpret_cast<std::uintptr_t>(this), 0);
}

bool TDahuaDVRCam::capture(std::int32_t handle, const std::string& path) {
    const auto* a = api();
    // The library returns nonzero on success; with no library loaded the capture simply fails.
    return a && a->CapturePicture(handle, path.c_str()) != 0;
}

void TDahuaDVRCam::DahuaDVRDataCallback(std::int32_t handle, std::uint32_t type, const std::uint8_t* buffer,
                                        std::uint32_t size, std::intptr_t param, std::uintptr_t user) {
    // Exceptions are caught here so none unwinds into the library's own thread.
    netthread::CallbackScope scope;
    try {
        // The user value names the camera; it is trusted only when the
        // table still routes this stream to it.
        dahuaCallbacks().with(handle - 1, [&](TDVRCam& cam) {
            // A slot reused by another camera, or a null buffer, makes the callback a no-op.
            if (reinterpret_cast<std::uintptr_t>(&cam) != user || !buffer) return;
            if (type == DH_DATA_RAW) {
                cam.RawData({buffer, size});
            } else if (type == DH_DATA_YUV && param) {
                DH_PICTURE_PARAM p;
                // The picture parameters are copied into a local first, and only nWidth and
                // nHeight are used.
                std::memcpy(&p, reinterpret_cast<const void*>(param), sizeof p);
                cam.Picture(buffer, size, p.nWidth, p.nHeight);
            }
        });
    } catch (...) {
        WriteLog("ERROR DATA CB");
    }
}

// --- server -----------------------------------------------------------------------------

TDahuaDVRServer::TDahuaDVRServer(const std::string& Caption, const std::string& ServerIP,
                                 const std::string& UserName, const std::string& PassWord, std::uint32_t Port,
                                 ICamTreeSink* tree)
    : TDVRServer(TBoardType::btDahuaDVR, tree) {
    // The library is attached before construct, which may already log in, as the tests see ssOk
    // right after construction.
    AttachDahuaSDK();
    construct(Caption, ServerIP, UserName, PassWord, Port);
}

TDahuaDVRServer::TDahuaDVRServer(TTreeReader& s) : TDVRServer(TBoardType::btDahuaDVR, nullptr) {
    AttachDahuaSDK();
    try {
        readSection(s);
    } catch (...) {
        // The destructor does not run for a failed construction.
        leave();
        // The exception is rethrown after undoing the attach, so the caller still sees the read
        // failure.
        throw;
    }
}

TDahuaDVRServer::~TDahuaDVRServer() { leave(); }

// The steps run in a fixed order. Leaving the list first stops disconnect callbacks from reaching
// this server. Then shutdown stops the cameras and logs out. Last, detaching can clean up the
// library once no Dahua server remains.
void TDahuaDVRServer::leave() {
    {
        // No disconnect callback reaches this server from here on.
        std::lock_guard lk(gServersLock);
        // The erase-remove is harmless if this server is not in the list.
        gServers.erase(std::remove(gServers.begin(), gServers.end(), this), gServers.end());
    }
    shutdown();
    DetachDahuaSDK();
}

void TDahuaDVRServer::AttachDahuaSDK() {
    const auto* a = api();
    std::lock_guard lk(gServersLock);
    if (!gAttached && a) {
        // Init registers the disconnect callback. The connect timeout and the cleared snapshot
        // callback are set only if Init succeeded.
        if (a->Init(&DahuaDVRDisconnectCallback, 0)) {
            a->SetConnectTime(kConnectWaitMs, kConnectTries);
            a->SetSnapRevCallBack(nullptr, 0);
        }
        gAttached = true;
    }
    // attached_ makes DetachDahuaSDK act at most once for each server.
    attached_ = true;
    gServers.push_back(this);
}

void TDahuaDVRServer::DetachDahuaSDK() {
    if (!attached_) return;
    attached_ = false;
    std::lock_guard lk(gServersLock);
    // The library is cleaned up only by the last server to leave, because the list is emptied of
    // this server before leave reaches here.
    if (gAttached && gServers.empty()) {
        if (const auto* a = api()) a->Cleanup();
        gAttached = false;
    }
}

bool TDahuaDVRServer::login(std::string& serial, std::int32_t& channels) {
    const auto* a = api();
    if (!a) return false;
    std::int32_t error = 0;
    // DevInfo is cleared before each log-in so a failed attempt leaves no fields from an earlier
    // device.
    std::memset(&DevInfo, 0, sizeof DevInfo);
    // Only the low 16 bits of the port are passed on; for example, 0x10050 becomes 0x50, which is
    // 80.
    const std::int32_t h = a->Login(ServerIP.c_str(), static_cast<std::uint16_t>(Port & 0xFFFF), UserName.c_str(),
                                    PassWord.c_str(), &DevInfo, &error);
    SDKError = error;
    // Handle is stored even on failure; 0 stands for not logged in.
    Handle = h;
    if (h == 0) return false;
    // strnlen keeps the copy inside the serial-number array even when it has no terminating NUL.
    serial.assign(reinterpret_cast<const char*>(DevInfo.sSerialNumber),
                  strnlen(reinterpret_cast<const char*>(DevInfo.sSerialNumber), sizeof DevInfo.sSerialNumber));
    channels = DevInfo.byChanNum;
    // A device that reports no channels counts as a failed log-in.
    return channels > 0;
}

void TDahuaDVRServer::logout() {
    // exchange makes logout run at most once for each log-in; a second call finds 0 and does
    // nothing.
    const std::int32_t h = Handle.exchange(0);
    if (h != 0)
        if (const auto* a = api()) a->Logout(h);
}

std::unique_ptr<TDVRCam> TDahuaDVRServer::makeCam(std::string Name, std::int32_t Channel) {
    return std::make_unique<TDahuaDVRCam>(std::move(Name), "", Channel, this);
}

void TDahuaDVRServer::DahuaDVRDisconnectCallback(std::int32_t login, const char* address, std::int32_t,
                                                 std::uintptr_t) {
    netthread::CallbackScope scope;
    try {
        std::lock_guard lk(gServersLock);
        // The log-in names the server; the address is the fallback the
        // library's older callers relied on.
        TDahuaDVRServer* found = nullptr;
        // The whole list is scanned, so if several servers hold the same handle, the last one
        // wins.
        for (TDahuaDVRServer* s : gServers)
            if (s->Handle == login) found = s;
        // The fallback compares the address with the server's Name, which holds the IP address the
        // server was given.
        if (!found && address)
            for (TDahuaDVRServer* s : gServers)
                if (s->Name == address) {
                    found = s;
                    break;
                }
        // ConnectionLost runs while gServersLock is still held.
        if (found) found->ConnectionLost();
    } catch (...) {
        WriteLog("ERROR DISCONNECT CB");
    }
}

} // namespace k3

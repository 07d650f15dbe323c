// The Hikvision binding of the DVR source (HikVisionDVRServer.h).
#include "korvan3/sources/dvr/HikVisionDVRServer.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/K3Logger.h"
#include "korvan3/sources/dvr/DVRLibrary.h"

namespace k3 {

namespace {

// This table is separate from the Dahua one and is indexed by the raw stream handle, because this
// camera's slotOf returns the handle unchanged.
TCallbackTable<TDVRCam>& hikCallbacks() {
    static TCallbackTable<TDVRCam> table;
    return table;
}

// The initialised library and the Hikvision servers alive (the exception
// callback's list), guarded by gServersLock as the Dahua list is.
std::mutex gServersLock;
// Never cleared: once initialised, the library is never cleaned up.
bool gInitialised = false;
std::vector<THikVisionDVRServer*> gServers;

const dvr_api::THikEntries* api() { return dvr_api::hikLibrary(); }

} // namespace

// --- camera -----------------------------------------------------------------------------

THikVisionDVRCam::THikVisionDVRCam(std::string Name, std::string Caption, std::int32_t Channel,
                                   THikVisionDVRServer* server)
    : TDVRCam(std::move(Name), std::move(Caption), Channel, server), hik_(server) {
    // The library numbers channels from 1, so zero-based Channel 2 is sent as lChannel 3.
    ClientInfo.lChannel = Channel + 1;
    ClientInfo.lLinkMode = 0;
    ClientInfo.sMultiCastIP = nullptr;
    // The base class's camera type is replaced so this camera reports the Hikvision type.
    CType = TCamType::ctHikVisionDVR;
}

THikVisionDVRCam::~THikVisionDVRCam() { destroyStream(); }

TCallbackTable<TDVRCam>& THikVisionDVRCam::callbacks() const { return hikCallbacks(); }

std::int32_t THikVisionDVRCam::startStream(std::uintptr_t window, bool sub) {
    const auto* a = api();
    if (!a || !hik_) return -1;
    // ClientInfo is filled in again on each start, with the target window and main or sub stream,
    // before it is passed to RealPlay.
    ClientInfo.hPlayWnd = window;
    ClientInfo.lLinkMode = sub ? static_cast<std::int32_t>(NET_DVR_SUBSTREAM_BIT) : 0;
    // The library's handle is returned unchanged and serves directly as the slot in the callback
    // table.
    return a->RealPlay(hik_->Handle, &ClientInfo);
}

void THikVisionDVRCam::stopStream(std::int32_t handle) {
    if (const auto* a = api()) {
        a->SetRealDataCallBack(handle, nullptr, 0);
        a->StopRealPlay(handle);
    }
}

// The pictures flag is ignored: only raw stream data is ever requested from this library.
void THikVisionDVRCam::setDelivery(std::int32_t handle, bool raw, bool) {
    const auto* a = api();
    if (!a) return;
    // The user value carries the stream handle (32 bits wide in this library).
    a->SetRealDataCallBack(handle, raw ? &HikDVRDataCallback : nullptr, static_cast<std::uint32_t>(handle));
}

bool THikVisionDVRCam::capture(std::int32_t handle, const std::string& path) {
    const auto* a = api();
    return a && a->CapturePicture(handle, path.c_str()) != 0;
}

void THikVisionDVRCam::HikDVRDataCallback(std::int32_t handle, std::uint32_t type, const std::uint8_t* buffer,
                                          std::uint32_t size, std::uint32_t) {
    netthread::CallbackScope scope;
    try {
        // Only stream data with a buffer is forwarded. The user value is not checked; the camera
        // is found by the handle alone.
        if (type != NET_DVR_STREAMDATA || !buffer) return;
        hikCallbacks().with(handle, [&](TDVRCam& cam) { cam.RawData({buffer, size}); });
    } catch (...) {
        WriteLog("ERROR DATA CB");
    }
}

// --- server -----------------------------------------------------------------------------

THikVisionDVRServer::THikVisionDVRServer(const std::string& Caption, const std::string& ServerIP,
                                         const std::string& UserName, const std::string& PassWord,
                                         std::uint32_t Port, ICamTreeSink* tree)
    : TDVRServer(TBoardType::btHikVisionDVR, tree) {
    // As with Dahua, the library is set up before construct may try to log in.
    attach();
    construct(Caption, ServerIP, UserName, PassWord, Port);
}

THikVisionDVRServer::THikVisionDVRServer(TTreeReader& s) : TDVRServer(TBoardType::btHikVisionDVR, nullptr) {
    attach();
    try {
        readSection(s);
    } catch (...) {
        // The destructor does not run for a failed construction.
        leave();
        throw;
    }
}

THikVisionDVRServer::~THikVisionDVRServer() { leave(); }

// Unlike the Dahua binding, there is no detach step, since the library stays initialised.
void THikVisionDVRServer::leave() {
    {
        std::lock_guard lk(gServersLock);
        gServers.erase(std::remove(gServers.begin(), gServers.end(), this), gServers.end());
    }
    shutdown();
}

void THikVisionDVRServer::attach() {
    const auto* a = api();
    std::lock_guard lk(gServersLock);
    if (!gInitialised && a) {
        // Initialised once; the library stays up for the life of the process.
        a->Init();
        // The exception callback is registered once and serves every Hikvision server through
        // gServers.
        a->SetExceptionCallBack(0, 0, &HikDVRExceptionCallback, nullptr);
        gInitialised = true;
    }
    gServers.push_back(this);
}

bool THikVisionDVRServer::login(std::string& serial, std::int32_t& channels) {
    const auto* a = api();
    if (!a) return false;
    std::memset(&DevInfo, 0, sizeof DevInfo);
    const std::int32_t h = a->Login(ServerIP.c_str(), static_cast<std::uint16_t>(Port & 0xFFFF), UserName.c_str(),
                                    PassWord.c_str(), &DevInfo);
    Handle = h;
    // The library reports a failed log-in as -1, which is also the not-logged-in value kept in
    // Handle.
    if (h == -1) return false;
    serial.assign(reinterpret_cast<const char*>(DevInfo.sSerialNumber),
                  strnlen(reinterpret_cast<const char*>(DevInfo.sSerialNumber), sizeof DevInfo.sSerialNumber));
    channels = DevInfo.byChanNum;
    return channels > 0;
}

void THikVisionDVRServer::logout() {
    // Swapping in -1 makes a repeated logout a no-op.
    const std::int32_t h = Handle.exchange(-1);
    if (h != -1)
        if (const auto* a = api()) a->Logout(h);
}

std::unique_ptr<TDVRCam> THikVisionDVRServer::makeCam(std::string Name, std::int32_t Channel) {
    return std::make_unique<THikVisionDVRCam>(std::move(Name), "", Channel, this);
}

void THikVisionDVRServer::HikDVRExceptionCallback(std::uint32_t type, std::int32_t login, std::int32_t, void*) {
    netthread::CallbackScope scope;
    try {
        // Only EXCEPTION_EXCHANGE is treated as a lost connection; any other exception type is
        // ignored.
        if (type != EXCEPTION_EXCHANGE) return;
        std::lock_guard lk(gServersLock);
        for (THikVisionDVRServer* s : gServers)
            if (s->Handle == login) {
                s->ConnectionLost();
                break;
            }
    } catch (...) {
        WriteLog("ERROR EXCEPTION CB");
    }
}

} // namespace k3

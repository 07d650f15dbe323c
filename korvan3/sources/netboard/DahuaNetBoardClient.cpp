// The Dahua binding of the network board client.
#include "korvan3/sources/netboard/DahuaNetBoardClient.h"

#include <array>
#include <shared_mutex>

#include "common/K3Logger.h"
#include "korvan3/sources/netboard/ConnectionTable.h"
#include "platform/MessageBox.h"

namespace k3 {

namespace {

// The function-local static is built on first use. All Dahua cameras share this one table, and the
// picture callback finds its camera here by the library's connection handle.
TConnectionTable& dahuaConnections() {
    static TConnectionTable table;
    return table;
}

// The slot table and every server's channels (see the header).
std::shared_mutex& slotLock() {
    // This single process-wide lock guards gSlots and every server's channels table together. That
    // is why camsChanged and the camera destructor take it too.
    static std::shared_mutex lock;
    return lock;
}
// Slot k holds the server that took it, or null. The array starts all null. Writes happen only
// under the exclusive lock; routeData reads it under the shared lock.
std::array<TDahuaNetBoardClientServer*, TDahuaNetBoardClientServer::kSlots> gSlots{};

// The library's data callback carries no server, so each instantiation gives slot K its own
// function address. For example, slotEntry<2> forwards every packet as routeData(2, channel, data,
// size).
template <int K> void slotEntry(std::int32_t channel, const char* data, std::uint32_t size) {
    TDahuaNetBoardClientServer::routeData(K, channel, data, size);
}

// The index equals BoardNum, and SlotEntry picks a server's entry point from this table by that
// index.
constexpr std::array<CLIENT_DATA_CALLBACK, TDahuaNetBoardClientServer::kSlots> kEntries = {
    &slotEntry<0>, &slotEntry<1>, &slotEntry<2>, &slotEntry<3>, &slotEntry<4>};

} // namespace

// --- camera -------------------------------------------------------------------------------

TDahuaNetBoardClientCam::TDahuaNetBoardClientCam(TDahuaNetBoardClientServer* server, std::string Name,
                                                 std::string Caption, std::int32_t Index)
    : TNetBoardClientCam(server, std::move(Name), std::move(Caption), Index,
                         (server ? server->Name : std::string()) + "_NetDahua\xC2\xA4" + std::to_string(Index)),
      dserver_(server) {
    ci.m_bUserCheck = 1;
}

TDahuaNetBoardClientCam::~TDahuaNetBoardClientCam() {
    if (dserver_) {
        // No packet is routed to this camera from here on.
        std::unique_lock lk(slotLock());
        // Every entry pointing at this camera is cleared under the exclusive lock. A routeData
        // call already holding the shared lock finishes first, and later packets for that channel
        // find null.
        for (auto& c : dserver_->channels)
            if (c == this) c = nullptr;
    }
    destroyConnection();
}

TConnectionTable& TDahuaNetBoardClientCam::connections() const { return dahuaConnections(); }

std::int32_t TDahuaNetBoardClientCam::startConnection() {
    if (!dserver_) return -1;
    const CLIENT_DATA_CALLBACK entry = dserver_->SlotEntry();
    // A server without a slot (BoardNum -1) gets a null entry, so its camera returns -1 and never
    // connects.
    if (!entry) return -1;   // no slot: never connected
    // The slot's own entry point is handed to Start, so this connection's packets come back
    // through routeData with this server's slot number.
    return dserver_->Loader().Start(ci, entry, dserver_->port);
}

void TDahuaNetBoardClientCam::stopConnection(std::int32_t handle) {
    if (!dserver_) return;
    // Each library function is checked before the call. The picture callback is detached first,
    // then capture is stopped, then the connection itself.
    const auto& api = dserver_->Loader().api();
    if (api.SetCapPicCallBack) api.SetCapPicCallBack(handle, nullptr);
    if (api.StopCapture) api.StopCapture(handle);
    if (api.Stop) api.Stop(handle);
}

void TDahuaNetBoardClientCam::DahuaImgCallback(std::int32_t handle, const char* picture, std::uint32_t size,
                                               std::int32_t width, std::int32_t height, std::uint32_t, std::int32_t,
                                               std::int32_t) {
    netthread::CallbackScope scope;
    try {
        // Exceptions are caught here so none leaves through the library's calling thread.
        dahuaConnections().with(handle, [&](TNetBoardClientCam& cam) {
            cam.ImgCallback(reinterpret_cast<const std::uint8_t*>(picture), size, width, height);
        });
    } catch (const std::exception& e) {
        WriteLog(std::string("Net Dahua CLient : Dahua_Img_cb()") + e.what());
    } catch (...) {
        WriteLog("Net Dahua CLient : Dahua_Img_cb()");
    }
}

// --- server ------------------------------------------------------------------------------------

TDahuaNetBoardClientServer::TDahuaNetBoardClientServer(const std::string& IP, std::int32_t port_,
                                                       const std::string& UserName_, const std::string& passWord,
                                                       ICamTreeSink* tree)
    : TNetBoardClient(netclient_api::TNetVendor::Dahua, TBoardType::btNetVec, tree) {
    // If no slot is free, BoardNum stays -1 and the server is still built. Its cameras then fail
    // in startConnection.
    takeSlot();
    construct(IP, port_, UserName_, passWord);
}

TDahuaNetBoardClientServer::TDahuaNetBoardClientServer(TTreeReader& s)
    : TNetBoardClient(netclient_api::TNetVendor::Dahua, TBoardType::btNetVec, nullptr) {
    takeSlot();
    // When readSection throws, the destructor never runs. The slot is released here, or it would
    // stay taken and point at a dead object.
    try {
        readSection(s);
    } catch (...) {
        freeSlot();
        throw;
    }
}

TDahuaNetBoardClientServer::~TDahuaNetBoardClientServer() {
    // The slot goes first: no packet reaches this server any more.
    freeSlot();
    shutdown();
}

void TDahuaNetBoardClientServer::takeSlot() {
    {
        std::unique_lock lk(slotLock());
        // The loop stops once BoardNum is set. With slots 0 and 1 taken, k = 2 is chosen and
        // BoardNum becomes 2.
        for (int k = 0; k < kSlots && BoardNum < 0; ++k)
            if (!gSlots[static_cast<std::size_t>(k)]) {
                gSlots[static_cast<std::size_t>(k)] = this;
                BoardNum = k;
            }
    }
    // The message is queued after the lock is released.
    if (BoardNum < 0)
        platform::MessageBoxAsync("No free slot for another VEC network source: at most " + std::to_string(kSlots) +
                                      " can be shown at once",
                                  "Net Dahua Client SDK ERROR", platform::MB_ICONERROR);
}

void TDahuaNetBoardClientServer::freeSlot() {
    std::unique_lock lk(slotLock());
    // The ownership check keeps a server from clearing another server's slot. Setting BoardNum to
    // -1 makes a second call do nothing.
    if (BoardNum >= 0 && gSlots[static_cast<std::size_t>(BoardNum)] == this)
        gSlots[static_cast<std::size_t>(BoardNum)] = nullptr;
    BoardNum = -1;
}

CLIENT_DATA_CALLBACK TDahuaNetBoardClientServer::SlotEntry() const {
    std::shared_lock lk(slotLock());
    return BoardNum >= 0 ? kEntries[static_cast<std::size_t>(BoardNum)] : nullptr;
}

void TDahuaNetBoardClientServer::routeData(int slot, std::int32_t channel, const char* data, std::uint32_t size) {
    if (!data || slot < 0 || slot >= kSlots) return;
    netthread::CallbackScope scope;
    try {
        // The shared lock is held through DataCallback, so neither the server nor the camera can
        // be unlinked mid-packet.
        std::shared_lock lk(slotLock());
        TDahuaNetBoardClientServer* s = gSlots[static_cast<std::size_t>(slot)];
        // With channels.size() 3, channel 5 or channel -1 is dropped here.
        if (!s || channel < 0 || static_cast<std::size_t>(channel) >= s->channels.size()) return;
        if (TDahuaNetBoardClientCam* cam = s->channels[static_cast<std::size_t>(channel)])
            cam->DataCallback(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data), size));
    } catch (...) {
        // A packet that cannot be handled is dropped.
    }
}

bool TDahuaNetBoardClientServer::LoadCamsAsync() {
    // A station reporting zero channels clears LoadAsync and returns false without calling the
    // base loader.
    if (Loader().ChannelCount(Name, port) == 0) {
        LoadAsync = false;
        return false;
    }
    return TNetBoardClient::LoadCamsAsync();
}

std::unique_ptr<TNetBoardClientCam> TDahuaNetBoardClientServer::makeCam(std::int32_t index) {
    char name[16];
    std::snprintf(name, sizeof name, "%.2d", index + 1);
    return std::make_unique<TDahuaNetBoardClientCam>(this, name, "", index);
}

void TDahuaNetBoardClientServer::camsChanged() {
    std::unique_lock lk(slotLock());
    // The table is rebuilt from scratch. Cameras at channels 0 and 3 give size 4 with entries 1
    // and 2 null. Negative channels are skipped, and for a repeated channel the later camera wins.
    channels.clear();
    for (const auto& c : CamList)
        if (auto* cam = dynamic_cast<TDahuaNetBoardClientCam*>(c.get()); cam && cam->channel >= 0) {
            if (channels.size() <= static_cast<std::size_t>(cam->channel))
                channels.resize(static_cast<std::size_t>(cam->channel) + 1, nullptr);
            channels[static_cast<std::size_t>(cam->channel)] = cam;
        }
}

} // namespace k3

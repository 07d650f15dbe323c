// The Hikvision binding of the network board client.
#include "korvan3/sources/netboard/HikNetBoardClient.h"

#include <cstring>

#include "common/K3Logger.h"
#include "korvan3/core/RecordControl.h"
#include "korvan3/sources/netboard/ConnectionTable.h"
#include "platform/MessageBox.h"

namespace k3 {

namespace {

// Unlike Dahua, this table is the only way a packet finds its camera, because every connection
// shares the same data callback.
TConnectionTable& hikConnections() {
    static TConnectionTable table;
    return table;
}

constexpr std::size_t kMinPacket = 4;   // packets of 3 bytes or less are dropped

// The size check comes first, so memcmp never reads past a short span. Only the first four bytes
// are compared.
bool isHeaderPacket(std::span<const std::uint8_t> data) {
    return data.size() >= 4 && (std::memcmp(data.data(), "4HKH", 4) == 0 || std::memcmp(data.data(), "IMKH", 4) == 0);
}

} // namespace

THikNetBoardClientCam::THikNetBoardClientCam(TNetBoardClient* server, std::string Name, std::string Caption,
                                             std::int32_t Index)
    : TNetBoardClientCam(server, std::move(Name), std::move(Caption), Index,
                         (server ? server->Name : std::string()) + "_NetHik\xC2\xA4" + std::to_string(Index)) {
    ci.m_bUserCheck = -1;   // all bits set
}

THikNetBoardClientCam::~THikNetBoardClientCam() { destroyConnection(); }

TConnectionTable& THikNetBoardClientCam::connections() const { return hikConnections(); }

std::int32_t THikNetBoardClientCam::startConnection() {
    // Every connection gets the same HikDataCallback, and the handle picks out the camera. Without
    // a server, -1 is returned.
    return NetServer() ? NetServer()->Loader().Start(ci, &HikDataCallback, NetServer()->port) : -1;
}

void THikNetBoardClientCam::stopConnection(std::int32_t handle) {
    if (NetServer() && NetServer()->Loader().api().Stop) NetServer()->Loader().api().Stop(handle);
}

void THikNetBoardClientCam::DataCallback(std::span<const std::uint8_t> data) {
    if (isHeaderPacket(data)) {
        // The bytes are copied because the span only views the library's buffer. Header is
        // assigned its own copy under Header_CS, and the original is then moved to the recorder.
        std::vector<std::uint8_t> copy(data.begin(), data.end());
        {
            std::lock_guard lk(Header_CS);
            Header = copy;
        }
        // Every record file from now on begins with it.
        Recorder().setStreamHeader(std::move(copy));
    } else {
        // Only non-header packets reach dataArrived.
        dataArrived();
    }
    // Header packets and data packets alike pass through the common handling afterwards.
    commonDataCallback(data);
}

void THikNetBoardClientCam::HikDataCallback(std::int32_t handle, const char* data, std::uint32_t size) {
    // Null or short packets are dropped before the handle lookup; a 3-byte packet never reaches a
    // camera.
    if (!data || size < kMinPacket) return;
    netthread::CallbackScope scope;
    try {
        hikConnections().with(handle, [&](TNetBoardClientCam& cam) {
            cam.DataCallback(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data), size));
        });
    } catch (...) {
        // Unlike the image callback, a failure here both logs and shows the operator an error box.
        WriteLog("HikVision Net Client Data call back error");
        platform::MessageBoxAsync("HikVision Net Client Data call back error", "", platform::MB_ICONERROR);
    }
}

void THikNetBoardClientCam::HikImgCallback(std::int32_t handle, const char* picture, std::uint32_t size,
                                           std::int32_t width, std::int32_t height, std::uint32_t, std::int32_t,
                                           std::int32_t) {
    netthread::CallbackScope scope;
    try {
        hikConnections().with(handle, [&](TNetBoardClientCam& cam) {
            cam.ImgCallback(reinterpret_cast<const std::uint8_t*>(picture), size, width, height);
        });
    } catch (...) {
        WriteLog("Net Hik CLient : Hik_Img_cb()");
    }
}

THikNetBoardClient::THikNetBoardClient(const std::string& IP, std::int32_t port_, const std::string& UserName_,
                                       const std::string& passWord, ICamTreeSink* tree)
    : TNetBoardClient(netclient_api::TNetVendor::Hik, TBoardType::btNetHik, tree) {
    construct(IP, port_, UserName_, passWord);
}

THikNetBoardClient::THikNetBoardClient(TTreeReader& s)
    : TNetBoardClient(netclient_api::TNetVendor::Hik, TBoardType::btNetHik, nullptr) {
    // No slot is taken here, so an exception from readSection has nothing to release.
    readSection(s);
}

THikNetBoardClient::~THikNetBoardClient() { shutdown(); }

std::unique_ptr<TNetBoardClientCam> THikNetBoardClient::makeCam(std::int32_t index) {
    char name[16];
    // "%.2d" pads to at least two digits. Index 0 gives "01" and index 11 gives "12".
    std::snprintf(name, sizeof name, "%.2d", index + 1);
    return std::make_unique<THikNetBoardClientCam>(this, name, "", index);
}

} // namespace k3

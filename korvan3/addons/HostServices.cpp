// The host services by name.
#include "korvan3/addons/HostServices.h"

#include <QWidget>

#include <atomic>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "common/K3Logger.h"
#include "korvan3/addons/AddonCalls.h"
#include "korvan3/addons/AddonRecords.h"
#include "korvan3/addons/MsgReceiver.h"
#include "korvan3/addons/OneScreenTmp.h"
#include "korvan3/addons/SimpleCamFace.h"
#include "korvan3/core/Cam.h"
#include "korvan3/core/CamServer.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/core/CameraTreeLock.h"
#include "korvan3/sources/zplay/ZPlayCamServer.h"
#include "platform/Messages.h"

namespace k3::addons {

namespace {

// The pointer is atomic, so readers may load it without the lock. setServiceTree writes it under
// CameraTreeLock.
std::atomic<TCamTree*> gTree{nullptr};

template <typename R, typename F>
R guarded(const char* what, R fallback, F&& f) {
    return guardedCall("Addon service ", what, fallback, std::forward<F>(f));
}

// The tree on the user-interface thread, which alone changes it; elsewhere
// under CameraTreeLock.
template <typename F>
auto withTree(F&& f) {
    // The user-interface thread reads without the lock because only that thread changes the tree.
    // Other threads hold CameraTreeLock for the whole call of f.
    if (onUiThread()) return f(gTree.load());
    std::lock_guard lock(CameraTreeLock());
    return f(gTree.load());
}

// The first camera with a matching name in the server found by name is returned; names are
// compared exactly.
TCam* findCamera(TCamTree* tree, const std::string& serverName, const std::string& camName) {
    if (!tree) return nullptr;
    TCamServer* server = tree->FindServer(serverName);
    if (!server) return nullptr;
    for (const auto& cam : server->CamList)
        if (cam->Name == camName) return cam.get();
    return nullptr;
}

// This runs on the user-interface thread. An unknown camera or action answers -1, and stopping or
// resizing a camera that is not displayed answers 0 and does nothing.
std::int32_t camAction(std::int32_t action, const std::string& serverName, const std::string& camName, K3WND wnd) {
    TCam* cam = findCamera(gTree.load(), serverName, camName);
    if (!cam) return -1;
    switch (action) {
    case K3_CAM_ACTION_SHOW: {
        QWidget* window = QWidget::find(static_cast<WId>(wnd));
        // A zero window, or an id that QWidget::find does not know, answers -1 before any cell is
        // created.
        if (!wnd || !window) return -1;
        auto* cell = new TOneScreen_tmp(window, wnd);
        cam->Play(cell);
        // A camera that did not take the cell (hidden from the user, say)
        // leaves nothing behind in the add-on's window.
        if (!cell->Used()) delete cell;
        return 0;
    }
    case K3_CAM_ACTION_STOP:
        if (cam->Displayed) cam->Stop();
        return 0;
    case K3_CAM_ACTION_RESIZE:
        if (cam->Displayed) {
            // Only a temporary cell is refitted to the add-on's window; any other screen just gets
            // NewPosition.
            if (auto* tmp = dynamic_cast<TOneScreen_tmp*>(cam->Screen.load())) tmp->fitToWindow();
            cam->NewPosition();
        }
        return 0;
    default:
        return -1;
    }
}

using Services = std::map<std::u16string, K3Proc>;

// Names must match exactly, by UTF-16 units. Every entry is cast to the generic K3Proc, so the
// add-on must cast it back to that service's signature.
const Services& services() {
    static const Services s = {
        {u"GetTree", reinterpret_cast<K3Proc>(&GetTree)},
        {u"Who", reinterpret_cast<K3Proc>(&Who)},
        {u"ExternalCamAction", reinterpret_cast<K3Proc>(&ExternalCamAction)},
        {u"ExecuteInMainThread", reinterpret_cast<K3Proc>(&ExecuteInMainThread)},
        {u"ExecuteInMainThread_function", reinterpret_cast<K3Proc>(&ExecuteInMainThread_function)},
        {u"GetCamInfo", reinterpret_cast<K3Proc>(&GetCamInfo)},
    };
    return s;
}

} // namespace

void setServiceTree(TCamTree* tree) {
    std::lock_guard lock(CameraTreeLock());
    gTree.store(tree);
}

K3Proc GetFunction(void*, const char16_t* Name) {
    return guarded<K3Proc>("GetFunction", nullptr, [&]() -> K3Proc {
        // Service names are short; a longer text is no name of ours.
        const char16_t* p = Name;
        if (!p) return nullptr;
        std::u16string name;
        // A name reaching 64 units is rejected because the loop stops there and the size equals
        // 64; example: a 70-unit text answers null.
        for (std::size_t i = 0; i < 64 && p[i] != u'\0'; ++i) name.push_back(p[i]);
        if (name.size() == 64) return nullptr;
        const auto it = services().find(name);
        return it == services().end() ? nullptr : it->second;
    });
}

// A null or small buffer still counts every camera. Records are written only while (count+1)*162
// fits, so BufSize 400 takes two records and the call still returns the full count, say 5. The
// 64-bit count keeps the size test from overflowing.
std::int32_t GetTree(void* Buffer, std::int32_t BufSize) {
    return guarded<std::int32_t>("GetTree", 0, [&] {
        return withTree([&](TCamTree* tree) -> std::int32_t {
            if (!tree) return 0;
            auto* out = static_cast<std::uint8_t*>(Buffer);
            std::int64_t count = 0;
            for (const auto& server : tree->ServerList()) {
                for (const auto& cam : server->CamList) {
                    if (out && BufSize >= (count + 1) * static_cast<std::int64_t>(kTreeRecordSize))
                        writeTreeRecord(out + count * kTreeRecordSize, server->Name, cam->Name);
                    ++count;
                }
            }
            return static_cast<std::int32_t>(count);
        });
    });
}

std::int32_t Who() { return 0; }

std::int32_t ExternalCamAction(std::int32_t Action, const char16_t* ServerName, const char16_t* CamName,
                               std::int32_t, K3WND Wnd) {
    return guarded<std::int32_t>("ExternalCamAction", -1, [&]() -> std::int32_t {
        if (Action < K3_CAM_ACTION_SHOW || Action > K3_CAM_ACTION_RESIZE) return -1;
        const std::optional<std::string> server = readUtf16Name(ServerName, K3_MAX_NAME_CHARS);
        const std::optional<std::string> cam = readUtf16Name(CamName, K3_MAX_NAME_CHARS);
        if (!server || !cam) return -1;
        // Off the user-interface thread, the action is run through TMsg_receiver::Call. If the
        // lambda never ran, as during shutdown, the answer is -1 instead of whatever Call
        // returned.
        if (onUiThread()) return camAction(Action, *server, *cam, Wnd);
        // Cells belong to the user-interface thread.
        bool ran = false;
        const std::intptr_t r = TMsg_receiver::Call([&]() -> std::intptr_t {
            ran = true;
            return camAction(Action, *server, *cam, Wnd);
        });
        return ran ? static_cast<std::int32_t>(r) : -1;
    });
}

std::intptr_t ExecuteInMainThread(void* Data, K3MainThreadProc Proc) {
    // The answer is 1 when the procedure was queued and 0 otherwise; the call does not wait for it
    // to run.
    return guarded<std::intptr_t>("ExecuteInMainThread", 0,
                                  [&]() -> std::intptr_t { return TMsg_receiver::Post(Data, Proc) ? 1 : 0; });
}

std::intptr_t ExecuteInMainThread_function(void* Data, K3MainThreadFunc Func) {
    return guarded<std::intptr_t>("ExecuteInMainThread_function", 0, [&]() -> std::intptr_t {
        if (!Func) return 0;
        // Unlike the queued form, this waits and hands back Func's own result.
        return TMsg_receiver::Call([Data, Func] { return Func(Data); });
    });
}

K3BOOL GetCamInfo(std::int32_t InfoType, std::uint32_t Cam, void* Out, std::int32_t Size) {
    return guarded<K3BOOL>("GetCamInfo", 0, [&]() -> K3BOOL {
        auto* out = static_cast<std::uint8_t*>(Out);
        if (!out || Size <= 0) return 0;
        // The buffer is zeroed first, so every failing answer leaves it empty.
        std::memset(out, 0, static_cast<std::size_t>(Size));
        auto a = TSimpleCamFace::find(Cam);
        if (!a || !a.open()) return 0;
        const TCam& cam = a.cam();
        // Port, user and password answer only for ZPLAY cameras whose server really is a
        // TZPlayCamServer.
        const bool ip = cam.CType == TCamType::ctZPLAY;
        const auto* ipServer = ip ? dynamic_cast<const TZPlayCamServer*>(cam.Server) : nullptr;
        switch (InfoType) {
        case K3_CAMINFO_NAME:
            return storeCamInfoText(out, Size, cam.Name) ? 1 : 0;
        case K3_CAMINFO_SOURCE:
            return storeCamInfoText(out, Size, cam.ServerName) ? 1 : 0;
        case K3_CAMINFO_PORT:
            if (!ipServer || Size < 2) return 0;
            // The port is stored as two little-endian bytes; example: port 8080 (0x1F90) becomes
            // 0x90, 0x1F.
            out[0] = static_cast<std::uint8_t>(ipServer->port & 0xFF);
            out[1] = static_cast<std::uint8_t>((ipServer->port >> 8) & 0xFF);
            return 1;
        case K3_CAMINFO_USER:
            return ipServer && storeCamInfoText(out, Size, ipServer->userName) ? 1 : 0;
        case K3_CAMINFO_PASSWORD:
            return ipServer && storeCamInfoText(out, Size, ipServer->passWord) ? 1 : 0;
        default:
            return 0;
        }
    });
}

} // namespace k3::addons

// Loading "ZPlay.dll" and resolving its 28 entry points.
#include "korvan3/sources/zplay/ZPlayLibrary.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "platform/Library.h"
#include "platform/MessageBox.h"

namespace k3::zplay_api {

namespace {

// Caption of every message box this loader shows.
constexpr const char* kCaption = "ZPlay SDK ERROR";

// Guards the loading; the entries are written once, before loaded_ is set.
std::mutex gLoadLock;
std::atomic<bool> gLoaded{false};
// Filled only under gLoadLock, before gLoaded is set.
TZPlayEntries gEntries;

platform::DynamicLibrary& library() {
    // Never unloaded: connections may still run on the library's threads
    // while the process ends.
    static auto* lib = new platform::DynamicLibrary();   // deliberately leaked
    return *lib;
}

template <typename F> void resolve(F& slot, const char* name) {
    slot = library().get<F>(name);
    // A missing name leaves its slot null and shows one box per name; resolving goes on with the
    // rest.
    if (!slot)
        platform::MessageBox(std::string("Can\x60t find '") + name + "'", kCaption, platform::MB_ICONERROR);
}

} // namespace

int LoadZPlayLibrary() {
    std::lock_guard lk(gLoadLock);
    // After the first successful open, later calls return 0 without calling Init again.
    if (gLoaded) return 0;
    if (!library().open("ZPlay.dll")) {
        platform::MessageBox("Wrong DLL\r\n" + library().error(), kCaption, platform::MB_ICONERROR);
        // gLoaded stays false, so the next construction tries to open the library again and shows
        // the box again.
        return -1;
    }
    TZPlayEntries& e = gEntries;
    resolve(e.Init, "Init");
    resolve(e.LoginEx, "LoginEx");
    resolve(e.Login, "Login");
    resolve(e.GetInfo, "GetInfo");
    resolve(e.Play, "Play");
    resolve(e.StartRecord, "StartRecord");
    resolve(e.StopRecord, "StopRecord");
    resolve(e.SetImgStreamCallBack, "SetImgStreamCallBack");
    resolve(e.SetImgStreamParams, "SetImgStreamParams");
    resolve(e.SetFrameCallBack, "SetFrameCallBack");
    resolve(e.SetPacketCallBack, "SetPacketCallBack");
    resolve(e.Stop, "Stop");
    resolve(e.DeInit, "DeInit");
    resolve(e.SetOutParams, "SetOutParams");
    resolve(e.Logout, "Logout");
    resolve(e.CapturePicture, "CapturePicture");
    resolve(e.zpOpen, "_zpOpen");
    resolve(e.zpGetFileTime, "_zpGetFileTime");
    resolve(e.zpGetPlayedTime, "_zpGetPlayedTime");
    resolve(e.zpSetPlayedTime, "_zpSetPlayedTime");
    resolve(e.zpSetPause, "_zpSetPause");
    resolve(e.zpOneByOne, "_zpOneByOne");
    resolve(e.zpOneByOneBack, "_zpOneByOneBack");
    resolve(e.zpOneByOneBackKey, "_zpOneByOneBackKey");
    resolve(e.zpFast, "_zpFast");
    resolve(e.zpSlow, "_zpSlow");
    resolve(e.zpSetImgStreamCallBack, "_zpSetImgStreamCallBack");
    resolve(e.zpClose, "_zpClose");
    // Set even when some entries are missing; a missing Init makes the result -1.
    gLoaded = true;
    return e.Init ? e.Init() : -1;
}

// Takes no lock; before a successful load every slot is null.
const TZPlayEntries& entries() { return gEntries; }

} // namespace k3::zplay_api

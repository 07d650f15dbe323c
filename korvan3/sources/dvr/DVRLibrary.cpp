// Loading the DVR network libraries (DVRLibrary.h).
#include "korvan3/sources/dvr/DVRLibrary.h"

#include <initializer_list>
#include <utility>

#include "platform/Library.h"
#include "platform/MessageBox.h"

namespace k3::dvr_api {

namespace {

// Both one-time loads and setLibraryNames take this lock, so a name cannot change while a load is
// reading it. The two loads also never run at the same time.
std::mutex gLock;   // guards the names and the one-time loading below
std::string gDahuaName = "dhnetsdk.dll";
std::string gHikName = "HCNetSDK.dll";

// Pairs an exported symbol name with the address of the function-pointer field that receives it.
struct TEntry {
    const char* name;
    void** slot;
};

// Loads `name` and fills every slot; false (after one box) on any failure.
bool load(const std::string& name, const char* caption, std::initializer_list<TEntry> entries) {
    // Never unloaded (see the header); deliberately leaked.
    auto* lib = new platform::DynamicLibrary();
    // When the file cannot be opened, one asynchronous box shows the file name and the platform's
    // error text, and no slot is written.
    if (!lib->open(name)) {
        platform::MessageBoxAsync("Wrong DLL " + name + "\r\n" + lib->error(), caption, platform::MB_ICONERROR);
        return false;
    }
    // Slots are filled in list order. A missing symbol stops the loop there, so earlier slots stay
    // set and later ones stay null, but the caller then answers null and never hands out the
    // partial table.
    for (const TEntry& e : entries) {
        *e.slot = lib->symbol(e.name);
        if (!*e.slot) {
            platform::MessageBoxAsync("Can\x60t find '" + std::string(e.name) + "'", caption, platform::MB_ICONERROR);
            return false;
        }
    }
    return true;
}

// Lets load write a symbol address into a typed function-pointer field through a generic void**.
template <typename T> void** slot(T& f) { return reinterpret_cast<void**>(&f); }

} // namespace

const TDahuaEntries* dahuaLibrary() {
    // e and ok are function-local statics, so the lambda runs once per process under C++
    // static-initialization rules. Any error box appears once; later calls only read ok.
    static TDahuaEntries e;
    static bool ok = [] {
        std::lock_guard lk(gLock);
        return load(gDahuaName, "Dahua DVR SDK ERROR",
                    {{"CLIENT_Init", slot(e.Init)},
                     {"CLIENT_Cleanup", slot(e.Cleanup)},
                     {"CLIENT_SetConnectTime", slot(e.SetConnectTime)},
                     {"CLIENT_SetSnapRevCallBack", slot(e.SetSnapRevCallBack)},
                     {"CLIENT_Login", slot(e.Login)},
                     {"CLIENT_Logout", slot(e.Logout)},
                     {"CLIENT_StartRealPlay", slot(e.StartRealPlay)},
                     {"CLIENT_StopRealPlay", slot(e.StopRealPlay)},
                     {"CLIENT_SetRealDataCallBackEx", slot(e.SetRealDataCallBackEx)},
                     {"CLIENT_CapturePicture", slot(e.CapturePicture)}});
    }();
    // After a failed load, every later call also answers null, and the load is never retried.
    return ok ? &e : nullptr;
}

const THikEntries* hikLibrary() {
    static THikEntries e;
    static bool ok = [] {
        std::lock_guard lk(gLock);
        return load(gHikName, "HikVision DVR SDK ERROR",
                    {{"NET_DVR_Init", slot(e.Init)},
                     {"NET_DVR_Cleanup", slot(e.Cleanup)},
                     {"NET_DVR_SetConnectTime", slot(e.SetConnectTime)},
                     {"NET_DVR_SetExceptionCallBack_V30", slot(e.SetExceptionCallBack)},
                     {"NET_DVR_Login_V30", slot(e.Login)},
                     {"NET_DVR_Logout", slot(e.Logout)},
                     {"NET_DVR_RealPlay", slot(e.RealPlay)},
                     {"NET_DVR_StopRealPlay", slot(e.StopRealPlay)},
                     {"NET_DVR_SetRealDataCallBack", slot(e.SetRealDataCallBack)},
                     {"NET_DVR_CapturePicture", slot(e.CapturePicture)}});
    }();
    // Same one-time rule as dahuaLibrary: null forever after a failed load.
    return ok ? &e : nullptr;
}

// Only takes effect for a library whose accessor has not yet run. Once dahuaLibrary or hikLibrary
// has computed its static result, the name is never read again.
void setLibraryNames(std::string dahua, std::string hik) {
    std::lock_guard lk(gLock);
    gDahuaName = std::move(dahua);
    gHikName = std::move(hik);
}

} // namespace k3::dvr_api

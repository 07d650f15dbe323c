// The binding to the DVR network libraries: "dhnetsdk.dll" (libdhnetsdk.so,
// CLIENT_… entries) and "HCNetSDK.dll" (libHCNetSDK.so, NET_DVR_… entries),
// loaded by name on first use and kept loaded for the life of the process
// (their threads may still be unwinding after a clean-up). A library that
// cannot be loaded, or lacks an entry the driver calls, is told once with a
// message box; its servers then stay in ssError.
#pragma once

#include <mutex>
#include <string>

#include "kits/dvr/HCNetSDK.h"
#include "kits/dvr/dhnetsdk.h"

namespace k3::dvr_api {

struct TDahuaEntries {
    decltype(&CLIENT_Init) Init = nullptr;
    decltype(&CLIENT_Cleanup) Cleanup = nullptr;
    decltype(&CLIENT_SetConnectTime) SetConnectTime = nullptr;
    decltype(&CLIENT_SetSnapRevCallBack) SetSnapRevCallBack = nullptr;
    decltype(&CLIENT_Login) Login = nullptr;
    decltype(&CLIENT_Logout) Logout = nullptr;
    decltype(&CLIENT_StartRealPlay) StartRealPlay = nullptr;
    decltype(&CLIENT_StopRealPlay) StopRealPlay = nullptr;
    decltype(&CLIENT_SetRealDataCallBackEx) SetRealDataCallBackEx = nullptr;
    decltype(&CLIENT_CapturePicture) CapturePicture = nullptr;
};

struct THikEntries {
    decltype(&NET_DVR_Init) Init = nullptr;
    decltype(&NET_DVR_Cleanup) Cleanup = nullptr;
    decltype(&NET_DVR_SetConnectTime) SetConnectTime = nullptr;
    decltype(&NET_DVR_SetExceptionCallBack_V30) SetExceptionCallBack = nullptr;
    decltype(&NET_DVR_Login_V30) Login = nullptr;
    decltype(&NET_DVR_Logout) Logout = nullptr;
    decltype(&NET_DVR_RealPlay) RealPlay = nullptr;
    decltype(&NET_DVR_StopRealPlay) StopRealPlay = nullptr;
    // Not among the entries the first drivers used: recording needs it.
    decltype(&NET_DVR_SetRealDataCallBack) SetRealDataCallBack = nullptr;
    decltype(&NET_DVR_CapturePicture) CapturePicture = nullptr;
};

// The resolved entries, or null when the library is unusable (told once).
const TDahuaEntries* dahuaLibrary();
const THikEntries* hikLibrary();

// Tests: the library files to load instead of the vendors' names (before first use).
void setLibraryNames(std::string dahua, std::string hik);

} // namespace k3::dvr_api

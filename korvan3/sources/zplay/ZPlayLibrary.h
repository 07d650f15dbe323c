// The binding to the IP camera player library "ZPlay.dll" (libZPlay.so): it
// is loaded once, at the first IP device, and stays loaded until the process
// ends. Every entry point is resolved by name; a missing one stays empty and
// is never called.
#pragma once

#include <cstdint>

#include "kits/zplay/ZPlay.h"

namespace k3::zplay_api {

// The entry points in the order they are resolved.
struct TZPlayEntries {
    decltype(&::Init) Init = nullptr;
    decltype(&::LoginEx) LoginEx = nullptr;
    decltype(&::Login) Login = nullptr;
    decltype(&::GetInfo) GetInfo = nullptr;
    decltype(&::Play) Play = nullptr;
    decltype(&::StartRecord) StartRecord = nullptr;
    decltype(&::StopRecord) StopRecord = nullptr;
    decltype(&::SetImgStreamCallBack) SetImgStreamCallBack = nullptr;
    decltype(&::SetImgStreamParams) SetImgStreamParams = nullptr;
    decltype(&::SetFrameCallBack) SetFrameCallBack = nullptr;
    decltype(&::SetPacketCallBack) SetPacketCallBack = nullptr;
    decltype(&::Stop) Stop = nullptr;
    decltype(&::DeInit) DeInit = nullptr;
    decltype(&::SetOutParams) SetOutParams = nullptr;
    decltype(&::Logout) Logout = nullptr;
    decltype(&::CapturePicture) CapturePicture = nullptr;
    decltype(&::_zpOpen) zpOpen = nullptr;
    decltype(&::_zpGetFileTime) zpGetFileTime = nullptr;
    decltype(&::_zpGetPlayedTime) zpGetPlayedTime = nullptr;
    decltype(&::_zpSetPlayedTime) zpSetPlayedTime = nullptr;
    decltype(&::_zpSetPause) zpSetPause = nullptr;
    decltype(&::_zpOneByOne) zpOneByOne = nullptr;
    decltype(&::_zpOneByOneBack) zpOneByOneBack = nullptr;
    decltype(&::_zpOneByOneBackKey) zpOneByOneBackKey = nullptr;
    decltype(&::_zpFast) zpFast = nullptr;
    decltype(&::_zpSlow) zpSlow = nullptr;
    decltype(&::_zpSetImgStreamCallBack) zpSetImgStreamCallBack = nullptr;
    decltype(&::_zpClose) zpClose = nullptr;
};

constexpr int kEntryCount = 28;

// LoadZPlayLibrary: 0 when already loaded, -1 when the library could not be
// loaded (or has no Init), else the result of Init. Reports every failure
// with a "ZPlay SDK ERROR" message box. User-interface thread.
int LoadZPlayLibrary();
// The resolved entries (all empty before a successful load). Safe to read
// from any thread once LoadZPlayLibrary has returned.
const TZPlayEntries& entries();

} // namespace k3::zplay_api

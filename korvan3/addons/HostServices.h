// The services the station offers add-ons, handed out by name through
// GetFunction (the function given to an add-on's Init): "GetTree", "Who",
// "ExternalCamAction", "ExecuteInMainThread", "ExecuteInMainThread_function"
// and "GetCamInfo". Their C types and meanings are in k3addon.h.
//
// Threads: any. GetTree reads the camera tree under CameraTreeLock when it is
// called off the user-interface thread (the only thread that changes the
// tree); ExternalCamAction changes cells and so runs on the user-interface
// thread, waiting for it when called elsewhere; GetCamInfo reads a camera
// under its face's gate.
#pragma once

#include <cstdint>

#define K3ADDON_NO_PROTOTYPES
#include "k3addon.h"

namespace k3 {
class TCamTree;
}

namespace k3::addons {

// The camera tree the services work on (the add-on host sets it; null: the
// services find no camera).
void setServiceTree(TCamTree* tree);

// GetFunction: the service of that name, or null. Context is not used.
K3Proc GetFunction(void* Context, const char16_t* Name);

// The services themselves.
std::int32_t GetTree(void* Buffer, std::int32_t BufSize);
std::int32_t Who();
std::int32_t ExternalCamAction(std::int32_t Action, const char16_t* ServerName, const char16_t* CamName,
                               std::int32_t Reserved, K3WND Wnd);
std::intptr_t ExecuteInMainThread(void* Data, K3MainThreadProc Proc);
std::intptr_t ExecuteInMainThread_function(void* Data, K3MainThreadFunc Func);
K3BOOL GetCamInfo(std::int32_t InfoType, std::uint32_t Cam, void* Out, std::int32_t Size);

} // namespace k3::addons

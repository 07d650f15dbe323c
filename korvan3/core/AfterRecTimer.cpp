// After-record timers: one per camera, identified by the camera's address.
#include "korvan3/core/AfterRecTimer.h"

#include <exception>

#include "common/K3Logger.h"
#include "korvan3/core/Cam.h"

namespace k3 {

void TAfterRecTimer::ReactionRec(TCam* cam) {
    if (!cam) return;
    cam->StartRec(TRecType::rtAlarm);
    platform::SetTimer(targetId(), reinterpret_cast<std::uintptr_t>(cam), cam->AfterRecValue);
}

void TAfterRecTimer::Kill(TCam* cam) {
    platform::KillTimer(targetId(), reinterpret_cast<std::uintptr_t>(cam));
}

void TAfterRecTimer::handleMessage(platform::Message& m) {
    if (m.msg != platform::WM_TIMER) return;
    // Only a live camera may be touched; the address of a dead one is only a number.
    auto* cam = reinterpret_cast<TCam*>(m.wParam);
    if (platform::LiveObjects::contains(cam)) {
        try {
            cam->StopRec(TRecType::rtAlarm);
        } catch (const std::exception& e) {
            WriteLog("Exception : " + cam->ServerName + "  " + cam->Name + " STOP REC TIMER " + e.what());
        } catch (...) {
            WriteLog("Exception : " + cam->ServerName + "  " + cam->Name + " STOP REC TIMER unknown error");
        }
    }
    platform::KillTimer(targetId(), m.wParam);
}

} // namespace k3

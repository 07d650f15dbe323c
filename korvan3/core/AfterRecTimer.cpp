// After-record timers: one per camera, identified by the camera's identity.
#include "korvan3/core/AfterRecTimer.h"

#include <exception>

#include "common/K3Logger.h"
#include "korvan3/core/Cam.h"

namespace k3 {

void TAfterRecTimer::ReactionRec(TCam* cam) {
    if (!cam) return;
    cam->StartRec(TRecType::rtAlarm);
    platform::SetTimer(targetId(), cam->Id(), cam->AfterRecValue);
}

void TAfterRecTimer::Kill(TCam* cam) {
    if (cam) platform::KillTimer(targetId(), cam->Id());
}

void TAfterRecTimer::handleMessage(platform::Message& m) {
    if (m.msg != platform::WM_TIMER) return;
    // Only a live camera may be touched: the identity of a dead one names nobody.
    if (TCam* cam = TCam::Find(m.wParam)) {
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

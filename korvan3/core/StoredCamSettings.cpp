// Restoring a camera's stored settings (StoredCamSettings.h).
#include "korvan3/core/StoredCamSettings.h"

#include <algorithm>

#include "korvan3/core/Cam.h"
#include "korvan3/core/CamStruct.h"

namespace k3 {

void RestoreStoredCamSettings(TCam& cam, const TCamStruct& cs,
                              const std::function<ICamCell*(int, int)>& cellLocator) {
    cam.ShowName = cs.showName;
    cam.Selected = false;
    cam.SetFileLim(cs.FileLim);
    cam.AfterRecValue = cs.arTime;
    // A stored time of 0 or a negative time becomes 1.
    cam.bufferingTime = std::max<std::int32_t>(cs.brTime, 1);
    // A camera whose cell no longer exists, or with no locator given, is left not playing.
    if (cs.Displayed && cellLocator)
        if (ICamCell* cell = cellLocator(cs.ScreenIndex, cs.WindowIndex)) cam.Play(cell);
    // Only true is applied; a stored false leaves the camera's current setting untouched.
    if (cs.Proportional) cam.SetProportional(true);
    cam.SetResolution(cs.Resolution);
    cam.SetBuffered(cs.Buffered);
}

} // namespace k3

// A desktop described by a table, for what the offscreen platform does not
// model (work areas smaller than the screen, a notification area) and for
// stations with a chosen number of monitors.
#pragma once

#include "korvan3/liveview/MonitorScreens.h"

#include <vector>

namespace k3::test {

class FixedScreens : public IMonitorScreens {
public:
    FixedScreens(std::vector<TMonitorInfo> list, bool tray = false) : list_(std::move(list)), tray_(tray) {}
    std::vector<TMonitorInfo> monitors() const override { return list_; }
    bool trayAvailable() const override { return tray_; }

    std::vector<TMonitorInfo> list_;
    bool tray_ = false;
};

} // namespace k3::test

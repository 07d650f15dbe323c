// The display monitors of this desktop as the monitor tree, the layout dialog
// and the mini monitor see them: monitor 0 is the primary screen, the others
// follow in Qt's screen order. Work area and notification area come from here
// too, because a headless platform models neither; tests give their own table.
#pragma once

#include <QPointer>
#include <QRect>
#include <QString>

#include <vector>

class QScreen;

namespace k3 {

struct TMonitorInfo {
    QRect geometry;            // the whole monitor, desktop coordinates
    QRect available;           // its work area (without panels and docks)
    QString description;       // the monitor's model name, empty when unknown
    QPointer<QScreen> screen;  // the Qt screen, when there is one
};

class IMonitorScreens {
public:
    virtual ~IMonitorScreens() = default;
    // Monitor 0 first (the primary screen), then the others.
    virtual std::vector<TMonitorInfo> monitors() const = 0;
    // Whether the desktop has a notification area for tray icons.
    virtual bool trayAvailable() const = 0;
};

// The screens of the running Qt application.
class TQtMonitorScreens : public IMonitorScreens {
public:
    std::vector<TMonitorInfo> monitors() const override;
    bool trayAvailable() const override;
};

// The process's Qt screens (one object for the program's life).
IMonitorScreens& systemMonitorScreens();

} // namespace k3

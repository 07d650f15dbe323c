// The desktop's monitors; see MonitorScreens.h.
#include "korvan3/liveview/MonitorScreens.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>

namespace k3 {

// Builds the list with the primary screen first and the remaining Qt screens after it in Qt's
// order, so entry 0 is the primary whenever Qt reports one; with no primary the list is just Qt's
// screens.
std::vector<TMonitorInfo> TQtMonitorScreens::monitors() const
{
    std::vector<TMonitorInfo> list;
    QScreen* primary = QGuiApplication::primaryScreen();
    auto add = [&list](QScreen* s) {
        // The description is the model alone, or "maker model" when both are non-empty (maker "M"
        // and model "X" give "M X"); a maker without a model leaves it empty.
        QString description = s->model().trimmed();
        if (!s->manufacturer().trimmed().isEmpty() && !description.isEmpty())
            description = s->manufacturer().trimmed() + QLatin1Char(' ') + description;
        list.push_back({s->geometry(), s->availableGeometry(), description, s});
    };
    if (primary) add(primary);
    for (QScreen* s : QGuiApplication::screens())
        if (s != primary) add(s);
    return list;
}

bool TQtMonitorScreens::trayAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

IMonitorScreens& systemMonitorScreens()
{
    // A function-local static: built on the first call and kept for the rest of the program.
    static TQtMonitorScreens screens;
    return screens;
}

} // namespace k3

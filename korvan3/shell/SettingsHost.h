// TSettingsHost: what the settings window and its frames reach of the rest of
// the station. The window keeps no settings of its own; every control writes
// into the object that owns the value, and the main window hands the owners
// (and the actions that only it can run) over through this record.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <string>

#include "common/DateTime.h"
#include "korvan3/core/Vocabulary.h"

class QWidget;

namespace k3 {

namespace addons { class TAddonHost; }
class TCamTree;
class TZELKServer;
struct TK3MainSettingsStruct;

struct TSettingsHost {
    TK3MainSettingsStruct* settings = nullptr;   // the main settings record (MS.o)
    std::uint32_t storage = 0;                   // the record storage instance
    TCamTree* camTree = nullptr;

    // Main options that act on the main window.
    std::function<void(TLang)> setLanguage;
    std::function<void(const QString& skin)> setSkin;
    std::function<void(bool)> showCpuUsage;
    std::function<void(bool)> showTime;
    std::function<bool()> exportSettings;
    std::function<bool()> importSettings;
    std::function<void()> synchronizeClocks;
    std::function<void(TDateTime)> setNextSync;
    std::function<bool()> paintLogo;
    std::function<void(bool)> setPaintLogo;
    // The users page (made once per window) and what leaving it does.
    std::function<QWidget*()> makeUsersPage;
    std::function<void()> usersPageLeft;
    // The event viewer for the typed address.
    std::function<void(const std::string& address)> openEventViewer;
    // The relay server's "add a camera" dialog.
    std::function<void(TZELKServer&)> addZelkCamera;
    // The station's add-ons (null before they are loaded and after the end).
    std::function<addons::TAddonHost*()> addonHost;
};

} // namespace k3

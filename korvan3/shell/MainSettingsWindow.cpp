// The main window's part of the settings window: who may open it, the events
// around it, the saving after it, and what its frames reach of the station.
#include "korvan3/shell/MainForm.h"

#include <QLabel>

#include "korvan3/archive/BackupCommand.h"
#include "korvan3/events/K3EventsLog.h"
#include "korvan3/liveview/K3MultiScreen.h"
#include "korvan3/liveview/OneScreen.h"
#include "korvan3/shell/CheckMainState.h"
#include "korvan3/shell/FormSettings.h"
#include "korvan3/shell/ShellTexts.h"
#include "korvan3/shell/ZelkPrompts.h"
#include "platform/MessageBox.h"

namespace k3 {

TSettingsHost TForm1::settingsHost() {
    TSettingsHost h;
    h.settings = &K3S;
    h.storage = storage_;
    h.camTree = camTree_.get();
    // The whole user interface, the settings window included, at once.
    h.setLanguage = [this](TLang lang) { ReloadLang(lang); };
    h.setSkin = [this](const QString& name) { LoadSkin(name); };
    h.showCpuUsage = [this](bool on) {
        K3S.ShowCPUUsage = on;
        ComponentPlace();
    };
    h.showTime = [this](bool on) {
        K3S.ShowTime = on;
        FShowTime = on;
        clock_->setVisible(on);
        ComponentPlace();
    };
    h.exportSettings = [this] { return ExportSettings(); };
    h.importSettings = [this] { return ImportSettings(); };
    h.synchronizeClocks = [this] { SynchronizeClocks(); };
    h.setNextSync = [this](TDateTime t) { ts->setNextSyncTime(t); };
    h.paintLogo = [this] { return ms->PaintLogo; };
    h.setPaintLogo = [this](bool on) {
        ms->PaintLogo = on;
        for (TOneScreen* cell : ms->screens()) cell->update();
    };
    h.makeUsersPage = [this] { return makeUsersPage(); };
    h.usersPageLeft = [this] { saveUsers(); };
    h.openEventViewer = [this](const std::string& address) {
        OpenEventViewer(address, langCode(K3S.Lang), program("Events_Viewer.exe"));
    };
    h.addZelkCamera = [this](TZELKServer& server) { askZelkCamera(settingsForm_, server); };
    h.addonHost = [this] { return addonHost(); };
    return h;
}

void TForm1::ShowSettings() {
    if (!IsAdministrator()) {
        platform::MessageBox(shellText("s_NotAllowed"), "Korvan 3", platform::MB_ICONWARNING);
        return;
    }
    AddSystemEvent(events::evSettingsOpened);
    if (!settingsForm_) settingsForm_ = new TFormSettings(settingsHost(), this);
    settingsForm_->exec();
    AddSystemEvent(events::evSettingsClosed);
    // Whatever was changed reaches the station's files now.
    if (!closed_) SaveAllSettings();
}

} // namespace k3

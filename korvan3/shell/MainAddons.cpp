// The main window's add-ons: loading them at start-up ("Load Addons"), their
// folding panels, their detector names and icons, their language, and their
// end at shutdown.
#include <QPixmap>
#include <QWidget>

#include <exception>

#include "common/K3Logger.h"
#include "korvan3/addons/AddonHost.h"
#include "korvan3/controls/Skin.h"
#include "korvan3/detection/Detection.h"
#include "korvan3/liveview/K3MultiScreen.h"
#include "korvan3/shell/CategoryPanels.h"
#include "korvan3/shell/MainForm.h"
#include "platform/MessageBox.h"

namespace k3 {

namespace {

// A colour as add-ons take it: 0x00BBGGRR.
std::uint32_t addonColor(const QColor& c) {
    return static_cast<std::uint32_t>(c.red()) | (static_cast<std::uint32_t>(c.green()) << 8) |
           (static_cast<std::uint32_t>(c.blue()) << 16);
}

} // namespace

void TForm1::refreshDetectorIcons() {
    ms->DetIcoList.clear();
    for (const QImage& icon : detection_->DetIcoList) ms->DetIcoList.push_back(QPixmap::fromImage(icon));
}

void TForm1::LoadAddons() {
    addonHost_ = std::make_unique<addons::TAddonHost>(camTree_.get());
    std::vector<std::string> errors;
    try {
        errors = addonHost_->Load(options_.addonFolders ? *options_.addonFolders
                                                         : addons::TAddonHost::defaultFolders());
    } catch (const std::exception& e) {
        errors.emplace_back(e.what());
    }
    // A faulty library is skipped; the others are loaded.
    for (const std::string& e : errors) {
        WriteLog("LoadAddons | " + e);
        platform::MessageBox("Error : LoadAddons | " + e, "", platform::MB_ICONERROR);
    }
    // The archive player's kinds go; the others that ask for a panel get one,
    // walking from the last add-on to the first.
    addonHost_->DropPlayerAddons();
    for (std::size_t i = addonHost_->size(); i-- > 0;) {
        addons::TAddonLibrary* addon = addonHost_->at(i);
        const addons::TAddonInfo info = addon->GetInfoAgain();
        if (!info.ShowPanel) continue;
        TCategoryPanel* panel = panels_->addPanel(QString::fromStdString(info.Name));
        // A real native window, which the add-on may draw into with any toolkit.
        auto* window = new QWidget;
        window->setObjectName("addon window");
        window->setAttribute(Qt::WA_NativeWindow);
        panel->setContent(window);
        panel->onExpand = [addon, window](TCategoryPanel*) {
            addon->Show(static_cast<K3WND>(window->winId()));
            addon->SetColor(addonColor(skinColor(scGradientTop)), addonColor(skinColor(scTreeText)));
        };
        AddonPanels.push_back(panel);
    }
    // Their names and icons in the detector lists; cameras built from now on
    // get their detectors.
    detection_->SetAddons(&addonHost_->list());
    refreshDetectorIcons();
    SetAddonsLang(K3S.Lang);
}

void TForm1::SetAddonsLang(TLang lang) {
    if (addonHost_) addonHost_->SetLang(lang);
}

void TForm1::UnloadAddons() {
    if (!addonHost_) return;
    // Queued procedures dropped, every add-on's Destroy; then the windows it
    // may have filled go while its code is still loaded; then the libraries.
    addonHost_->DestroyAll();
    for (TCategoryPanel* panel : AddonPanels) {
        QWidget* window = panel->content();
        panel->setContent(nullptr);
        delete window;
        panels_->removePanel(panel);
    }
    AddonPanels.clear();
    addonHost_->UnloadAll();
    addonHost_.reset();
}

} // namespace k3

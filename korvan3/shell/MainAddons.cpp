// The main window's add-ons: loading them at start-up ("Load Addons"), their
// folding panels, their detector names and icons, their language, and their
// end at shutdown.
#include <QMenu>
#include <QPixmap>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <exception>

#include "common/K3Logger.h"
#include "korvan3/addons/AddonHost.h"
#include "korvan3/controls/Skin.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/detection/Detection.h"
#include "korvan3/detection/Detector.h"
#include "korvan3/liveview/K3MultiScreen.h"
#include "korvan3/liveview/MiniMonitor.h"
#include "korvan3/liveview/MonitorTree.h"
#include "korvan3/shell/CategoryPanels.h"
#include "korvan3/shell/MainForm.h"
#include "korvan3/shell/ShellTexts.h"
#include "platform/MessageBox.h"

namespace k3 {

void TForm1::showDetectorIcons(TK3MultiScreen& screen) {
    screen.detectorIcons = &TDetection::enabledIcons;
    screen.DetIcoList.clear();
    for (const QImage& icon : detection_->DetIcoList) screen.DetIcoList.push_back(QPixmap::fromImage(icon));
}

void TForm1::refreshDetectorIcons() {
    // The add-ons' icons join the lists of every multi-screen.
    if (monitorTree_)
        for (TK3MultiScreen* screen : monitorTree_->allMultiScreens()) showDetectorIcons(*screen);
    else if (ms)
        showDetectorIcons(*ms);
    if (MiniMonitorForm && MiniMonitorForm->MiniMS) showDetectorIcons(*MiniMonitorForm->MiniMS);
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
        // Only the add-on's window is native: native ancestors and siblings
        // would make the whole main window native, and its multi-screen could
        // then not leave for full screen and back.
        window->setAttribute(Qt::WA_DontCreateNativeAncestors);
        window->setAttribute(Qt::WA_NativeWindow);
        panel->setContent(window);
        panel->onExpand = [addon, window](TCategoryPanel*) {
            addon->Show(static_cast<K3WND>(window->winId()));
            addon->SetColor(addons::AddonColor(skinColor(scGradientTop)), addons::AddonColor(skinColor(scTreeText)));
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

void TForm1::addDetectorMenu(QMenu* menu, TCam* cam) {
    // A camera's detectors - the built-in one and one per camera add-on - each
    // switched on for the whole week or off, with the reactions of its alarms.
    // The layers of its plan are set or cleared in every slot at once; the
    // plan checker switches the detector within a second.
    struct Layer {
        int bit;
        const char* key;   // of its text
    };
    static constexpr Layer kLayers[] = {{planbit::kSchedule, "s_det_all_week"},
                                        {planbit::kRecord, "s_det_record"},
                                        {planbit::kMark, "s_det_mark"},
                                        {planbit::kBeep, "s_det_beep"}};
    QMenu* detectors = menu->addMenu(shellQText("s_detectors"));
    detectors->setObjectName("detectorsMenu");
    detectors->setEnabled(IsAdministrator() && !cam->Locked());
    for (std::size_t i = 0; i < cam->DetList.size(); ++i) {
        const auto* det = dynamic_cast<const TDetector*>(cam->DetList[i].get());
        if (!det) continue;
        QMenu* one = detectors->addMenu(QString::fromStdString(det->DetectorName()));
        for (const Layer& layer : kLayers) {
            const bool all = std::all_of(det->Plan.bytes.begin(), det->Plan.bytes.end(),
                                         [&](std::uint8_t b) { return (b >> layer.bit) & 1u; });
            QAction* a = one->addAction(shellQText(layer.key));
            a->setCheckable(true);
            a->setChecked(all);
            connect(a, &QAction::triggered, this, [this, cam, i, bit = layer.bit, all] {
                // Only on what is still in the tree, and still the same detector list.
                if (!camTree_->ContainsCam(cam) || i >= cam->DetList.size() || !IsAdministrator()) return;
                auto* d = dynamic_cast<TDetector*>(cam->DetList[i].get());
                if (!d) return;
                const auto mask = static_cast<std::uint8_t>(1u << bit);
                for (std::uint8_t& b : d->Plan.bytes) {
                    // The plan checker and the alarm threads read the slots meanwhile.
                    std::atomic_ref<std::uint8_t> slot(b);
                    if (all) slot.fetch_and(static_cast<std::uint8_t>(~mask));
                    else slot.fetch_or(mask);
                }
                if (!d->save()) WriteLog("Detector plan not saved: " + d->DetectorName() + " " + cam->Name);
            });
        }
    }
}

} // namespace k3

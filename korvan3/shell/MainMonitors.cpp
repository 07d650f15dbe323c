// The main window's monitors: the monitor tree in the right-hand column with
// its menu, the new-layout dialog, the mini monitor, and the wiring that every
// multi-screen (the main one, the other monitors', the mini monitor's) gets.
#include "korvan3/shell/MainForm.h"

#include "korvan3/shell/K3PopupMenu.h"

#include <QMenu>
#include <QPixmap>

#include "korvan3/core/CamTree.h"
#include "korvan3/core/view/CamTreeView.h"
#include "korvan3/detection/Detection.h"
#include "korvan3/events/K3EventsLog.h"
#include "korvan3/liveview/AddScreenForm.h"
#include "korvan3/liveview/CamTreeDrag.h"
#include "korvan3/liveview/K3MultiScreen.h"
#include "korvan3/liveview/Layout.h"
#include "korvan3/liveview/MiniMonitor.h"
#include "korvan3/liveview/MonitorTree.h"
#include "korvan3/shell/CategoryPanels.h"

namespace k3 {

// The monitors given in Options take precedence, otherwise the desktop's; the monitor tree and the
// mini monitor both ask here, so both see the same set of monitors.
IMonitorScreens& TForm1::monitorScreens() const {
    return options_.screens ? *options_.screens : systemMonitorScreens();
}

void TForm1::createMonitorTree() {
    monitorTree_ = new TMonitorTree(this, monitorScreens());
    monitorTree_->setObjectName("monitorTree");
    // This must be set before Load() below, because the multi-screens that Load opens for enabled
    // monitors are created through this hook and get their wiring then.
    monitorTree_->onMultiScreenCreated = [this](TK3MultiScreen& screen) { wireMultiScreen(screen); };
    MonitorTreePanel->setContent(monitorTree_);

    // The tree's commands; what they act on is looked up when one is chosen.
    monitorTreeMenu_ = new QMenu(this);
    monitorTreeMenu_->setObjectName("monitorTreeMenu");
    monitorTreeMenu_->addAction("Add Layout", this, [this] { AddLayout(); });
    monitorTreeMenu_->addAction("As main screen", this, [this] {
        if (monitorTree_) monitorTree_->AddMainScreenLayout();
    });
    QAction* rename = monitorTreeMenu_->addAction("Rename", this, [this] {
        if (monitorTree_) monitorTree_->RenameSelected();
    });
    QAction* remove = monitorTreeMenu_->addAction("Delete layout", this, [this] {
        if (monitorTree_) monitorTree_->DelSelected();
    });
    QAction* enable = monitorTreeMenu_->addAction("ENABLE", this, [this] {
        if (monitorTree_) monitorTree_->ToggleSelectedMonitor();
    });
    enable->setCheckable(true);
    // The states are worked out again each time the menu opens, because the selection may have
    // changed. ENABLE is offered only for an available monitor other than monitor 0, so the main
    // monitor cannot be switched off.
    connect(monitorTreeMenu_, &QMenu::aboutToShow, this, [this, rename, remove, enable] {
        const bool layout = monitorTree_ && monitorTree_->selectedLayout();
        const TMonitorNode* node = monitorTree_ ? monitorTree_->selectedMonitor() : nullptr;
        rename->setEnabled(layout);
        remove->setEnabled(layout);
        enable->setEnabled(node && node->MonitorIndex != 0 && node->Avaliable);
        enable->setChecked(node && node->Enabled());
    });
    monitorTree_->PopupMenu = monitorTreeMenu_;

    // Enabled monitors open their windows as the tree is read.
    monitorTree_->Load();
    // ms, the multi-screen of monitor 0, exists only once the tree has been read, so code that
    // uses ms has to run after createMonitorTree.
    ms = monitorTree_->Monitor.front()->ms;
}

void TForm1::wireMultiScreen(TK3MultiScreen& screen) {
    if (camTree_) connectCamTree(screen, *camTree_);
    if (detection_) showDetectorIcons(screen);
    // Only screens other than the main one get the cell menu through screenMenu.
    if (&screen != ms) screen.screenMenu = [this](TOneScreen* cell, const QPoint& pos) { CellMenu->Popup(pos, cell); };
}

std::vector<TK3MultiScreen*> TForm1::MonitorScreens() const {
    if (monitorTree_) return monitorTree_->shownMultiScreens();
    // Before the tree exists, this falls back to the main screen alone, or to an empty list when
    // there is no main screen either.
    return ms ? std::vector<TK3MultiScreen*>{ms} : std::vector<TK3MultiScreen*>{};
}

void TForm1::AddLayout() {
    // The call does nothing while a dialog is already open, so at most one layout dialog runs at a
    // time.
    if (!monitorTree_ || !camTree_ || layoutDialog_) return;
    // While LayoutMode is set, ApplyScreenType sends the grid menu's choice to the dialog's
    // preview instead of the main screen.
    LayoutMode = true;
    {
        // The dialog lives on the stack, and exec blocks until the operator closes it.
        TAddScreenForm dialog(this, *monitorTree_, *camTree_, *ms, gridMenu_);
        layoutDialog_ = &dialog;
        dialog.ReloadLang();
        dialog.LoadSkin();
        dialog.exec();
    }
    layoutDialog_ = nullptr;
    LayoutMode = false;
}

void TForm1::createMiniMonitor() {
    MiniMonitorForm = new TForm3(this, monitorScreens());
    // The camera tree and the live screens are looked up at each call, so the mini monitor always
    // gets the current ones.
    MiniMonitorForm->cameraTree = [this]() -> QWidget* { return camTreeView_; };
    MiniMonitorForm->liveScreens = [this] { return MonitorScreens(); };
    MiniMonitorForm->reportEvent = [this](int type) { reportMiniMonitorEvent(type); };
}

void TForm1::ShowMiniMonitor() {
    // A second request while the mini monitor is in use is ignored, so the window is not hidden
    // again.
    if (!MiniMonitorForm || !ms || MiniMonitorForm->inUse()) return;
    hide();
    MiniMonitorForm->ShowFrom(*ms);
}

void TForm1::reportMiniMonitorEvent(int type) {
    // System events 7 (mini monitor shown) and 8 (closed), when enabled.
    AddSystemEvent(type == TForm3::kEventShown ? events::evMiniMonitorShown : events::evMiniMonitorClosed);
}

} // namespace k3

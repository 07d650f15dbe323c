// The main window's four context menus (camera, source, camera tree, cell),
// what they ask of the window (rights, pictures, the rename box, adding
// boards and devices), and the items the camera and source menus add for
// their object: a camera's detectors, the simulated boards' "Test" submenu,
// a ZELK server's commands, serving boards to other stations and a remote
// channel's stream.
#include "korvan3/shell/MainForm.h"

#include <QInputDialog>
#include <QMenu>
#include <QTimer>

#include "BoardSim.h"
#include "common/K3Logger.h"
#include "korvan3/archive/MarkDialog.h"
#include "korvan3/core/Cam.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/core/view/CamTreeView.h"
#include "korvan3/detection/Detection.h"
#include "korvan3/events/K3EventsLog.h"
#include "korvan3/liveview/K3MultiScreen.h"
#include "korvan3/liveview/OneScreen.h"
#include "korvan3/shell/K3PopupMenu.h"
#include "korvan3/shell/K3User.h"
#include "korvan3/shell/MenuImageList.h"
#include "korvan3/shell/ShellTexts.h"
#include "korvan3/sources/boardcommon/BoardCam.h"
#include "korvan3/sources/zplay/ZPlayCamServer.h"
#include "platform/MessageBox.h"

namespace k3 {

using namespace k3::platform;

void TForm1::createContextMenus() {
    TK3PopupMenuHost host;
    host.tree = camTree_.get();
    host.mainScreen = [this] { return ms; };
    host.hasRight = [this](int kind) { return HasRight(kind); };
    host.addBoard = [this] { RunAddBoard(); };
    host.addDevice = [this] { RunAddIPCam(); };
    host.diskLetters = [this] { return detection_ ? detection_->DiskLetters() : std::string(); };
    host.picture = [this](int index) { return menuImages_->icon(index); };
    host.inputBox = [this](const QString& title, const QString& prompt) -> std::optional<QString> {
        bool ok = false;
        const QString answer = QInputDialog::getText(this, title, prompt, QLineEdit::Normal, QString(), &ok);
        return ok ? std::optional<QString>(answer) : std::nullopt;
    };
    host.addMark = [this](TCam& cam) { markCameraFromMenu(cam, detection_ ? detection_->DiskLetters() : "", this); };

    CellMenu = new TK3PopupMenu(TMenuType::mtMScreen, host, this);
    CellMenu->setObjectName("cellMenu");
    host.extras = [this](TK3PopupMenu& menu, TCam* cam, TCamServer* server) {
        if (cam) addDetectorMenu(&menu, cam);
        simulatedBoardItems(menu, cam);
        const bool mayAdd = HasRight(urAddCam);
        addZelkItems(&menu, server, cam, mayAdd);
        addNetBoardItems(&menu, server, cam, mayAdd);
    };
    CamMenu = new TK3PopupMenu(TMenuType::mtMCam, host, this);
    CamMenu->setObjectName("camMenu");
    ServerMenu = new TK3PopupMenu(TMenuType::mtMServer, host, this);
    ServerMenu->setObjectName("serverMenu");
    host.extras = nullptr;
    TreeMenu = new TK3PopupMenu(TMenuType::mtMTree, host, this);
    TreeMenu->setObjectName("treeMenu");

    ms->screenMenu = [this](TOneScreen* cell, const QPoint& pos) { CellMenu->Popup(pos, cell); };
    camTreeView_->onPopup = [this](TSelectedItemType kind, QPoint globalPos) { camTreePopup(kind, globalPos); };
}

void TForm1::camTreePopup(TSelectedItemType kind, QPoint globalPos) {
    if (kind == TSelectedItemType::stCam && camTree_->selectedCam())
        CamMenu->Popup(globalPos, camTree_->selectedCam());
    else if (kind == TSelectedItemType::stServer && camTree_->selectedServer())
        ServerMenu->Popup(globalPos, camTree_->selectedServer());
    else
        TreeMenu->Popup(globalPos, {});
}

void TForm1::simulatedBoardItems(TK3PopupMenu& menu, TCam* cam) {
    // The simulated capture boards let an operator try what real boards do:
    // lose the signal, see motion. The items sit apart from the menu's own.
    auto* board = dynamic_cast<TBoardCam*>(cam);
    if (!board) return;
    menu.addSeparator();
    QMenu* test = menu.addMenu(QStringLiteral("Test"));
    test->setObjectName("testMenu");
    auto& sim = board->CType == TCamType::ctVecBordCam ? boards::vecBoardSim() : boards::hikBoardSim();
    const int ch = board->Index;
    test->addAction(sim.signal(ch) ? "Simulate: lose the signal" : "Simulate: signal back",
                    [&sim, ch] { sim.setSignal(ch, !sim.signal(ch)); });
    test->addAction("Simulate: motion for 10 s", [&sim, ch] {
        sim.setMotion(ch, true);
        QTimer::singleShot(10000, [&sim, ch] { sim.setMotion(ch, false); });
    });
}

} // namespace k3

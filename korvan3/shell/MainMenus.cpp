// The main window's menus: the layout menu of the screen-grid button, the
// menus of the main multi-screen's cells, the camera tree's menu and the
// station settings commands of the settings button.
//
// Every command looks its object up again when it runs (a cell through a
// guarded pointer, a camera or source in the camera tree), because the menu
// is not modal: what it was opened for may be gone by the time an item is
// chosen.
#include "korvan3/shell/MainForm.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

#include <map>

#include "BoardSim.h"
#include "common/K3Logger.h"
#include "korvan3/archive/ArchiveCam.h"
#include "korvan3/archive/MarkDialog.h"
#include "korvan3/core/Cam.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/detection/Detection.h"
#include "korvan3/devices/AddBoardForm.h"
#include "korvan3/devices/AddDevices.h"
#include "korvan3/devices/AddIPCamForm.h"
#include "korvan3/events/K3EventsLog.h"
#include "korvan3/liveview/AddScreenForm.h"
#include "korvan3/liveview/K3MultiScreen.h"
#include "korvan3/liveview/MultiScreenPreview.h"
#include "korvan3/liveview/OneScreen.h"
#include "korvan3/liveview/ScreenTypeMenu.h"
#include "korvan3/shell/K3User.h"
#include "korvan3/shell/ShellTexts.h"
#include "korvan3/sources/boardcommon/BoardCam.h"
#include "korvan3/sources/boardcommon/BoardServer.h"
#include "korvan3/sources/hik/HikServer.h"
#include "korvan3/sources/vec/VecServer.h"
#include "korvan3/sources/zplay/ZPlayCamServer.h"
#include "platform/MessageBox.h"

namespace k3 {

using namespace k3::platform;

namespace {

// A menu whose submenu items also run a command of their own when clicked
// (the fast-view item: its entries choose how far back, the item itself
// plays ten minutes back).
class TClickableSubmenuMenu : public QMenu {
public:
    using QMenu::QMenu;
    void setClickCommand(QAction* submenuAction, std::function<void()> fn) { commands_[submenuAction] = std::move(fn); }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        QAction* a = actionAt(e->position().toPoint());
        if (auto it = commands_.find(a); a && it != commands_.end()) {
            auto fn = it->second;
            close();
            fn();
            return;
        }
        QMenu::mouseReleaseEvent(e);
    }

private:
    std::map<QAction*, std::function<void()>> commands_;
};

// A menu rebuilt for each opening: the old one goes once closed.
template <typename Menu = QMenu>
Menu* freshMenu(QMenu*& slot, QWidget* parent) {
    if (slot) slot->deleteLater();
    auto* menu = new Menu(parent);
    slot = menu;
    return menu;
}

} // namespace

void TForm1::createMenus() {
    gridMenu_ = makeScreenTypeMenu(this, [this](int value) { ApplyScreenType(value); });
    gridMenu_->setObjectName("gridMenu");
    // Empty cells of the main screen: the one command that needs no camera.
    screenPopup_ = new QMenu(this);
    screenPopup_->setObjectName("screenPopup");
    QAction* full = screenPopup_->addAction(QString::fromStdString(shellText("s_FullScreen")));
    connect(full, &QAction::triggered, this, [this] { ms->SetFullScreen(!ms->FullScreen()); });
    connect(screenPopup_, &QMenu::aboutToShow, this, [this, full] {
        full->setText(QString::fromStdString(shellText(ms->FullScreen() ? "s_ExitFullScreen" : "s_FullScreen")));
    });
    ms->PopupMenu = screenPopup_;
    ms->screenMenu = [this](TOneScreen* cell, const QPoint& pos) { cellPopup(cell, pos); };
}

void TForm1::ApplyScreenType(int value) {
    if (LayoutMode) {
        // The layout dialog takes the choice for its preview.
        if (layoutDialog_) layoutDialog_->preview()->SetCount(value);
        return;
    }
    ms->SetCount(value);
    for (TOneScreen* cell : ms->screens())
        if (cell->Used() && cell->PlayedCam()) cell->PlayedCam()->NewPosition();
    ms->Save();
}

void TForm1::cellPopup(TOneScreen* target, QPoint globalPos) {
    TCam* shown = target ? target->PlayedCam() : nullptr;
    if (!shown) return;
    auto* menu = freshMenu(cellMenu_, this);
    menu->setObjectName("cellMenu");
    QPointer<TOneScreen> cell(target);
    // The camera the cell shows when the item is chosen, if it still shows one.
    auto camera = [this, cell]() -> TCam* {
        if (!cell) return nullptr;
        TCam* cam = cell->PlayedCam();
        return cam && camTree_->ContainsCam(cam) ? cam : nullptr;
    };
    auto item = [&](const QString& text, std::function<void(TCam&)> fn) {
        return menu->addAction(text, this, [camera, fn] {
            try {
                if (TCam* cam = camera()) fn(*cam);
            } catch (...) {
                MessageBox("POpup click", "", MB_ICONERROR);
            }
        });
    };
    item("Stop", [](TCam& cam) { cam.Stop(); });
    item(shown->Rec ? "Stop recording" : "Start recording", [](TCam& cam) {
        if (cam.Rec) cam.StopRec(TRecType::rtManual);
        else cam.StartRec(TRecType::rtManual);
    });
    item("Snapshot", [](TCam& cam) { cam.screenShot(); });
    const bool archive = shown->CType == TCamType::ctArchive;
    item(archive ? "Live" : "Archive", [this, cell](TCam& cam) {
        if (!cam.Server) return;
        if (TCam* now = toggleArchiveView(*cam.Server, cam, cell.data())) {
            camTree_->SelectCam(now);
            camTree_->DrawAsync();
        }
    });
    item(shown->Proportional() ? "Full cell picture" : "Proportional picture",
         [](TCam& cam) { cam.SetProportional(!cam.Proportional()); });
    item("Add mark...", [this](TCam& cam) { markCameraFromMenu(cam, detection_->DiskLetters(), this); });
    // Full screen is the main screen's (the other monitors' windows cover their screens already).
    if (target->multiScreen() == ms) {
        menu->addSeparator();
        menu->addAction(QString::fromStdString(shellText(ms->FullScreen() ? "s_ExitFullScreen" : "s_FullScreen")),
                        this, [this] { ms->SetFullScreen(!ms->FullScreen()); });
    }
    menu->popup(globalPos);
}

void TForm1::camTreePopup(TSelectedItemType kind, QPoint globalPos) {
    // The camera tree's commands until the full context menus arrive.
    auto* menu = freshMenu<TClickableSubmenuMenu>(camTreeMenu_, this);
    menu->setObjectName("camTreeMenu");
    TCam* cam = camTree_->selectedCam();
    TCamServer* server = camTree_->selectedServer();
    // Run only on what is still in the tree.
    auto onCam = [this, cam](std::function<void(TCam&)> fn) {
        return [this, cam, fn] { if (camTree_->ContainsCam(cam)) fn(*cam); };
    };
    auto onServer = [this, server](std::function<void(TCamServer&)> fn) {
        return [this, server, fn] { if (camTree_->ContainsServer(server)) fn(*server); };
    };
    // Adding and deleting need the right to add cameras; a camera the user
    // may not see offers nothing that shows, records or looks back at it.
    const bool mayAdd = HasRight(urAddCam);
    const bool locked = cam && cam->Locked();
    if (kind == TSelectedItemType::stCam && cam) {
        menu->addAction(cam->Displayed ? "Hide" : "Show", this, onCam([](TCam& c) {
            if (c.Displayed) c.Stop();
            else if (!c.Locked()) c.Play();   // the first free cell of the main screen
        }))->setEnabled(!locked);
        menu->addAction(cam->Rec ? "Stop recording" : "Start recording", this, onCam([](TCam& c) {
            if (c.Rec) c.StopRec(TRecType::rtManual);
            else c.StartRec(TRecType::rtManual);
        }))->setEnabled(!locked);
        menu->addAction("Snapshot", this, onCam([](TCam& c) { c.screenShot(); }))->setEnabled(!locked);
        if (cam->CType != TCamType::ctArchive && cam->Server) {
            auto fastView = [this](TCam& c, int minutes) {
                if (!c.Server) return;
                if (TArchiveCam* arch = addArchiveCam(*c.Server, c, minutes)) {
                    camTree_->SelectCam(arch);
                    camTree_->DrawAsync();
                }
            };
            QMenu* fast = menu->addMenu("Fast view");
            fast->setEnabled(!cam->ArchiveCam && !cam->Locked());
            for (int minutes : {5, 10, 15})
                fast->addAction(QString("%1 min back").arg(minutes), this,
                                onCam([fastView, minutes](TCam& c) { fastView(c, minutes); }));
            menu->setClickCommand(fast->menuAction(), onCam([fastView](TCam& c) { fastView(c, 10); }));
            menu->addAction("Add mark...", this,
                            onCam([this](TCam& c) { markCameraFromMenu(c, detection_->DiskLetters(), this); }))
                ->setEnabled(!locked);
        }
        if (auto* board = dynamic_cast<TBoardCam*>(cam)) {
            // The simulated boards: what an operator would see from real ones.
            auto& sim = board->CType == TCamType::ctVecBordCam ? boards::vecBoardSim() : boards::hikBoardSim();
            const int ch = board->Index;
            QMenu* test = menu->addMenu("Test");
            test->addAction(sim.signal(ch) ? "Simulate: lose the signal" : "Simulate: signal back",
                            [&sim, ch] { sim.setSignal(ch, !sim.signal(ch)); });
            test->addAction("Simulate: motion for 10 s", [&sim, ch] {
                sim.setMotion(ch, true);
                QTimer::singleShot(10000, [&sim, ch] { sim.setMotion(ch, false); });
            });
        }
        menu->addSeparator();
        menu->addAction("Delete camera", this, onCam([this](TCam& c) {
            if (HasRight(urAddCam)) camTree_->DelCam(&c);
        }))->setEnabled(mayAdd);
    } else if (kind == TSelectedItemType::stServer && server) {
        menu->addAction("Show all cameras", this, onServer([](TCamServer& s) {
            for (const auto& c : s.CamList)
                if (!c->Displayed && !c->Locked()) c->Play();
        }));
        menu->addAction("Delete source", this, onServer([this](TCamServer& s) {
            if (HasRight(urAddCam)) camTree_->DelServer(&s);
        }))->setEnabled(mayAdd);
    }
    if (!menu->isEmpty()) menu->addSeparator();
    QAction* addBoard = menu->addAction(QString::fromStdString(shellText("s_AddBoardMenu")), this, [this] {
        if (HasRight(urAddCam)) RunAddBoard();
    });
    QAction* addDevice = menu->addAction(QString::fromStdString(shellText("s_AddDeviceMenu")), this, [this] {
        if (HasRight(urAddCam)) RunAddIPCam();
    });
    for (QAction* a : {addBoard, addDevice}) a->setEnabled(mayAdd);
    addZelkItems(menu, server, cam, mayAdd);
    addNetBoardItems(menu, server, cam, mayAdd);
    menu->popup(globalPos);
}

void TForm1::RunAddIPCam() {
    if (!addIpCamForm_) addIpCamForm_ = new TFormAddIpCam(this);
    AddIPCam(*camTree_, *addIpCamForm_);
}

void TForm1::RunAddBoard() {
    if (!addBoardForm_)
        addBoardForm_ = new TFormAddBoard([] { return BoardsPresent(hikBoardKind()); },
                                          [] { return BoardsPresent(vecBoardKind()); }, this);
    AddBoard(*camTree_, *addBoardForm_);
}

void TForm1::settingsMenuPopup(QPoint globalPos) {
    if (!settingsMenu_) {
        settingsMenu_ = new QMenu(this);
        settingsMenu_->setObjectName("settingsMenu");
        settingsMenu_->addAction(QString::fromStdString(shellText("s_Export_settings")) + "...", this,
                                 [this] { ExportSettings(); });
        settingsMenu_->addAction(QString::fromStdString(shellText("s_Import_settings")) + "...", this,
                                 [this] { ImportSettings(); });
        settingsMenu_->addSeparator();
        settingsMenu_->addAction(QString::fromStdString(shellText("s_SyncClocks")), this,
                                 [this] { SynchronizeClocks(); });
        settingsMenu_->addSeparator();
        settingsMenu_->addAction(QString::fromStdString(shellText("s_UsersPage")), this,
                                 [this] { ShowUsersPage(); });
        // Whatever was changed is saved as the menu closes, as after the
        // settings window.
        connect(settingsMenu_, &QMenu::aboutToHide, this, [this] {
            QTimer::singleShot(0, this, [this] { if (!closed_) SaveAllSettings(); });
        });
    }
    settingsMenu_->popup(globalPos);
}

} // namespace k3

// Pictures of the main window as an operator drives it, for people to look at
// (run under Xvfb by scripts/screenshot-operator), in Ukrainian: six live
// cameras of the RTSP test server are added, the screen-grid button chooses
// "4x4", each camera is shown from the camera tree's menu ("show": the first
// free cell), and the screen is grabbed; then a cell's menu and a camera's
// menu are opened and grabbed; then the add-device dialog (three device
// kinds) and the board dialog; then English is chosen from the settings
// button's menu and the camera's menu and a board source's menu are grabbed;
// then the motion add-on is switched on for a camera and its panel opened.
//
//   k3screens OUTDIR      writes OUTDIR/grid16-play.png, cell-menu.png,
//                         camera-menu.png, add-device-ip.png,
//                         add-device-dvr.png, add-device-custom.png,
//                         add-board.png, camera-menu-eng.png,
//                         board-source-menu-eng.png, detectors-menu.png and
//                         addon-motion.png
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QMenu>
#include <QTest>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "korvan3/controls/GraphicButton.h"
#include "korvan3/core/Cam.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/core/view/CamTreeView.h"
#include "korvan3/detection/DetPlanChecker.h"
#include "korvan3/detection/Detection.h"
#include "korvan3/devices/AddIPCamForm.h"
#include "korvan3/liveview/K3MultiScreen.h"
#include "korvan3/liveview/OneScreen.h"
#include "korvan3/shell/CategoryPanels.h"
#include "korvan3/shell/K3PopupMenu.h"
#include "korvan3/shell/MainForm.h"
#include "platform/ProgramFolder.h"
#include "platform/qt/QtPlatform.h"
#include "ToolDriving.h"

using namespace k3;
namespace fs = std::filesystem;
using k3::tools::clickItem;
using k3::tools::findItem;
using k3::tools::openMenu;
using k3::tools::settle;

int main(int argc, char** argv) {
    const auto out = tools::startTool(argc, argv, "k3screens");
    if (!out) return 2;
    // One simulated capture board of two channels for the board source's menu.
    fs::create_directories(platform::programFolder() / "Settings");
    std::ofstream(platform::programFolder() / "Settings" / "CaptureBoards.ini") << "[DS40xx]\nBoards=1\nChannels=2\n";
    tools::TestCameras cameras({"Gate", "Yard", "Hall", "Dock", "Lobby", "Roof"});
    if (!cameras.start()) return 1;

    QApplication app(argc, argv);
    platform::installQtPlatform(true);
    TForm1 form({.showSplash = false, .startThreads = false, .lang = TLang::lUKR});
    form.show();
    form.panelGroup()->expand(form.CamTreePanel);
    settle(300);

    cameras.addTo(*form.camTree());
    for (auto& s : form.camTree()->ServerList()) s->Expanded = true;
    form.camTree()->Draw();

    // The screen-grid button: "4x4".
    QTest::mouseClick(form.ControlButtonsBottom[2], Qt::LeftButton);
    if (!clickItem(openMenu(), "4x4")) return 1;
    // Each camera from the tree's menu: rows are source, camera, source, camera ...
    for (int i = 0; i < 6; ++i) {
        const QPoint row(80, (2 * i + 1) * TCamTreeView::kRowHeight + 10);
        QTest::mouseClick(form.camTreeView(), Qt::RightButton, {}, row);
        QMenu* menu = openMenu();
        if (menu != form.CamMenu || !clickItem(menu, form.CamMenu->item(5))) return 1;
    }
    settle(4000);   // pictures arrive
    if (!tools::grabPrimary(*out / "grid16-play.png")) return 1;

    TOneScreen* cell = form.ms->screen(1);
    QTest::mousePress(cell, Qt::RightButton, {}, cell->rect().center());
    QTest::mouseRelease(cell, Qt::RightButton, {}, cell->rect().center());
    QMenu* menu = openMenu();
    settle(300);
    bool ok = menu && tools::grabPrimary(*out / "cell-menu.png");
    if (menu) menu->close();
    settle(200);
    // A camera's menu on its row of the tree (the second camera, shown and recording).
    form.camTree()->ServerList()[1]->CamList.front()->StartRec(TRecType::rtManual);
    QTest::mouseClick(form.camTreeView(), Qt::RightButton, {}, QPoint(80, 3 * TCamTreeView::kRowHeight + 10));
    menu = openMenu();
    settle(300);
    ok = ok && menu && tools::grabPrimary(*out / "camera-menu.png");
    if (menu) menu->close();
    form.camTree()->ServerList()[1]->CamList.front()->StopRec(TRecType::rtManual);
    settle(200);

    // The adding dialogs, opened from the camera tree's menu on its empty
    // area: the add-device dialog with two device kinds, the board dialog
    // after its search.
    auto grabDialog = [&](int item, const std::function<void(QDialog&)>& prepare, const fs::path& file) {
        bool grabbed = false;
        QTimer::singleShot(300, [&] {
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!d) return;
            prepare(*d);
            settle(300);
            grabbed = tools::grabPrimary(file);
            d->reject();
        });
        form.camTree()->ClearSelection();
        QTest::mouseClick(form.camTreeView(), Qt::RightButton, {}, QPoint(80, form.camTreeView()->height() - 10));
        QMenu* tree = openMenu();
        return tree == form.TreeMenu && clickItem(tree, form.TreeMenu->item(item)) && grabbed;
    };
    // Kinds by their numbers: their names are the station's language's.
    auto kind = [](int number) {
        return [number](QDialog& d) {
            auto* box = d.findChild<QComboBox*>("cb_Device");
            box->setCurrentIndex(box->findData(number));
            d.findChild<QLineEdit*>("edt_URL")->setText("127.0.0.1");
        };
    };
    ok = grabDialog(1, kind(TFormAddIpCam::kIpDevice), *out / "add-device-ip.png") && ok;
    ok = grabDialog(1, kind(TFormAddIpCam::kDvr), *out / "add-device-dvr.png") && ok;
    ok = grabDialog(1, kind(TFormAddIpCam::kCustomRtsp), *out / "add-device-custom.png") && ok;
    ok = grabDialog(0, [](QDialog& d) { QTest::mouseClick(d.findChild<QPushButton*>("btn1"), Qt::LeftButton); },
                    *out / "add-board.png") && ok;

    // English as an operator chooses it: the settings button's menu (right
    // button), "Language", the second language; the camera's menu and the
    // board source's menu (with its item for serving the boards to other
    // stations) speak it.
    emit form.ControlButtons[4]->customContextMenuRequested(QPoint(2, 2));
    QMenu* settings = openMenu();
    auto* languages = settings ? settings->findChild<QMenu*>("languageMenu") : nullptr;
    ok = ok && languages && clickItem(settings, languages->menuAction());
    settle(300);
    ok = ok && languages && clickItem(languages, languages->actions().value(1));
    settle(300);
    ok = ok && form.K3S.Lang == TLang::LENG;
    QTest::mouseClick(form.camTreeView(), Qt::RightButton, {}, QPoint(80, 3 * TCamTreeView::kRowHeight + 10));
    menu = openMenu();
    settle(300);
    ok = ok && menu == form.CamMenu && tools::grabPrimary(*out / "camera-menu-eng.png");
    if (menu) menu->close();
    settle(200);
    if (form.camTree()->addBord("DS40xx", "Boards", TBoardType::btDS40xx)) {
        TCamServer* boards = form.camTree()->ServerList().back().get();
        form.camTree()->SelectServer(boards);
        form.camTree()->Draw();
        settle(200);
        const int row = static_cast<int>(form.camTree()->ServerList().size() - 1) * 2;   // after six sources of one camera
        QTest::mouseClick(form.camTreeView(), Qt::RightButton, {}, QPoint(80, row * TCamTreeView::kRowHeight + 10));
        menu = openMenu();
        settle(300);
        ok = ok && menu == form.ServerMenu && tools::grabPrimary(*out / "board-source-menu-eng.png");
        if (menu) menu->close();
    } else {
        std::fprintf(stderr, "no board source: the simulated boards did not start\n");
        ok = false;
    }

    // The motion add-on (shipped with the program), in English now: its
    // detector switched on for the first camera from the tree's menu
    // "Detectors", then its panel opened with the top row of the zone mask
    // switched off.
    QTest::mouseClick(form.camTreeView(), Qt::RightButton, {}, QPoint(80, TCamTreeView::kRowHeight + 10));
    menu = openMenu();
    QAction* onAllWeek = nullptr;
    if (QAction* det = findItem(menu, "Detectors"); det && det->menu()) {
        QMenu* detectors = det->menu();
        detectors->popup(menu->mapToGlobal(menu->actionGeometry(det).topRight()));
        settle(200);
        if (QAction* motion = findItem(detectors, "Motion"); motion && motion->menu()) {
            motion->menu()->popup(detectors->mapToGlobal(detectors->actionGeometry(motion).topRight()));
            settle(300);
            onAllWeek = findItem(motion->menu(), "On all week");
        }
    }
    ok = ok && onAllWeek && tools::grabPrimary(*out / "detectors-menu.png");
    if (onAllWeek) onAllWeek->trigger();
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    // The plan checker's round (this tool starts none of the station's threads).
    form.detection()->DetCheck().Round();
    if (!form.AddonPanels.empty()) {
        QTest::mouseClick(form.AddonPanels.front(), Qt::LeftButton, {}, QPoint(30, 10));
        settle(1500);
        for (QWidget* w : form.AddonPanels.front()->findChildren<QWidget*>())
            if (std::string(w->metaObject()->className()) == "k3::motion::TMaskEditor")
                for (int col = 0; col < 16; ++col) {
                    const QRect r = w->rect();
                    QTest::mouseClick(w, Qt::LeftButton, {},
                                      QPoint(r.left() + (2 * col + 1) * r.width() / 32, r.top() + r.height() / 24));
                }
    }
    settle(4000);   // the detector switched on, alarms of the moving picture
    ok = ok && !form.AddonPanels.empty() && tools::grabPrimary(*out / "addon-motion.png");

    form.FormClose(true);
    for (const char* f :
         {"grid16-play.png", "cell-menu.png", "camera-menu.png", "add-device-ip.png", "add-device-dvr.png",
          "add-device-custom.png", "add-board.png", "camera-menu-eng.png", "board-source-menu-eng.png",
          "detectors-menu.png", "addon-motion.png"})
        std::printf("%s\n", (*out / f).c_str());
    return ok ? 0 : 1;
}

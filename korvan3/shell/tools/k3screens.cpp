// Pictures of the main window as an operator drives it, for people to look at
// (run under Xvfb by scripts/screenshot-operator): six live cameras of the
// RTSP test server are added, the screen-grid button chooses "4x4", each
// camera is shown from the camera tree's menu ("Show": the first free cell),
// and the screen is grabbed; then a cell's menu is opened and grabbed.
//
//   k3screens OUTDIR      writes OUTDIR/grid16-play.png and OUTDIR/cell-menu.png
#include <QApplication>
#include <QMenu>
#include <QTest>

#include <cstdio>

#include "korvan3/controls/GraphicButton.h"
#include "korvan3/core/Cam.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/core/view/CamTreeView.h"
#include "korvan3/liveview/K3MultiScreen.h"
#include "korvan3/liveview/OneScreen.h"
#include "korvan3/shell/CategoryPanels.h"
#include "korvan3/shell/MainForm.h"
#include "platform/qt/QtPlatform.h"
#include "ToolDriving.h"

using namespace k3;
using k3::tools::clickItem;
using k3::tools::openMenu;
using k3::tools::settle;

int main(int argc, char** argv) {
    const auto out = tools::startTool(argc, argv, "k3screens");
    if (!out) return 2;
    tools::TestCameras cameras({"Gate", "Yard", "Hall", "Dock", "Lobby", "Roof"});
    if (!cameras.start()) return 1;

    QApplication app(argc, argv);
    platform::installQtPlatform(true);
    TForm1 form({.showSplash = false, .startThreads = false});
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
        if (!clickItem(openMenu(), "Show")) return 1;
    }
    settle(4000);   // pictures arrive
    if (!tools::grabPrimary(*out / "grid16-play.png")) return 1;

    TOneScreen* cell = form.ms->screen(1);
    QTest::mousePress(cell, Qt::RightButton, {}, cell->rect().center());
    QTest::mouseRelease(cell, Qt::RightButton, {}, cell->rect().center());
    QMenu* menu = openMenu();
    settle(300);
    const bool ok = menu && tools::grabPrimary(*out / "cell-menu.png");
    if (menu) menu->close();
    form.FormClose(true);
    std::printf("%s\n%s\n", (*out / "grid16-play.png").c_str(), (*out / "cell-menu.png").c_str());
    return ok ? 0 : 1;
}

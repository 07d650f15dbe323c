// Pictures of the main window as an operator drives it, for people to look at
// (run under Xvfb by scripts/screenshot-operator), in Ukrainian: six live
// cameras of the RTSP test server are added, the screen-grid button chooses
// "4x4", each camera is shown from the camera tree's menu ("show": the first
// free cell), and the screen is grabbed; then a cell's menu and a camera's
// menu are opened and grabbed.
//
//   k3screens OUTDIR      writes OUTDIR/grid16-play.png, OUTDIR/cell-menu.png
//                         and OUTDIR/camera-menu.png
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QScreen>
#include <QTest>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "korvan3/controls/GraphicButton.h"
#include "korvan3/core/Cam.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/core/view/CamTreeView.h"
#include "korvan3/liveview/K3MultiScreen.h"
#include "korvan3/liveview/OneScreen.h"
#include "korvan3/shell/CategoryPanels.h"
#include "korvan3/shell/K3PopupMenu.h"
#include "korvan3/shell/MainForm.h"
#include "korvan3/sources/zplay/ZPlayCamServer.h"
#include "platform/ProgramFolder.h"
#include "platform/qt/QtPlatform.h"
#include "rtspserver/RtspTestServer.h"
#include "testsupport/TempDir.h"

using namespace k3;
namespace fs = std::filesystem;

namespace {

void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

QMenu* openMenu() {
    for (int i = 0; i < 100; ++i) {
        settle(20);
        if (auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget())) return m;
    }
    return nullptr;
}

bool clickItem(QMenu* menu, const QString& text) {
    if (!menu) return false;
    for (QAction* a : menu->actions())
        if (a->text() == text) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
            settle(100);
            return true;
        }
    return false;
}

bool clickItem(QMenu* menu, QAction* a) {
    if (!menu || !a) return false;
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
    settle(100);
    return true;
}

bool grabScreen(const fs::path& file) {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen && screen->grabWindow(0).save(QString::fromStdString(file.string()));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: k3screens OUTDIR\n");
        return 2;
    }
    const fs::path out = fs::absolute(argv[1]);
    fs::create_directories(out);
    platform::setProgramFolder(k3::testing::makeTempDir("k3screens"));

    k3::testing::RtspTestServerOptions options;
    for (const char* name : {"/gate", "/yard", "/hall", "/dock", "/lobby", "/roof"})
        options.mounts.push_back({name, 704, 576, 25});
    k3::testing::RtspTestServer server(options);
    if (!server.start()) {
        std::fprintf(stderr, "k3screens: the RTSP test server did not start: %s\n", server.error().c_str());
        return 1;
    }

    QApplication app(argc, argv);
    platform::installQtPlatform(true);
    TForm1 form({.showSplash = false, .startThreads = false, .lang = TLang::lUKR});
    form.show();
    form.panelGroup()->expand(form.CamTreePanel);
    settle(300);

    const char* names[] = {"Gate", "Yard", "Hall", "Dock", "Lobby", "Roof"};
    for (int i = 0; i < 6; ++i) AddCustomRtspDevice(*form.camTree(), names[i], server.urls()[static_cast<std::size_t>(i)]);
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
    if (!grabScreen(out / "grid16-play.png")) return 1;

    TOneScreen* cell = form.ms->screen(1);
    QTest::mousePress(cell, Qt::RightButton, {}, cell->rect().center());
    QTest::mouseRelease(cell, Qt::RightButton, {}, cell->rect().center());
    QMenu* menu = openMenu();
    settle(300);
    bool ok = menu && grabScreen(out / "cell-menu.png");
    if (menu) menu->close();
    settle(200);
    // A camera's menu on its row of the tree (the second camera, shown and recording).
    form.camTree()->ServerList()[1]->CamList.front()->StartRec(TRecType::rtManual);
    QTest::mouseClick(form.camTreeView(), Qt::RightButton, {}, QPoint(80, 3 * TCamTreeView::kRowHeight + 10));
    menu = openMenu();
    settle(300);
    ok = ok && menu && grabScreen(out / "camera-menu.png");
    if (menu) menu->close();
    form.camTree()->ServerList()[1]->CamList.front()->StopRec(TRecType::rtManual);
    form.FormClose(true);
    std::printf("%s\n%s\n%s\n", (out / "grid16-play.png").c_str(), (out / "cell-menu.png").c_str(),
                (out / "camera-menu.png").c_str());
    return ok ? 0 : 1;
}

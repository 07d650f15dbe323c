// Pictures of the monitors as an operator uses them, for people to look at
// (run under Xvfb with two monitors by scripts/screenshot-monitors): four
// live cameras of the RTSP test server; the main screen's arrangement kept
// with "As main screen"; the second monitor enabled with the tree's "ENABLE"
// and filled from the camera tree; the monitor tree expanded. Then the
// new-layout dialog and the mini monitor.
//
//   k3monitorshots OUTDIR   writes OUTDIR/monitors-desktop.png (both screens),
//                           OUTDIR/monitors-tree.png (the right-hand column, twice the size),
//                           OUTDIR/monitors-layout-dialog.png, OUTDIR/monitors-mini.png
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <filesystem>

#include "korvan3/core/Cam.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/controls/GraphicButton.h"
#include "korvan3/liveview/AddScreenForm.h"
#include "korvan3/liveview/K3MultiScreen.h"
#include "korvan3/liveview/K3Tree.h"
#include "korvan3/liveview/MiniMonitor.h"
#include "korvan3/liveview/MonitorTree.h"
#include "korvan3/liveview/MultiScreenPreview.h"
#include "korvan3/shell/CategoryPanels.h"
#include "korvan3/shell/MainForm.h"
#include "platform/qt/QtPlatform.h"
#include "ToolDriving.h"

using namespace k3;
using k3::tools::clickItem;
using k3::tools::openMenu;
using k3::tools::settle;
namespace fs = std::filesystem;

namespace {

QPoint treeRow(int i) { return QPoint(60, 5 + i * TMonitorTree::kRowHeight + 10); }

// Every screen of the desktop side by side, as the monitors stand.
bool grabDesktop(const fs::path& file) {
    QRect all;
    for (QScreen* s : QGuiApplication::screens()) all |= s->geometry();
    QImage picture(all.size(), QImage::Format_RGB32);
    picture.fill(Qt::black);
    QPainter p(&picture);
    for (QScreen* s : QGuiApplication::screens())
        p.drawPixmap(s->geometry().topLeft() - all.topLeft(), s->grabWindow(0));
    p.end();
    return picture.save(QString::fromStdString(file.string()));
}

} // namespace

int main(int argc, char** argv) {
    const auto out = tools::startTool(argc, argv, "k3monitorshots");
    if (!out) return 2;
    tools::TestCameras cameras({"Gate", "Yard", "Hall", "Dock"});
    if (!cameras.start()) return 1;

    QApplication app(argc, argv);
    platform::installQtPlatform(true);
    if (QGuiApplication::screens().size() < 2) {
        std::fprintf(stderr, "k3monitorshots: the desktop has one screen; two are needed\n");
        return 1;
    }
    TForm1 form({.showSplash = false, .startThreads = false});
    form.show();
    form.panelGroup()->expand(form.MonitorTreePanel);
    settle(300);
    cameras.addTo(*form.camTree());
    std::vector<TCam*> cams;
    for (auto& s : form.camTree()->ServerList()) cams.push_back(s->CamList.front().get());

    // The main screen: 2 x 2 with two cameras, kept as a layout.
    form.ApplyScreenType(4);
    cams[0]->Play(form.ms->screen(0));
    cams[1]->Play(form.ms->screen(1));
    TMonitorTree& tree = *form.monitorTree();
    QTest::mouseClick(&tree, Qt::RightButton, {}, treeRow(0));
    if (!clickItem(openMenu(), "As main screen")) return 1;
    // The second monitor: enabled from the tree's menu, two cameras on it.
    QTest::mouseClick(&tree, Qt::RightButton, {}, treeRow(1));
    if (!clickItem(openMenu(), "ENABLE")) return 1;
    TMonitorNode& second = *tree.Monitor.at(1);
    if (!second.ms) return 1;
    second.ms->SetCount(4);
    cams[2]->Play(second.ms->screen(0));
    cams[3]->Play(second.ms->screen(3));
    tree.AddLayout(1, "Yard and dock", TAddScreenForm::CopyScreenFromMainScreen(*form.camTree(), *second.ms, "Yard and dock"));
    // Both monitors expanded in the tree, the second monitor's row selected.
    for (int row : {0, 2}) {
        QTest::mouseClick(&tree, Qt::LeftButton, {}, treeRow(row));
        QTest::mouseDClick(&tree, Qt::LeftButton, {}, treeRow(row));
    }
    QTest::mouseClick(&tree, Qt::LeftButton, {}, treeRow(2));
    settle(4000);   // pictures arrive
    bool ok = grabDesktop(*out / "monitors-desktop.png");
    // The right-hand column at twice the size, to read the tree.
    const QPixmap column = form.grab(QRect(form.panelGroup()->x() - 4, 0, form.panelGroup()->width() + 8, form.height()));
    ok = column.scaled(column.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
             .save(QString::fromStdString((*out / "monitors-tree.png").string())) && ok;

    // The new-layout dialog, a 1+5 mosaic with a source ticked.
    QTimer::singleShot(300, [&] {
        auto* dialog = qobject_cast<TAddScreenForm*>(QApplication::activeModalWidget());
        if (!dialog) return;
        dialog->preview()->SetCount(65);
        dialog->preview()->Tick(dialog->tree()->Node.at(0).get());
        dialog->preview()->Tick(dialog->tree()->Node.at(2).get());
        settle(300);
        ok = tools::grabPrimary(*out / "monitors-layout-dialog.png") && ok;
        dialog->reject();
    });
    form.AddLayout();

    // The mini monitor with the main screen's cameras.
    QTest::mouseClick(form.ControlButtons[2], Qt::LeftButton);
    settle(2500);
    ok = tools::grabPrimary(*out / "monitors-mini.png") && ok;
    form.MiniMonitorForm->close();
    settle(200);

    form.FormClose(true);
    for (const char* f : {"monitors-desktop.png", "monitors-tree.png", "monitors-layout-dialog.png", "monitors-mini.png"})
        std::printf("%s\n", (*out / f).c_str());
    return ok ? 0 : 1;
}

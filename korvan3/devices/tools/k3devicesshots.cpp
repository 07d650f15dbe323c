// Pictures of the add-device dialog's network devices as an operator adds
// them through the main window (run under Xvfb by scripts/screenshot-devices),
// in English, against simulators on loopback:
//   - the ONVIF search: the dialog with the camera's account typed in, the
//     search form while the helper searches (its probe goes to the ONVIF
//     camera simulator), the camera found and shown with both its streams;
//   - a ZELK relay server: the dialog filled in, the server's cameras shown,
//     a camera added on the server by someone else appearing in the tree,
//     and the server's menu.
//
//   k3devicesshots OUTDIR   writes OUTDIR/add-device-onvif.png,
//                           onvif-search.png, onvif-found-play.png,
//                           add-device-zelk.png, zelk-play.png,
//                           zelk-camera-added.png and zelk-menu.png
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "korvan3/core/Cam.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/core/view/CamTreeView.h"
#include "korvan3/devices/AddIPCamForm.h"
#include "korvan3/shell/CategoryPanels.h"
#include "korvan3/shell/K3PopupMenu.h"
#include "korvan3/shell/MainForm.h"
#include "korvan3/sources/zelk/ZELKCamServer.h"
#include "onvif/testing/OnvifSimProcess.h"
#include "platform/qt/QtPlatform.h"
#include "korvan3/shell/tools/ToolDriving.h"
#include "zelk/testing/ZelkSimProcess.h"

using namespace k3;
namespace fs = std::filesystem;
using k3::tools::clickItem;
using k3::tools::openMenu;
using k3::tools::settle;

namespace {

bool waitUntil(const std::function<bool()>& done, int ms) {
    for (int waited = 0; waited < ms && !done(); waited += 50) settle(50);
    return done();
}

// The row of the tree that shows this camera (or source), -1 when none.
int rowOf(TForm1& form, const TCam* cam, const TCamServer* server = nullptr) {
    form.camTree()->Draw();
    settle(100);
    const auto rows = form.camTree()->VisibleRows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if ((cam && rows[i].cam == cam) || (!cam && server && rows[i].server == server && !rows[i].cam))
            return static_cast<int>(i);
    return -1;
}

QPoint rowPoint(int row) { return QPoint(80, row * TCamTreeView::kRowHeight + 10); }

// "Show" from the camera's menu: the first free cell.
bool show(TForm1& form, TCam* cam) {
    const int row = rowOf(form, cam);
    if (row < 0) return false;
    QTest::mouseClick(form.camTreeView(), Qt::RightButton, {}, rowPoint(row));
    QMenu* menu = openMenu();
    return menu == form.CamMenu && clickItem(menu, form.CamMenu->item(5));
}

// Opens "Add device..." from the tree's menu on its empty area; `fill` runs
// on the open dialog (and closes it).
bool addDevice(TForm1& form, const std::function<void(QDialog&)>& fill) {
    bool filled = false;
    QTimer::singleShot(300, [&] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            fill(*d);
            filled = true;
        }
    });
    form.camTree()->ClearSelection();
    QTest::mouseClick(form.camTreeView(), Qt::RightButton, {}, QPoint(80, form.camTreeView()->height() - 10));
    QMenu* tree = openMenu();
    return tree == form.TreeMenu && clickItem(tree, form.TreeMenu->item(1)) && waitUntil([&] { return filled; }, 5000);
}

void setKind(QDialog& d, int kind) {
    auto* box = d.findChild<QComboBox*>("cb_Device");
    box->setCurrentIndex(box->findData(kind));
}

} // namespace

int main(int argc, char** argv) {
    const auto out = tools::startTool(argc, argv, "k3devicesshots");
    if (!out) return 2;
    const fs::path bin = fs::absolute(argv[0]).parent_path();

    // The camera's streams: an RTSP server that asks for the camera's account.
    const std::string camPassword = "demo";
    k3::testing::RtspTestServer rtsp({.mounts = {{.path = "/main", .width = 704, .height = 576},
                                                 {.path = "/sub", .width = 352, .height = 288}},
                                      .user = "admin",
                                      .password = camPassword});
    if (!rtsp.start()) {
        std::fprintf(stderr, "the RTSP test server did not start: %s\n", rtsp.error().c_str());
        return 1;
    }
    k3::testing::OnvifSimProcess camera((bin / "k3onvifsim").string(), "admin", camPassword,
                                        {rtsp.url("/main"), rtsp.url("/sub")});
    k3::testing::ZelkSimProcess relay((bin / "k3zelksim").string(), "admin", "relay", "Relay-Demo", {"Gate", "Yard"},
                                      platform::programFolder() / "zelksim.log");
    if (!camera.start() || !relay.start()) {
        std::fprintf(stderr, "a simulator did not start\n");
        return 1;
    }
    // The helper's probe goes to the simulator, never onto the network.
    ::setenv("K3ONVIF_PROBE_TARGET", camera.probeTarget().c_str(), 1);
    ::setenv("K3ONVIF_WAIT_MS", "1500", 1);
    // Someone else's change on the relay server shows within a second here.
    TZELKServer::setCamListRefreshMs(1000);

    QApplication app(argc, argv);
    platform::installQtPlatform(true);
    TForm1 form({.showSplash = false, .startThreads = false, .lang = TLang::LENG});
    form.show();
    form.panelGroup()->expand(form.CamTreePanel);
    settle(300);
    bool ok = true;

    // The ONVIF search with the camera's account.
    bool searchShot = false;
    ok = addDevice(form, [&](QDialog& d) {
        d.findChild<QLineEdit*>("edt_URL")->setText("127.0.0.1");
        d.findChild<QLineEdit*>("edt_Login")->setText("admin");
        d.findChild<QLineEdit*>("edt_pass")->setText(QString::fromStdString(camPassword));
        settle(300);
        tools::grabPrimary(*out / "add-device-onvif.png");
        QTimer::singleShot(400, [&] {
            if (QApplication::activeModalWidget()) searchShot = tools::grabPrimary(*out / "onvif-search.png");
        });
        QTest::mouseClick(d.findChild<QPushButton*>("btn3"), Qt::LeftButton);
    }) && ok;
    ok = waitUntil([&] { return !form.camTree()->ServerList().empty() && !QApplication::activeModalWidget(); }, 15000) &&
         ok;
    if (form.camTree()->ServerList().empty()) {
        std::fprintf(stderr, "the ONVIF search found nothing\n");
        return 1;
    }
    TCamServer* found = form.camTree()->ServerList().front().get();
    for (auto& cam : found->CamList) ok = show(form, cam.get()) && ok;
    settle(3000);
    ok = tools::grabPrimary(*out / "onvif-found-play.png") && searchShot && ok;

    // A ZELK relay server.
    ok = addDevice(form, [&](QDialog& d) {
        setKind(d, TFormAddIpCam::kZelkServer);
        d.findChild<QLineEdit*>("edt_URL")->setText("127.0.0.1");
        d.findChild<QSpinBox*>("se_Port")->setValue(relay.port());
        d.findChild<QLineEdit*>("edt_Login")->setText("admin");
        d.findChild<QLineEdit*>("edt_pass")->setText("relay");
        d.findChild<QLineEdit*>("edt_Caption")->setText("Relay");
        settle(300);
        tools::grabPrimary(*out / "add-device-zelk.png");
        QTest::mouseClick(d.findChild<QPushButton*>("btn1"), Qt::LeftButton);
    }) && ok;
    auto* zelk = dynamic_cast<TZELKServer*>(form.camTree()->ServerList().back().get());
    if (!zelk || !waitUntil([&] { return zelk->CamList.size() == 2; }, 15000)) {
        std::fprintf(stderr, "the relay server's cameras did not come\n");
        return 1;
    }
    for (auto& cam : zelk->CamList) ok = show(form, cam.get()) && ok;
    settle(3000);
    ok = tools::grabPrimary(*out / "zelk-play.png") && ok;
    // Another operator adds a camera on the server.
    ok = relay.command("ADDCAM Lobby").rfind("OK ", 0) == 0 && ok;
    ok = waitUntil([&] { return zelk->CamList.size() == 3; }, 10000) && ok;
    if (zelk->CamList.size() == 3) ok = show(form, zelk->CamList[2].get()) && ok;
    settle(3000);
    ok = tools::grabPrimary(*out / "zelk-camera-added.png") && ok;
    // The server's menu.
    const int zelkRow = rowOf(form, nullptr, zelk);
    QTest::mouseClick(form.camTreeView(), Qt::RightButton, {}, rowPoint(zelkRow));
    QMenu* menu = openMenu();
    settle(300);
    ok = menu && tools::grabPrimary(*out / "zelk-menu.png") && ok;
    if (menu) menu->close();

    form.FormClose(true);
    for (const char* f : {"add-device-onvif.png", "onvif-search.png", "onvif-found-play.png", "add-device-zelk.png",
                          "zelk-play.png", "zelk-camera-added.png", "zelk-menu.png"})
        std::printf("%s\n", (*out / f).c_str());
    return ok ? 0 : 1;
}

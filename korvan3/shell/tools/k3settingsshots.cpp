// Pictures of the settings window as an operator opens it (run under Xvfb by
// scripts/screenshot-settings): a station with two live IP cameras of the
// RTSP test server and a simulated capture board; the settings button opens
// the window, and each of its three frames is grabbed with the values of the
// station: the main options, the board source, a ZELK relay server (the
// simulator on loopback), an IP camera with its add-on page (the sample
// add-on), and the main options once more in Ukrainian.
//
//   k3settingsshots OUTDIR   writes OUTDIR/settings-main.png,
//                            settings-write.png, settings-source.png,
//                            settings-zelk.png, settings-camera.png,
//                            settings-camera-write.png, settings-plan.png,
//                            settings-addons.png and settings-main-ukr.png
#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "korvan3/controls/GraphicButton.h"
#include "korvan3/core/CamServer.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/shell/CategoryPanels.h"
#include "korvan3/shell/FormSettings.h"
#include "korvan3/shell/FrameCamSettings.h"
#include "korvan3/shell/FrameMainSett.h"
#include "korvan3/shell/FrameServerSettings.h"
#include "korvan3/shell/MainForm.h"
#include "korvan3/sources/zelk/ZELKCamServer.h"
#include "platform/ProgramFolder.h"
#include "platform/qt/QtPlatform.h"
#include "ToolDriving.h"
#include "zelk/testing/ZelkSimProcess.h"

using namespace k3;
namespace fs = std::filesystem;
using k3::tools::settle;

int main(int argc, char** argv) {
    const auto out = tools::startTool(argc, argv, "k3settingsshots");
    if (!out) return 2;
    // One simulated DS-40xx board with four channels.
    fs::create_directories(platform::programFolder() / "Settings");
    std::ofstream(platform::programFolder() / "Settings" / "CaptureBoards.ini")
        << "[DS40xx]\nBoards=1\nChannels=4\nBoardType=2\nFrameRate=12\n";
    tools::TestCameras cameras({"Gate", "Yard"});
    if (!cameras.start()) return 1;
    // A relay server with two cameras, and a camera add-on.
    k3::testing::ZelkSimProcess relaySim(K3ZELKSIM_BIN, "admin", "Zk9relayPw", "Relay-9", {"Lobby", "Parking"},
                                         platform::programFolder() / "zelksim.log");
    if (!relaySim.start()) {
        std::fprintf(stderr, "k3settingsshots: the relay server simulator did not start\n");
        return 1;
    }
    fs::create_directories(platform::programFolder() / "Addons");
    fs::copy_file(K3_SAMPLE_ADDON, platform::programFolder() / "Addons" / "Gauge.k3a");

    QApplication app(argc, argv);
    platform::installQtPlatform(true);
    TForm1 form({.showSplash = false,
                 .startThreads = false,
                 .lang = TLang::LENG,
                 .addonFolders = std::vector<fs::path>{platform::programFolder() / "Addons"}});
    form.show();
    form.panelGroup()->expand(form.CamTreePanel);
    settle(300);
    cameras.addTo(*form.camTree());
    form.camTree()->addBord("DS40xx", "Boards", TBoardType::btDS40xx);
    AddZELKServer(*form.camTree(), "Relay", "127.0.0.1", "admin", "Zk9relayPw",
                  static_cast<std::uint32_t>(relaySim.port()));
    form.camTree()->Draw();
    // Working hours on weekdays in the first camera's record plan.
    TCam& gate = *form.camTree()->ServerList()[0]->CamList[0];
    for (int day = 1; day <= 5; ++day)
        for (int slot = 16; slot < 36; ++slot) gate.RecPlan.setLayer((day - 1) * TWeekPlan::kSlotsPerDay + slot, 0, true);
    gate.Caption = "Front gate";
    settle(1500);

    bool ok = false;
    QTimer::singleShot(300, [&] {
        auto* w = qobject_cast<TFormSettings*>(QApplication::activeModalWidget());
        if (!w) return;
        w->move(80, 60);
        settle(400);
        TSettingTree& t = *w->tree();
        auto grab = [&](QTreeWidgetItem* item, const char* file, const std::function<void()>& page = {}) {
            t.setCurrentItem(item);
            if (page) page();
            settle(400);
            return tools::grabPrimary(*out / file);
        };
        ok = grab(t.mainItem(), "settings-main.png");
        ok = grab(t.mainItem(), "settings-write.png", [&] { w->mainFrame()->pages()->setCurrentIndex(2); }) && ok;
        QTreeWidgetItem* board = t.topLevelItem(3);
        ok = grab(board, "settings-source.png", [&] { w->serverFrame()->pages()->setCurrentIndex(2); }) && ok;
        ok = grab(board->child(0), "settings-camera.png") && ok;
        ok = grab(t.topLevelItem(1)->child(0), "settings-camera-write.png", [&] { w->camFrame()->pages()->setCurrentIndex(2); }) && ok;
        ok = grab(t.topLevelItem(1)->child(0), "settings-plan.png", [&] { w->camFrame()->pages()->setCurrentIndex(4); }) && ok;
        ok = grab(t.topLevelItem(1)->child(0), "settings-addons.png", [&] {
                 w->camFrame()->pages()->setCurrentIndex(5);
                 if (auto* list = w->camFrame()->findChild<QListWidget*>("addons"); list && list->count())
                     list->setCurrentRow(0);
             }) && ok;
        ok = grab(t.topLevelItem(4), "settings-zelk.png", [&] { w->serverFrame()->pages()->setCurrentIndex(3); }) && ok;
        // The language box relabels the open window.
        ok = grab(t.mainItem(), "settings-main-ukr.png", [&] {
                 w->mainFrame()->pages()->setCurrentIndex(0);
                 w->mainFrame()->findChild<QComboBox*>("cbLang")->setCurrentIndex(0);
             }) && ok;
        w->mainFrame()->findChild<QComboBox*>("cbLang")->setCurrentIndex(1);
        w->accept();
    });
    QTest::mouseClick(form.ControlButtons[4], Qt::LeftButton);
    form.FormClose(true);
    for (const char* f : {"settings-main.png", "settings-write.png", "settings-source.png", "settings-camera.png",
                          "settings-camera-write.png", "settings-plan.png", "settings-addons.png", "settings-zelk.png",
                          "settings-main-ukr.png"})
        std::printf("%s\n", (*out / f).c_str());
    return ok ? 0 : 1;
}

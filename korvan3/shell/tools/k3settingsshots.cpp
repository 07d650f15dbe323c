// Pictures of the settings window as an operator opens it (run under Xvfb by
// scripts/screenshot-settings): a station with two live IP cameras of the
// RTSP test server and a simulated capture board; the settings button opens
// the window, and each of its three frames is grabbed with the values of the
// station: the main options, the board source, an IP camera.
//
//   k3settingsshots OUTDIR   writes OUTDIR/settings-main.png,
//                            settings-write.png, settings-source.png,
//                            settings-camera.png, settings-camera-write.png
//                            and settings-plan.png
#include <QApplication>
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
#include "platform/ProgramFolder.h"
#include "platform/qt/QtPlatform.h"
#include "ToolDriving.h"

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

    QApplication app(argc, argv);
    platform::installQtPlatform(true);
    TForm1 form({.showSplash = false, .startThreads = false});
    form.show();
    form.panelGroup()->expand(form.CamTreePanel);
    settle(300);
    cameras.addTo(*form.camTree());
    form.camTree()->addBord("DS40xx", "Boards", TBoardType::btDS40xx);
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
        w->accept();
    });
    QTest::mouseClick(form.ControlButtons[4], Qt::LeftButton);
    form.FormClose(true);
    for (const char* f : {"settings-main.png", "settings-write.png", "settings-source.png", "settings-camera.png",
                          "settings-camera-write.png", "settings-plan.png"})
        std::printf("%s\n", (*out / f).c_str());
    return ok ? 0 : 1;
}

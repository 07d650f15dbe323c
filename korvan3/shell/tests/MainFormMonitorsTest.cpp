// The monitors as the operator reaches them in the running main window, with
// two screens: the monitor tree in the right-hand column and its menu ("As
// main screen", "ENABLE", "Rename", "Delete layout", "Add Layout" with the
// new-layout dialog), a double click that applies a layout, the second
// monitor's window on its screen, the layouts and monitors kept across a
// restart, settings export, and the mini-monitor button.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <fstream>

#include "common/AtomicFile.h"
#include "korvan3/controls/GraphicButton.h"
#include "korvan3/core/Cam.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/core/testing/TestCamServer.h"
#include "korvan3/core/view/CamTreeView.h"
#include "korvan3/liveview/AddScreenForm.h"
#include "korvan3/liveview/K3MultiScreen.h"
#include "korvan3/liveview/K3Tree.h"
#include "korvan3/liveview/Layout.h"
#include "korvan3/liveview/LayoutData.h"
#include "korvan3/liveview/MiniMonitor.h"
#include "korvan3/liveview/MonitorTree.h"
#include "korvan3/liveview/MonitorTreeFile.h"
#include "korvan3/liveview/MultiScreenFile.h"
#include "korvan3/liveview/MultiScreenPreview.h"
#include "korvan3/liveview/OneScreen.h"
#include "korvan3/shell/CategoryPanels.h"
#include "korvan3/shell/MainForm.h"
#include "korvan3/sources/zplay/ZPlayCamServer.h"
#include "platform/LocalWindows.h"
#include "platform/MessageBox.h"
#include "platform/qt/QtPlatform.h"
#include "MainWindowTest.h"
#include "testsupport/OffscreenScreens.h"
#include "testsupport/QtTestApp.h"

namespace k3 {
namespace {

namespace fs = std::filesystem;

// Two screens for the whole program.
const bool kTwoScreens =
    testing::useOffscreenScreens("shell_monitors", R"({"screens":[{"name":"A","x":0,"y":0,"width":1280,"height":1024},)"
                                                   R"({"name":"B","x":1280,"y":0,"width":1920,"height":1080}]})");

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(
    new k3::testing::QtApplicationEnvironment([] { platform::installQtPlatform(true); }));

using test::clickItem;
using test::openMenu;
using test::waitFor;

class MainFormMonitorsTest : public test::MainWindowTest {
protected:
    // The window with the monitor tree open.
    TForm1& start(TForm1::Options options = {}) {
        MainWindowTest::start(options);
        form->panelGroup()->expand(form->MonitorTreePanel);
        QApplication::processEvents();
        return *form;
    }
    TMonitorTree& tree() { return *form->monitorTree(); }
    QPoint row(int i) const { return QPoint(60, 5 + i * TMonitorTree::kRowHeight + 10); }
    // A double click as the mouse makes it: a click, then the double click.
    void doubleClickRow(int i) {
        QTest::mouseClick(&tree(), Qt::LeftButton, {}, row(i));
        QTest::mouseDClick(&tree(), Qt::LeftButton, {}, row(i));
    }
    QMenu* rightClickRow(int i) {
        QTest::mouseClick(&tree(), Qt::RightButton, {}, row(i));
        return openMenu();
    }
};

TEST_F(MainFormMonitorsTest, TheTreesMenuKeepsAppliesRenamesAndDeletesLayouts) {
    TForm1& f = start();
    ASSERT_EQ(f.MonitorTreePanel->content(), &tree());
    ASSERT_EQ(tree().Monitor.size(), 2u);
    EXPECT_EQ(f.ms, tree().Monitor[0]->ms);
    auto& gate = addTestSource("Gate", 2);
    f.ApplyScreenType(4);
    gate.cam(1).Play(f.ms->screen(2));

    ASSERT_TRUE(clickItem(rightClickRow(0), "As main screen"));
    ASSERT_EQ(tree().Monitor[0]->Screen.size(), 1u);
    TLayout* layout = tree().Monitor[0]->Screen[0].get();
    EXPECT_EQ(layout->Name.substr(0, 4), "MSC:");

    // Another arrangement, then a double click on the layout brings it back.
    f.ApplyScreenType(9);
    gate.cam(1).Stop();
    doubleClickRow(0);   // expands monitor 0
    ASSERT_EQ(tree().layoutAt(row(1)), layout);
    doubleClickRow(1);
    EXPECT_EQ(f.ms->Count(), 4);
    EXPECT_EQ(f.ms->screen(2)->PlayedCam(), &gate.cam(1));

    tree().inputBox = [](auto&&...) { return std::optional<std::string>("Night"); };
    ASSERT_TRUE(clickItem(rightClickRow(1), "Rename"));
    EXPECT_EQ(layout->Name, "Night");
    ASSERT_TRUE(clickItem(rightClickRow(1), "Delete layout"));
    EXPECT_TRUE(tree().Monitor[0]->Screen.empty());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MainFormMonitorsTest, EnableOpensTheSecondMonitorsWindowOnItsScreenAndARestartKeepsIt) {
    {
        TForm1& f = start();
        // The second monitor's row: its menu enables it.
        QMenu* menu = rightClickRow(1);
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(clickItem(menu, "ENABLE"));
        TMonitorNode& second = *tree().Monitor[1];
        ASSERT_TRUE(second.Enabled());
        EXPECT_EQ(second.msForm->screen(), QGuiApplication::screens().at(1));
        EXPECT_EQ(second.msForm->geometry(), QRect(1280, 0, 1920, 1080));
        EXPECT_EQ(f.MonitorScreens(), (std::vector<TK3MultiScreen*>{f.ms, second.ms}));
        // Its cells take drops from the camera tree like the main ones.
        EXPECT_TRUE(second.ms->camerasOfDrop);
        second.ms->SetCount(9);
        AddCustomRtspDevice(*f.camTree(), "Gate", "rtsp://127.0.0.1:9/gate");
        TCam* cam = f.camTree()->ServerList().front()->CamList.front().get();
        cam->Play(second.ms->screen(3));
        ASSERT_TRUE(f.FormClose());
        EXPECT_EQ(readMultiScreenFile(home / "ms_1.o"), (TMultiScreenRecord{0, 9}));
        const auto saved = decodeMonitorTreeFile(readWholeFile(home / "mTree.o").value());
        ASSERT_TRUE(saved.complete);
        EXPECT_TRUE(saved.monitors.at(1).FEnabled);
    }
    form.reset();
    TForm1& again = start();
    TMonitorNode& second = *tree().Monitor[1];
    ASSERT_TRUE(second.Enabled());
    EXPECT_TRUE(second.msForm->isVisible());
    EXPECT_EQ(second.ms->Count(), 9);
    // The camera shown on the second monitor comes back to its cell there.
    TCam* cam = again.camTree()->ServerList().front()->CamList.front().get();
    EXPECT_EQ(second.ms->screen(3)->PlayedCam(), cam);
    // Disabling stops it and hides the window.
    ASSERT_TRUE(clickItem(rightClickRow(1), "ENABLE"));
    EXPECT_FALSE(second.msForm->isVisible());
    EXPECT_FALSE(cam->Displayed);
}

TEST_F(MainFormMonitorsTest, AddLayoutOpensTheDialogWhoseGridMenuActsOnThePreview) {
    TForm1& f = start();
    addTestSource("Gate", 3);
    f.ApplyScreenType(16);
    // The dialog is modal: what the operator does in it runs from a timer
    // inside its event loop.
    bool sawDialog = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<TAddScreenForm*>(QApplication::activeModalWidget());
        if (!dialog) return;
        poll.stop();
        sawDialog = true;
        EXPECT_TRUE(f.LayoutMode);
        EXPECT_EQ(f.layoutDialog(), dialog);
        // The screen-type button opens the main window's grid menu; "3x3"
        // reaches the preview, not the main screen.
        QTest::mouseClick(dialog->btn2, Qt::LeftButton);
        EXPECT_TRUE(clickItem(openMenu(), "3x3"));
        EXPECT_EQ(dialog->preview()->Count(), 9);
        EXPECT_EQ(f.ms->Count(), 16);
        // Tick the source: its cameras fill the first cells.
        TNode* gate = dialog->tree()->Node.front().get();
        const QRect r = dialog->tree()->rowRect(gate);
        QTest::mouseClick(dialog->tree(), Qt::LeftButton, {}, QPoint(TK3Tree::kServerCheckX + 8, r.center().y()));
        EXPECT_TRUE(dialog->preview()->cell(2)->used);
        dialog->edt1->setText("Three");
        QTest::mouseClick(dialog->btn3, Qt::LeftButton);
        if (dialog->isVisible()) dialog->reject();   // never leave the test waiting
    });
    poll.start();
    ASSERT_TRUE(clickItem(rightClickRow(0), "Add Layout"));
    ASSERT_TRUE(sawDialog);
    EXPECT_EQ(f.layoutDialog(), nullptr);
    EXPECT_FALSE(f.LayoutMode);
    ASSERT_EQ(tree().Monitor[0]->Screen.size(), 1u);
    const TLayout& layout = *tree().Monitor[0]->Screen[0];
    EXPECT_EQ(layout.Name, "Three");
    const auto d = decodeLayoutData(*layout.Data);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->record.cellRequest, 9);
    EXPECT_EQ(d->record.sources.at(0).cameras.size(), 3u);
    // The grid menu acts on the main screen again.
    f.ApplyScreenType(4);
    EXPECT_EQ(f.ms->Count(), 4);
}

TEST_F(MainFormMonitorsTest, SettingsExportWritesTheMonitorTreeAndItsScreenFiles) {
    const fs::path out = home / "export";
    fs::create_directories(out);
    TForm1& f = start({.chooseFolder = [out](const QString&) { return std::optional<fs::path>(out); }});
    tree().Monitor[1]->SetEnabled(true);
    tree().AddLayout(1, "Kept", encodeLayoutData({"Kept", 1, 4, {}}));
    ASSERT_TRUE(f.ExportSettings());
    const auto backup = readWholeFile(out / "backup_mTree.o");
    ASSERT_TRUE(backup);
    const auto decoded = decodeMonitorTreeFile(*backup);
    ASSERT_TRUE(decoded.complete);
    EXPECT_EQ(decoded.monitors.at(1).layouts.at(0).Name, "Kept");
    EXPECT_TRUE(fs::exists(out / "ms_0.o"));
    EXPECT_TRUE(fs::exists(out / "ms_1.o"));
    // An import reads the screen files, never the monitor tree.
    std::ofstream(out / "backup_mTree.o", std::ios::binary | std::ios::trunc) << "not a tree";
    EXPECT_TRUE(f.ImportSettings());
    EXPECT_EQ(tree().Monitor[1]->Screen.size(), 1u);
}

TEST_F(MainFormMonitorsTest, TheMiniMonitorButtonSwapsTheWindowsAndTheCameras) {
    TForm1& f = start();
    auto& gate = addTestSource("Gate", 2);
    f.ApplyScreenType(4);
    gate.cam(0).Play(f.ms->screen(1));
    gate.cam(1).Play(f.ms->screen(3));
    f.ms->SetSelectedScreen(1);
    ASSERT_NE(f.MiniMonitorForm, nullptr);

    QTest::mouseClick(f.ControlButtons[2], Qt::LeftButton);
    EXPECT_FALSE(f.isVisible());
    TForm3& mini = *f.MiniMonitorForm;
    EXPECT_TRUE(mini.isVisible());
    EXPECT_EQ(mini.MiniMS->screen(0)->PlayedCam(), &gate.cam(0));
    EXPECT_EQ(mini.MiniMS->screen(1)->PlayedCam(), &gate.cam(1));
    // A second start brings the mini monitor forward, not the hidden main window.
    mini.hide();
    EXPECT_TRUE(platform::BringWindowToFront("Korvan3_MainF"));
    EXPECT_TRUE(platform::BringWindowToFront("Korvan3_MiniF"));
    EXPECT_TRUE(waitFor([&] { return mini.isVisible(); }));
    EXPECT_FALSE(f.isVisible());
    // The tool window lends it the camera tree.
    mini.OpenTreeWindow(QPoint(100, 400));
    EXPECT_EQ(f.camTreeView()->window(), mini.treeInfo.TreeForm.data());

    QTest::mouseClick(mini.ControlButtons[4], Qt::LeftButton);
    EXPECT_TRUE(f.isVisible());
    EXPECT_FALSE(mini.isVisible());
    EXPECT_EQ(f.camTreeView()->window(), &f);
    EXPECT_EQ(f.ms->screen(1)->PlayedCam(), &gate.cam(0));
    EXPECT_EQ(f.ms->screen(3)->PlayedCam(), &gate.cam(1));
}

} // namespace
} // namespace k3

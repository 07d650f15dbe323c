// What an operator reaches in the running main window, driven through its
// widgets: the screen-grid button's layout menu, the cell menu, playing a
// camera from the camera tree into the first free cell, dropping a whole
// source onto a cell, the archive player's command line, settings export
// and import, and the clock synchronisation of the IP devices.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <sstream>

#include "common/AtomicFile.h"
#include "korvan3/controls/GraphicButton.h"
#include "korvan3/core/Cam.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/core/testing/TestCamServer.h"
#include "korvan3/core/view/CamTreeView.h"
#include "korvan3/liveview/CamTreeDrag.h"
#include "korvan3/liveview/K3MultiScreen.h"
#include "korvan3/liveview/MultiScreenFile.h"
#include "korvan3/liveview/OneScreen.h"
#include "korvan3/shell/CategoryPanels.h"
#include "korvan3/shell/ClockSync.h"
#include "korvan3/shell/MainForm.h"
#include "korvan3/sources/zplay/ZPlayCamServer.h"
#include "platform/MessageBox.h"
#include "platform/LocalWindows.h"
#include "platform/Process.h"
#include "platform/qt/QtPlatform.h"
#include "rtspserver/RtspTestServer.h"
#include "MainWindowTest.h"
#include "TestHome.h"
#include "Vaultdev.h"
#include "testsupport/QtTestApp.h"

namespace k3 {
namespace {

namespace fs = std::filesystem;

// Registers a gtest global environment that creates the Qt application and installs the Qt
// platform once for every test in this file. The pointer exists only so that the registration runs
// during static initialisation.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(
    new k3::testing::QtApplicationEnvironment([] { platform::installQtPlatform(true); }));


using test::clickItem;
using test::itemOf;
using test::openMenu;
using test::slurp;
using test::waitFor;

// Adds two mouse helpers to the shared main-window fixture. The base supplies start(), form, home,
// boxes and addTestSource, which every test here uses.
class MainFormCommandsTest : public test::MainWindowTest {
protected:
    // Right click at a row of the camera tree (rows counted from the top).
    void rightClickRow(int row) {
        // x = 80 lands inside the tree's width, and y = row * kRowHeight + 10 falls inside the
        // wanted row. For example, row 3 is clicked at 3 * kRowHeight + 10, ten pixels below that
        // row's top edge.
        QTest::mouseClick(form->camTreeView(), Qt::RightButton, {},
                          QPoint(80, row * TCamTreeView::kRowHeight + 10));
    }
    // Sends the press and the release at the cell's centre, so the cell sees a full right click
    // and the caller's openMenu() can find the popup it opens.
    void rightClickCell(TOneScreen* cell) {
        QTest::mousePress(cell, Qt::RightButton, {}, cell->rect().center());
        QTest::mouseRelease(cell, Qt::RightButton, {}, cell->rect().center());
    }
};

// Each case opens the screen-grid button's menu afresh, picks one caption, and checks both the
// live cell count and the record written to ms_0.o.
TEST_F(MainFormCommandsTest, ScreenGridButtonAppliesAGridOrAMosaicAndSavesIt) {
    TForm1& f = start();
    struct Case {
        QString caption;
        int cells;
        TMultiScreenRecord saved;
    };
    // The caption must match the menu text exactly, including the leading space of " 5+1". The
    // expected record is compared whole against what readMultiScreenFile returns.
    for (const Case& c : {Case{"2+12", 14, {10, 14}}, Case{"4x4", 16, {0, 16}}, Case{" 5+1", 6, {2, 6}}}) {
        QTest::mouseClick(f.ControlButtonsBottom[2], Qt::LeftButton);
        QMenu* menu = openMenu();
        ASSERT_NE(menu, nullptr) << "the screen-grid button opens no menu";
        // The menu is rebuilt on every opening, so its size is checked on each pass, not just the
        // first.
        EXPECT_EQ(menu->actions().size(), 8 + 1 + 10);   // grids, separator, mosaics
        ASSERT_TRUE(clickItem(menu, c.caption)) << c.caption.toStdString();
        EXPECT_EQ(f.ms->Count(), c.cells) << c.caption.toStdString();
        // The file is read right after the click, so the choice must be saved immediately rather
        // than at shutdown.
        EXPECT_EQ(readMultiScreenFile(home / "ms_0.o"), c.saved) << c.caption.toStdString();
    }
}

// Needs a running RTSP server so that the first cell shows a live camera whose menu has the full
// set of items.
TEST_F(MainFormCommandsTest, CellMenuOfAUsedCellAndTheEmptyCellsFullScreen) {
    testing::RtspTestServer server;
    ASSERT_TRUE(server.start()) << server.error();
    TForm1& f = start({.demoRtsp = {server.url()}});
    TOneScreen* cell = f.ms->screens().front();
    TCam* live = cell->PlayedCam();
    ASSERT_NE(live, nullptr);
    // Waits up to 20 s for three frames so the camera is really playing before its menu is used.
    ASSERT_TRUE(waitFor([&] { return cell->surface().frameCount() >= 3; }, 20000)) << "no live picture";

    // Right-clicks the cell and chooses an item, returning false when no menu or no such item
    // appears. A menu left open without a choice is closed so it cannot swallow the next click.
    auto choose = [&](const QString& item) {
        rightClickCell(cell);
        QMenu* menu = openMenu();
        if (!menu) return false;
        if (!clickItem(menu, item)) {
            menu->close();
            return false;
        }
        return true;
    };
    ASSERT_TRUE(choose("Start recording"));
    // Rec is atomic and changes after the click, so it is polled rather than read once.
    EXPECT_TRUE(waitFor([&] { return live->Rec.load(); }));
    ASSERT_TRUE(choose("Stop recording"));
    EXPECT_TRUE(waitFor([&] { return !live->Rec.load(); }));

    ASSERT_TRUE(choose("Snapshot"));
    // Snapshots go into capture folder / source name / camera name, and the test waits for that
    // folder to exist and hold at least one file.
    const fs::path shots = fs::path(f.camTree()->CaptureFolder()) / live->Server->Name / live->Name;
    EXPECT_TRUE(waitFor([&] { return fs::exists(shots) && !fs::is_empty(shots); })) << shots;

    // One menu item sets proportional mode on both the camera and the cell; the opposite item then
    // clears it on the camera.
    ASSERT_TRUE(choose("Proportional picture"));
    EXPECT_TRUE(live->Proportional());
    EXPECT_TRUE(cell->proportional());
    ASSERT_TRUE(choose("Full cell picture"));
    EXPECT_FALSE(live->Proportional());

    // Fast view makes the cell play the camera's archive camera, a ctArchive camera; Live later
    // puts the live camera back in the same cell.
    ASSERT_TRUE(choose("Fast view"));
    ASSERT_NE(cell->PlayedCam(), nullptr);
    EXPECT_EQ(cell->PlayedCam()->CType, TCamType::ctArchive);
    EXPECT_EQ(cell->PlayedCam(), live->ArchiveCam);
    ASSERT_TRUE(choose("Live"));
    EXPECT_EQ(cell->PlayedCam(), live);

    // The mark dialog opens for the cell's camera.
    bool dialogSeen = false;
    // The timer is armed before the choice because the modal dialog would block the test. It fires
    // from inside the dialog's event loop, records that the dialog was seen and rejects it.
    QTimer::singleShot(300, [&] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            dialogSeen = true;
            d->reject();
        }
    });
    ASSERT_TRUE(choose("Add mark..."));
    // Allows up to 3 s in case the dialog opens only after the click has returned.
    waitFor([&] { return dialogSeen; }, 3000);
    EXPECT_TRUE(dialogSeen);

    ASSERT_TRUE(choose("Full screen"));
    EXPECT_TRUE(f.ms->FullScreen());
    ASSERT_TRUE(choose("Exit full screen"));
    EXPECT_FALSE(f.ms->FullScreen());

    // Hiding frees the cell and clears the camera's Displayed flag, which leaves the cell empty
    // for the next check.
    ASSERT_TRUE(choose("Hide"));
    EXPECT_FALSE(cell->Used());
    EXPECT_FALSE(live->Displayed);

    // An empty cell offers full screen only.
    rightClickCell(cell);
    // An empty cell's menu must hold exactly one action.
    QMenu* empty = openMenu();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->actions().size(), 1);
    ASSERT_TRUE(clickItem(empty, "Full screen"));
    EXPECT_TRUE(f.ms->FullScreen());
    // Takes the grid out of full screen again before the fixture tears the window down.
    f.ms->SetFullScreen(false);
}

// Cameras 0 and 1 occupy cells 0 and 1, so cell 2 is the first free cell that Show must pick.
TEST_F(MainFormCommandsTest, ShowFromTheCameraTreePlaysInTheFirstFreeCellAndRowPressSelectsTheCell) {
    TForm1& f = start();
    f.ApplyScreenType(16);
    auto& a = addTestSource("A", 3);
    a.cam(0).Play(f.ms->screen(0));
    a.cam(1).Play(f.ms->screen(1));
    // Redraws the tree so that its rows match the new source: row 0 is source A, rows 1 to 3 are
    // its cameras.
    f.camTree()->Draw();
    // Rows: source A, its cameras 0, 1, 2.
    rightClickRow(3);
    QMenu* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(clickItem(menu, "Show"));
    // Camera 2 was picked through row 3, and it must land in cell 2, the first cell not in use.
    EXPECT_EQ(a.cam(2).Screen.load(), f.ms->screen(2));
    EXPECT_EQ(f.ms->screen(2)->PlayedCam(), &a.cam(2));

    // Pressing the row of a displayed camera selects its cell.
    QTest::mouseClick(f.camTreeView(), Qt::LeftButton, {}, QPoint(80, 2 * TCamTreeView::kRowHeight + 10));
    // Row 2 is camera 1, which plays in cell 1, so a left press there selects cell 1.
    EXPECT_EQ(f.ms->SelectedScreen(), 1);
    // The static program-wide selection must agree with the grid's own index.
    EXPECT_EQ(TK3MultiScreen::programSelectedScreen(), f.ms->screen(1));

    // Hide through the same menu.
    rightClickRow(3);
    // The same row's menu now offers Hide, since camera 2 is displayed.
    ASSERT_TRUE(clickItem(openMenu(), "Hide"));
    EXPECT_FALSE(a.cam(2).Displayed);
    EXPECT_FALSE(f.ms->screen(2)->Used());
}

// Four cameras are dropped on cell 14 of 16. Only cells 14 and 15 remain after the target, so
// cameras 2 and 3 stay hidden; the placement does not wrap around to cell 0.
TEST_F(MainFormCommandsTest, ASourceDroppedOnACellShowsItsCamerasOnThatCellAndTheNext) {
    TForm1& f = start();
    f.ApplyScreenType(16);
    auto& a = addTestSource("A", 4);
    TOneScreen* target = f.ms->screen(14);
    // Builds the same mime payload that a drag of source A from the camera tree carries.
    std::unique_ptr<QMimeData> mime(makeCamTreeMimeData({false, "A", QString()}));
    // What a drag from the tree delivers to the cell: enter, then drop.
    QDragEnterEvent enter(target->rect().center(), Qt::CopyAction, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    // A real drag delivers the drop only after an accepted enter, so the acceptance is checked
    // before the drop is sent.
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(target->rect().center()), Qt::CopyAction, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(target, &drop);
    EXPECT_EQ(f.ms->screen(14)->PlayedCam(), &a.cam(0));
    EXPECT_EQ(f.ms->screen(15)->PlayedCam(), &a.cam(1));
    EXPECT_FALSE(a.cam(2).Displayed);
    EXPECT_FALSE(a.cam(3).Displayed);
}

TEST_F(MainFormCommandsTest, PlayingAShownCameraOnAnotherCellExchangesTheCells) {
    TForm1& f = start();
    f.ApplyScreenType(4);
    auto& a = addTestSource("A", 2);
    TOneScreen* first = f.ms->screen(0);
    TOneScreen* third = f.ms->screen(2);
    // Both geometries are taken before any play so that the exchange can be checked against them.
    const QRect firstRect = first->geometry(), thirdRect = third->geometry();
    a.cam(0).Play(first);
    a.cam(1).Play(third);
    // Gives the first cell a zoom state, so the test can check that the state travels with the
    // cell.
    first->Setproportional(true);
    // Camera 0 played on cell 2: camera 1 stops, and the cells change places
    // with what they carry (camera, zoom), keeping their indexes in order.
    a.cam(0).Play(third);
    // Playing camera 0 on cell 2 stops camera 1 there. The cell that holds camera 0 then moves
    // into cell 2's place, swapping geometry and index, and the grid's screen(2) returns it.
    EXPECT_FALSE(a.cam(1).Displayed);
    EXPECT_EQ(a.cam(0).Screen.load(), first);
    EXPECT_EQ(first->geometry(), thirdRect);
    EXPECT_EQ(third->geometry(), firstRect);
    EXPECT_EQ(first->index, 2);
    EXPECT_EQ(third->index, 0);
    EXPECT_EQ(f.ms->screen(2), first);
    EXPECT_TRUE(first->proportional());
}

// The archive button must hand the player every option in order, each label as one argument.
TEST_F(MainFormCommandsTest, ArchiveButtonStartsThePlayerWithTheWholeCommandLine) {
    // A stand-in player that writes its arguments, one per line, and moves the
    // whole list into place at once so the test never reads half of it.
    const fs::path args = home / "player-args.txt";
    const fs::path player = home / "fake-player.sh";
    {
        // After writing its arguments, the script replaces itself with a 30-second sleep, so it
        // stays running for the player-pid checks.
        std::ofstream s(player);
        s << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << args.string()
          << ".part' && mv '" << args.string() << ".part' '" << args.string()
          << "'\nexec sleep 30 </dev/null >/dev/null 2>&1\n";
    }
    // owner_all makes the script executable, so it can be started as a program.
    fs::permissions(player, fs::perms::owner_all);
    // Only the player's name is redirected to the script; every other program name resolves as
    // usual.
    TForm1& f = start({.programPath = [&](const std::string& name) {
        return name == "VUzediz.exe" ? player : platform::programPath(name);
    }});
    f.ApplyScreenType(67);   // mosaic 3
    auto& a = addTestSource("A", 2);
    // A label with quotes and a caption that imitates an option check that each value reaches the
    // player as one intact argument, not split or reparsed into extra options.
    a.SetSLabel("Gate \"west\"");
    a.cam(0).Caption = "Front door";
    a.cam(1).Caption = "x\" /ALLOWED_CAM 99 \"local";

    // Button 4 of the bottom bar starts the archive player.
    QTest::mouseClick(f.ControlButtonsBottom[4], Qt::LeftButton);
    ASSERT_TRUE(f.playerPid());
    // The argument file appears whole, so finding "/CLABEL" means the complete list can be read.
    ASSERT_TRUE(waitFor([&] { return slurp(args).find("/CLABEL") != std::string::npos; }));
    std::vector<std::string> got;
    std::istringstream in(slurp(args));
    for (std::string line; std::getline(in, line);) got.push_back(line);
    // The expected list names the disks, the capture folder and the camera names from the station
    // itself. Labels follow their source name, and captions follow source and camera name.
    const std::vector<std::string> expected = {
        "/KORVAN3", "/FULLSCREEN", "/LANG", "ENG", "/DRIVES", GetDiskLetters(f.storage()),   // the tests' station speaks English
        "/SCREENSHOT_PATH", f.camTree()->CaptureFolder(), "/SKIN", "Gray", "/SCREEN_COUNT", "67", "/USER", "admin",
        "/SLABEL", "A", "Gate \"west\"", "/CLABEL", "A", a.cam(0).Name, "Front door",
        "/CLABEL", "A", a.cam(1).Name, "x\" /ALLOWED_CAM 99 \"local"};
    EXPECT_EQ(got, expected);
    // Ends the sleeping script so that it does not outlive the test.
    platform::terminateProcess(*f.playerPid(), 0);
}

TEST_F(MainFormCommandsTest, ARunningPlayerIsReusedOnlyForTheSameLogin) {
    const fs::path player = home / "idle-player.sh";
    {
        std::ofstream s(player);
        // This script only sleeps, so its process stays alive while the reuse rules are checked.
        s << "#!/bin/sh\nexec sleep 30 </dev/null >/dev/null 2>&1\n";
    }
    fs::permissions(player, fs::perms::owner_all);
    // Every program name maps to the script, so any start counts.
    TForm1& f = start({.programPath = [&](const std::string&) { return player; }});
    // The player's window, as the player program would own it.
    int broughtForward = 0;
    // Simulates the player's window under its title; each bring-to-front request is counted.
    platform::WindowServer window("Korvan Player", {.bringToFront = [&] { ++broughtForward; }});
    // With authorization on, the login decides whether the running player may be reused.
    f.FAuthorization = true;
    f.K3S.login = "ab";
    f.StartPlayerProgram();
    const auto first = f.playerPid();
    ASSERT_TRUE(first);
    // A second start under the same login keeps the pid and brings the existing window forward
    // exactly once.
    f.StartPlayerProgram();
    EXPECT_EQ(f.playerPid(), first);
    EXPECT_TRUE(waitFor([&] { return broughtForward == 1; }));
    // "ba" has the same launch word as "ab", yet it is another user: the old
    // player (with the old user's cameras) goes, a new one starts.
    f.K3S.login = "ba";
    f.StartPlayerProgram();
    ASSERT_TRUE(f.playerPid());
    EXPECT_NE(f.playerPid(), first);
    // The old process must exit within 5 s after the other login starts a new player.
    EXPECT_TRUE(waitFor([&] { return !platform::processRunning(*first); }, 5000));
    platform::terminateProcess(*f.playerPid(), 0);
    // Turns authorization off again, so the fixture's teardown runs without it.
    f.FAuthorization = false;
}

TEST_F(MainFormCommandsTest, SettingsExportThenImportRestoresEveryFileByteForByte) {
    const fs::path backup = home / "backup";
    fs::create_directories(backup);
    // The folder dialog returns whatever chosen holds; an empty optional stands for a cancelled
    // dialog.
    std::optional<fs::path> chosen = backup;
    TForm1& f = start({.chooseFolder = [&](const QString&) { return chosen; }});
    // Screen type 70 is the state the import must bring back; after the import the test expects
    // ten cells.
    f.ApplyScreenType(70);
    AddCustomRtspDevice(*f.camTree(), "Gate", "rtsp://127.0.0.1:9/gate");
    AddCustomRtspDevice(*f.camTree(), "Yard", "rtsp://127.0.0.1:9/yard");
    // A camera's state is written to the tree file but follows its connection
    // attempts; stopped cameras keep the bytes still between save and export.
    for (const auto& server : f.camTree()->ServerList())
        for (const auto& cam : server->CamList) cam->Stop();
    // Two main settings are changed here and later reversed, so the import's effect shows in K3S
    // as well as in the files.
    f.K3S.ShowTime = false;
    f.K3S.sync_interval = 7;
    f.SaveAllSettings();
    // Reads the three settings files whose bytes the export and the import must carry over
    // unchanged.
    const auto before = [&] {
        return std::vector<std::string>{slurp(home / "MS.o"), slurp(home / "tree.o"), slurp(home / "ms_0.o")};
    };
    const auto saved = before();

    // The settings button's menu: export.
    emit f.ControlButtons[4]->customContextMenuRequested(QPoint(2, 2));   // the settings button's menu
    ASSERT_TRUE(clickItem(openMenu(), "Export settings..."));
    // boxes holds the text of each message box in order, so the last entry is the result of this
    // step.
    EXPECT_EQ(boxes.back(), "\"Export settings\" - Done");
    // MS.o and tree.o are exported under a "backup_" prefix, while ms_0.o keeps its own name.
    for (const char* name : {"backup_MS.o", "backup_tree.o", "ms_0.o"}) EXPECT_TRUE(fs::exists(backup / name)) << name;

    // The station changes...
    f.ApplyScreenType(4);
    f.camTree()->DelServer("Gate");
    f.K3S.ShowTime = true;
    f.K3S.sync_interval = 60;
    f.SaveAllSettings();
    // Proves the files really changed, so that the final equality shows restoration rather than no
    // change at all.
    ASSERT_NE(before(), saved);

    // ...an import that lacks a file applies nothing...
    fs::copy(backup, home / "partial");
    fs::remove(home / "partial" / "ms_0.o");
    chosen = home / "partial";
    emit f.ControlButtons[4]->customContextMenuRequested(QPoint(2, 2));   // the settings button's menu
    ASSERT_TRUE(clickItem(openMenu(), "Import settings..."));
    EXPECT_EQ(boxes.back(), "\"Import settings\" - Error");
    // The failed import changed nothing: there are still four cells and ShowTime is still true.
    EXPECT_EQ(f.ms->Count(), 4);
    EXPECT_TRUE(f.K3S.ShowTime);

    // ...and the whole export brings every file back.
    chosen = backup;
    emit f.ControlButtons[4]->customContextMenuRequested(QPoint(2, 2));   // the settings button's menu
    ASSERT_TRUE(clickItem(openMenu(), "Import settings..."));
    EXPECT_EQ(boxes.back(), "\"Import settings\" - Done");
    // The complete import restores ten cells, both sources and every byte of the saved files.
    EXPECT_EQ(f.ms->Count(), 10);
    EXPECT_EQ(f.camTree()->ServerList().size(), 2u);
    EXPECT_EQ(before(), saved);

    // Cancelling the folder dialog is a warning and changes nothing.
    chosen.reset();
    // With no folder chosen, ExportSettings returns false and shows a cancellation message.
    EXPECT_FALSE(f.ExportSettings());
    EXPECT_EQ(boxes.back(), "\"Export settings\" - Cancelled");
}

TEST_F(MainFormCommandsTest, ClockSyncHandsTheDevicesToTheHelperOnItsInputNotItsArguments) {
    const fs::path seen = home / "helper-seen.txt";
    const fs::path helper = home / "fake-onvif.sh";
    {
        std::ofstream s(helper);
        // The helper writes its arguments on one line, then copies its standard input to the same
        // file, so the file shows both channels.
        s << "#!/bin/sh\n{ printf 'ARGS %s\\n' \"$*\"; cat; } > '" << seen.string() << "'\n";
    }
    fs::permissions(helper, fs::perms::owner_all);
    TForm1& f = start({.programPath = [&](const std::string& name) {
        return name == "onvif.exe" ? helper : platform::programPath(name);
    }});
    // An IP device with an account and an ONVIF port of 8080 is one of the two devices to sync.
    auto* cam = AddIPDevice(*f.camTree(), "", "127.0.0.1", false, true, 1, 554, 0, "", "admin", "s3cret");
    ASSERT_NE(cam, nullptr);
    cam->port_Onvif = 8080;
    // A custom RTSP device with no account is the second device.
    AddCustomRtspDevice(*f.camTree(), "Gate", "rtsp://127.0.0.2:9/gate");

    emit f.ControlButtons[4]->customContextMenuRequested(QPoint(2, 2));   // the settings button's menu
    ASSERT_TRUE(clickItem(openMenu(), "Synchronize camera time now"));
    // The second device's address marks the end of the helper's input, so the file is then
    // complete.
    ASSERT_TRUE(waitFor([&] { return slurp(seen).find("127.0.0.2") != std::string::npos; }));
    // Arguments carry only the command. Each device is one tab-separated line on standard input,
    // and the account-less device shows port 80 with a single space for login and password.
    EXPECT_EQ(slurp(seen), "ARGS command set_time\n127.0.0.1\t8080\tadmin\ts3cret\n127.0.0.2\t80\t \t \n");
}

// The starter returns no pid, so every run counts as a helper that could not be started.
TEST(ClockSync, AMissingHelperIsLoggedOnceAndAFieldWithABreakIsLeftOut) {
    // Log.txt is read from this home folder at the end of the test.
    const fs::path home = test::makeTempHome();
    int starts = 0;
    std::string input;
    TClockSync sync("/nonexistent/k3onvif", [&](const fs::path&, const std::vector<std::string>&, const std::string& in) {
        ++starts;
        input = in;
        return std::optional<pid_t>();
    });
    // An empty device list returns false without starting the helper.
    EXPECT_FALSE(sync.Run({}));
    EXPECT_EQ(starts, 0) << "no device, no helper";
    // The first device's host contains a line break, so it is dropped and only cam.local reaches
    // the helper's input.
    const std::vector<ClockSyncDevice> devices = {{"10.0.0.1\n10.0.0.2", 80, "", ""}, {"cam.local", 80, "a", "p"}};
    EXPECT_FALSE(sync.Run(devices));
    EXPECT_FALSE(sync.Run(devices));
    // Each run with devices tries to start the helper again, giving two starts for two runs.
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(input, "cam.local\t80\ta\tp\n");
    const std::string log = slurp(home / "Log.txt");
    const auto first = log.find("could not be started");
    ASSERT_NE(first, std::string::npos);
    // Both runs failed, yet the start failure is logged only once.
    EXPECT_EQ(log.find("could not be started", first + 1), std::string::npos) << log;
}

} // namespace
} // namespace k3

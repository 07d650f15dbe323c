// The main window headless: construction and shutdown order, layout of the
// button rows, settings written at close, damaged settings defaulted, and a
// refused close for a user without the right to exit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>

#include <fstream>
#include <mutex>
#include <thread>

#include <QMouseEvent>

#include "common/AtomicFile.h"
#include "korvan3/controls/GraphicButton.h"
#include "korvan3/shell/CategoryPanels.h"
#include "korvan3/shell/CheckMainState.h"
#include "korvan3/shell/MainForm.h"
#include "korvan3/shell/MainSettings.h"
#include "korvan3/core/CamServer.h"
#include "korvan3/liveview/K3MultiScreen.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/qt/QtPlatform.h"
#include "TestHome.h"
#include "testsupport/QtTestApp.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/core/Cam.h"
#include "korvan3/core/VaultdevInstance.h"
#include "korvan3/controls/Skin.h"
#include "korvan3/liveview/Layout.h"
#include "korvan3/liveview/LayoutData.h"
#include "korvan3/liveview/MonitorTree.h"
#include "korvan3/liveview/MonitorTreeFile.h"
#include "korvan3/liveview/MultiScreenFile.h"
#include "korvan3/sources/zplay/ZPlayCamServer.h"
#include "platform/LocalWindows.h"
#include "korvan3/liveview/OneScreen.h"
#include "rtspserver/RtspTestServer.h"

#include <QElapsedTimer>

namespace k3 {
namespace {

namespace fs = std::filesystem;

// Registers one global environment for every test in this file, handing it a callback that
// installs the Qt platform layer, so that windows can be built without a desktop session.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(
    new k3::testing::QtApplicationEnvironment([] { platform::installQtPlatform(true); }));

// Each test runs against a fresh temporary home directory, and every message box is captured
// instead of shown, so a test can assert on exactly what the user would have been told.
class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        home = test::makeTempHome();
        // The handler stores the box text and answers OK at once, so no box blocks a constructor
        // or a close; the handler it replaces is kept so that TearDown can put it back.
        previous = platform::setMessageBoxHandler([this](const std::string& text, const std::string&, unsigned) {
            boxes.push_back(text);
            return platform::IDOK;
        });
    }
    // Restoring the earlier handler matters because this lambda captures `this`, which is no
    // longer valid once the fixture is destroyed.
    void TearDown() override { platform::setMessageBoxHandler(previous); }
    fs::path home;
    std::vector<std::string> boxes;
    platform::MessageBoxHandler previous;
};

TEST_F(MainFormTest, EveryStageOfStartUpAndShutdownDoesItsWork) {
    // A station with files of its own, so that each stage shows what it read.
    {
        TK3MainSettingsStruct k3s;
        k3s.applyDefaults();
        // These values differ from the defaults (RightOffset falls back to 170, as the
        // damaged-settings test shows), so the checks below prove the form read this file rather
        // than defaulting.
        k3s.RightOffset = 200;
        k3s.ShowTime = false;
        ASSERT_TRUE(MainSettingsFile::Save(k3s));
        // The checks below expect the multi screen to report 9 cells after it reads this file.
        ASSERT_TRUE(writeMultiScreenFile(home / "ms_0.o", {0, 9}));
        TMonitorFileRecord first{"Monitor 0", "1280x1024", true, false, {}};
        // The layout named "Saved" is checked after start-up and again in the file written at
        // close, so it must survive a full round trip.
        first.layouts.push_back({true, "Saved", "3x3", encodeLayoutData({"Saved", 0, 9, {}})});
        const auto treeFile = encodeMonitorTreeFile({first});
        ASSERT_TRUE(writeFileAtomically(home / "mTree.o", std::span<const std::uint8_t>(treeFile)));
        TCamTree tree;
        // A single custom device named "Gate" is what the "Load Tree" stage is expected to bring
        // back as the only server.
        AddCustomRtspDevice(tree, "Gate", "rtsp://127.0.0.1:9/gate");
        ASSERT_TRUE(tree.Save());
    }
    // Splash and threads are both on, so that the trace includes the first stage and the last one.
    TForm1 form({.showSplash = true, .startThreads = true});
    const std::vector<std::string> expected = {
        "status thread created", "texts", "main settings", "event log", "record storage", "login",
        "Init Skins", "Init multi screen", "Init monitor tree", "Init cam tree", "Load Detectors",
        "Load Addons", "Load Tree", "caption", "cameras placed", "language", "Finish", "threads started"};
    // The trace is compared whole, so a stage that is reordered, skipped or run twice fails here
    // even when its effect below still looks right.
    EXPECT_EQ(form.startupTrace(), expected);
    // What the stages did.
    EXPECT_NE(form.ts, nullptr);                                   // status thread created
    EXPECT_EQ(form.K3S.RightOffset, 200);                          // main settings
    EXPECT_FALSE(form.FShowTime);
    EXPECT_NE(form.storage(), 0u);                                 // record storage
    // The storage handle is non-zero and is the same handle returned by the process-wide
    // vaultdevInstance(), so start-up published it globally.
    EXPECT_EQ(vaultdevInstance(), form.storage());
    EXPECT_FALSE(form.FAuthorization);                             // login
    EXPECT_EQ(skinName(), "Gray");                                 // Init Skins
    EXPECT_EQ(form.ms->Count(), 9);                                // Init multi screen
    EXPECT_NE(form.MiniMonitorForm, nullptr);                      // (mini monitor, with the buttons)
    EXPECT_TRUE(platform::FindWindow("Korvan3_MiniF"));
    EXPECT_NE(form.MonitorTreePanel, nullptr);                     // Init monitor tree
    ASSERT_NE(form.monitorTree(), nullptr);
    EXPECT_EQ(form.MonitorTreePanel->content(), form.monitorTree());
    // The first monitor holds the very same multi-screen object as the form, compared by pointer,
    // so changes made through either one are seen by the other.
    EXPECT_EQ(form.ms, form.monitorTree()->Monitor.front()->ms);
    ASSERT_EQ(form.monitorTree()->Monitor.front()->Screen.size(), 1u);
    EXPECT_EQ(form.monitorTree()->Monitor.front()->Screen.front()->Name, "Saved");
    EXPECT_NE(form.ms->PopupMenu.data(), nullptr);
    EXPECT_NE(form.camTree(), nullptr);                            // Init cam tree
    EXPECT_FALSE(form.ms->DetIcoList.empty());                     // Load Detectors
    ASSERT_EQ(form.camTree()->ServerList().size(), 1u);           // Load Tree
    EXPECT_EQ(form.camTree()->ServerList().front()->Name, "Gate");
    EXPECT_EQ(form.windowTitle(), "Korvan3_MainF");                // caption
    EXPECT_TRUE(platform::FindWindow("Korvan3_MainF"));
    EXPECT_TRUE(form.ts->running());                               // threads started
    EXPECT_TRUE(form.camTree()->RecCheck().Running());
    // A full start-up with valid files must not raise any message box.
    EXPECT_TRUE(boxes.empty());

    // Login is off in these settings, so an unforced close is allowed and returns true.
    ASSERT_TRUE(form.FormClose());
    EXPECT_EQ(form.shutdownTrace(),
              (std::vector<std::string>{"status thread", "settings saved", "camera tree", "monitor tree",
                                        "mini monitor", "login", "addons", "event log"}));
    // `ts` is still alive after the close, so it can be queried here; only its thread has stopped.
    EXPECT_FALSE(form.ts->running());                              // status thread
    const auto ms = readWholeFile(home / "MS.o");                  // settings saved
    ASSERT_TRUE(ms);
    // The written settings file has the same 312-byte size that the damaged-settings test writes
    // by hand.
    EXPECT_EQ(ms->size(), 312u);
    EXPECT_EQ(form.camTree(), nullptr);                            // camera tree
    EXPECT_EQ(form.monitorTree(), nullptr);                        // monitor tree
    // value_or hands the decoder an empty buffer when the file is missing, so the size assertion
    // below fails cleanly instead of the test dereferencing an empty optional.
    const auto saved = decodeMonitorTreeFile(readWholeFile(home / "mTree.o").value_or(std::vector<std::uint8_t>{}));
    ASSERT_EQ(saved.monitors.size(), 1u);
    EXPECT_EQ(saved.monitors[0].layouts.at(0).Name, "Saved");
    EXPECT_EQ(form.MiniMonitorForm, nullptr);                      // mini monitor
    EXPECT_FALSE(platform::FindWindow("Korvan3_MiniF"));
    // After the close, neither top-level window can be found by its title.
    EXPECT_FALSE(platform::FindWindow("Korvan3_MainF"));
}

TEST_F(MainFormTest, ButtonRowsAndColumnFollowTheWindowSize) {
    TForm1 form({.showSplash = false, .startThreads = false});
    form.setGeometry(0, 0, 1280, 800);
    form.show();
    // The window is resized again once the event loop has run and is then laid out explicitly, so
    // the checks see placement for exactly 1280x800, whatever size showing the window left behind.
    form.resize(1280, 800);
    QApplication::processEvents();
    form.resize(1280, 800);
    form.ComponentPlace();
    for (int i = 0; i < 5; ++i) {
        // The buttons are 32 px squares packed leftwards from 37 px inside the right edge. For
        // example, i=0 gives x=1243 and i=4 gives x=1115; the bottom row sits at y=800-37=763.
        EXPECT_EQ(form.ControlButtons[i]->geometry(), QRect(1280 - 32 * i - 37, 0, 32, 32)) << i;
        EXPECT_EQ(form.ControlButtonsBottom[i]->geometry(), QRect(1280 - 32 * i - 37, 800 - 37, 32, 32)) << i;
        EXPECT_EQ(form.ControlButtons[i]->objectName(), QString("control_%1").arg(i));
    }
    // The multi screen takes the full height and the width less the default right offset of 170,
    // which leaves the right column free for the folding panels.
    EXPECT_EQ(form.ms->geometry(), QRect(0, 0, 1280 - 170, 800));
    EXPECT_TRUE(form.pb1->isVisibleTo(&form));
    // The picture buttons are drawn from the shipped skin.
    EXPECT_FALSE(form.ControlButtons[0]->Buttons[0].isNull());
    // The background is the skin's gradient, lighter at the top.
    ASSERT_FALSE(form.buffer.isNull());
    // Two pixels in the same column, at the top row and at the bottom row, must differ, or the
    // background would be a flat colour.
    EXPECT_NE(form.buffer.pixel(5, 0), form.buffer.pixel(5, 799));

    // Expanding one folding panel collapses the other and gives it the rest.
    auto* group = form.panelGroup();
    group->expand(form.CamTreePanel);
    EXPECT_TRUE(form.CamTreePanel->expanded());
    EXPECT_FALSE(form.MonitorTreePanel->expanded());
    // With two panels, the expanded one gets the group height less the one collapsed header and a
    // further 10 px.
    EXPECT_EQ(form.CamTreePanel->height(), group->height() - TCategoryPanel::kHeaderHeight * 1 - 5 * 2);

    // Record-all switches the button's picture set.
    form.SetRecAll(true);
    // Record-all on switches bottom button 3 to the picture set "control_bb_5"; switching it off,
    // below, returns it to "control_bb_3".
    EXPECT_EQ(form.ControlButtonsBottom[3]->Name, "control_bb_5");
    form.SetRecAll(false);
    EXPECT_EQ(form.ControlButtonsBottom[3]->Name, "control_bb_3");
    form.FormClose();
}

TEST_F(MainFormTest, TheArchiveButtonsMenuStartsTheBackupProgram) {
    TForm1 form({.showSplash = false, .startThreads = false});
    QMenu* menu = form.archiveMenu();
    ASSERT_NE(menu, nullptr);
    // The backup entry is the second of exactly two actions; an added or reordered entry breaks
    // the index used below.
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[1]->text(), "Archive backup");
    menu->actions()[1]->trigger();
    // backupPid is an optional that is filled only when the launch succeeded, so an empty one
    // stops the test before it is dereferenced.
    ASSERT_TRUE(form.backupPid());
    // The real program, in normal mode, in this station's home; it stays
    // open until it is closed.
    EXPECT_TRUE(platform::processRunning(*form.backupPid()));
    // A 300 ms wait that times out shows the program stayed open. It is then terminated and
    // awaited for up to 5 s, so that no process outlives the test.
    EXPECT_FALSE(platform::waitProcess(*form.backupPid(), 300));
    platform::terminateProcess(*form.backupPid(), 0);
    EXPECT_TRUE(platform::waitProcess(*form.backupPid(), 5000));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MainFormTest, DamagedSettingsLoadDefaultsWithTheMessage) {
    // A foreign file whose bytes stay in the record; its login byte is 0,
    // else the start would wait at the login window.
    std::string bytes(312, '\x07');
    bytes[mainsettings::Authorization] = 0;
    std::ofstream(home / "MS.o", std::ios::binary) << bytes;
    TForm1 form({.showSplash = false, .startThreads = false});
    // Exactly one box is raised: the version error, which the handler answers OK, after which
    // loading goes on with defaults.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Error Load : Incorrect version");
    EXPECT_EQ(form.K3S.RightOffset, 170);
    EXPECT_EQ(form.K3S.MinFreeSize, 2000);
    EXPECT_EQ(form.K3S.LoggerIP, "localhost");
    form.FormClose();
}

TEST_F(MainFormTest, ACloseWithoutTheRightIsRefusedAndSavesNothing) {
    TForm1 form({.showSplash = false, .startThreads = false});
    // Set directly rather than through a login. A logged-in user without the exit right must not
    // be able to close.
    form.FAuthorization = true;   // a logged-in user without rights
    EXPECT_FALSE(form.FormClose());
    EXPECT_FALSE(fs::exists(home / "MS.o"));
    // A refused close runs no shutdown stage and, as checked above, writes no settings file.
    EXPECT_TRUE(form.shutdownTrace().empty());
    ASSERT_EQ(boxes.size(), 1u);
    // force bypasses the rights check; the full close then writes the settings file.
    EXPECT_TRUE(form.FormClose(/*force=*/true));
    EXPECT_TRUE(fs::exists(home / "MS.o"));
}

// A left click on a widget, as the operator's mouse makes it.
void click(QWidget* w) {
    // The click point is the widget's centre, with its global position derived from it. Press and
    // release are sent with sendEvent, so every handler has already run when this helper returns.
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// A camera whose snapshot notes its thread and takes as long as a slow
// device's (a camera may keep it waiting for seconds).
class SlowSnapshotCam final : public TCam {
public:
    using TCam::TCam;
    // Tears the camera down while the object is still a SlowSnapshotCam, instead of leaving it to
    // the base destructor.
    ~SlowSnapshotCam() override { destroyCamera(); }
    void screenShot() override {
        // The sleep comes before the lock, so several snapshots can sleep at the same time and
        // only the short recording step is serialised.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        std::lock_guard lk(m);
        threads.push_back(std::this_thread::get_id());
    }
    // Static and shared by all instances, and never cleared. Only the one test below uses them,
    // and it expects exactly three entries.
    static inline std::mutex m;
    static inline std::vector<std::thread::id> threads;
};

TEST_F(MainFormTest, SnapshotOfEveryCameraRunsOffTheUserInterfaceThread) {
    TForm1 form({.showSplash = false, .startThreads = false});
    form.resize(1280, 800);
    form.show();
    auto server = std::make_unique<TCamServer>("Gate", "");
    // Three cameras named "00", "01" and "02". Run in sequence, their snapshots would take at
    // least 450 ms.
    for (int i = 0; i < 3; ++i) server->AddCam(std::make_unique<SlowSnapshotCam>("0" + std::to_string(i), ""));
    form.camTree()->AppendServer(std::move(server));
    QElapsedTimer t;
    t.start();
    // Bottom button 1 starts a snapshot of every camera, as this test's name says.
    click(form.ControlButtonsBottom[1]);
    {
        std::lock_guard lk(SlowSnapshotCam::m);
        // Had the click run all three snapshots itself, all three ids would be recorded by now.
        // Fewer than three shows that the click returned before the work finished.
        EXPECT_LT(SlowSnapshotCam::threads.size(), 3u) << "the click waited for every snapshot";
    }
    // The loop pumps events 20 ms at a time for at most 10 s and stops as soon as all three
    // snapshots are recorded.
    while (t.elapsed() < 10000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::lock_guard lk(SlowSnapshotCam::m);
        if (SlowSnapshotCam::threads.size() == 3) break;
    }
    std::lock_guard lk(SlowSnapshotCam::m);
    ASSERT_EQ(SlowSnapshotCam::threads.size(), 3u);
    // The test body runs on the user-interface thread, so no snapshot may report that thread's id.
    for (const auto& id : SlowSnapshotCam::threads) EXPECT_NE(id, std::this_thread::get_id());
    form.FormClose();
}

TEST_F(MainFormTest, DemoStationShowsLiveVideoInTheMainScreenAndRestoresItFromTheTreeFile) {
    testing::RtspTestServer server;
    // error() is streamed so that a failure to start the local RTSP server explains itself.
    ASSERT_TRUE(server.start()) << server.error();
    // The helper pumps the event loop for up to 20 s, until the cell's surface has counted at
    // least `atLeast` frames.
    auto picturesIn = [](TOneScreen* cell, std::uint64_t atLeast) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000) {
            QApplication::processEvents(QEventLoop::AllEvents, 50);
            if (cell->surface().frameCount() >= atLeast) return true;
        }
        return false;
    };
    {
        // Given demoRtsp, the form builds one camera for that URL and plays it in the first cell
        // of the main screen.
        TForm1 form({.showSplash = false, .startThreads = false, .demoRtsp = {server.url()}});
        form.resize(1280, 800);
        form.show();
        ASSERT_EQ(form.camTree()->ServerList().size(), 1u);
        TCam* cam = form.camTree()->ServerList().front()->CamList.front().get();
        auto* cell = form.ms->screens().front();
        EXPECT_EQ(cell->PlayedCam(), cam);
        EXPECT_TRUE(picturesIn(cell, 5)) << "no live pictures reached the cell";
        // The inner scope destroys the first form after its close has written the station files,
        // before a second form is built.
        ASSERT_TRUE(form.FormClose());
    }
    // A second start without the demo: the camera comes back from tree.o into
    // the same cell and plays again.
    TForm1 again({.showSplash = false, .startThreads = false});
    again.resize(1280, 800);
    again.show();
    ASSERT_EQ(again.camTree()->ServerList().size(), 1u);
    auto* cell = again.ms->screens().front();
    ASSERT_NE(cell->PlayedCam(), nullptr);
    EXPECT_TRUE(picturesIn(cell, 5));
    again.FormClose();
}

} // namespace
} // namespace k3

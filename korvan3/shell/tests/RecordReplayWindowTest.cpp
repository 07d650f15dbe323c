// Recording and fast view as the operator reaches them in the running main
// window: the demo IP camera (groups of pictures of two seconds) records
// from the cell's menu at some moment, its file plays from its first byte,
// and the cell's "Fast view" item shows the picture captured at the time
// line's second.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QTest>

#include <chrono>
#include <random>
#include <thread>

#include "korvan3/archive/ArchiveCam.h"
#include "korvan3/archive/ArchivePanel.h"
#include "korvan3/archive/MiniTimeLine.h"
#include "korvan3/core/Cam.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/core/RecordControl.h"
#include "korvan3/core/testing/RecordFiles.h"
#include "korvan3/liveview/K3MultiScreen.h"
#include "korvan3/liveview/OneScreen.h"
#include "korvan3/shell/CategoryPanels.h"
#include "korvan3/shell/MainForm.h"
#include "platform/MessageBox.h"
#include "platform/qt/QtPlatform.h"
#include "rtspserver/RtspTestServer.h"
#include "MainWindowTest.h"
#include "TestHome.h"
#include "testsupport/QtTestApp.h"

namespace k3 {
namespace {

namespace fs = std::filesystem;

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(
    new k3::testing::QtApplicationEnvironment([] { platform::installQtPlatform(true); }));

using test::waitFor;

void pumpFor(int ms) { waitFor([] { return false; }, ms); }

// Picks an item of the cell's menu as the operator does.
bool chooseInCell(TOneScreen* cell, const QString& item) {
    QTest::mousePress(cell, Qt::RightButton, {}, cell->rect().center());
    QTest::mouseRelease(cell, Qt::RightButton, {}, cell->rect().center());
    QMenu* menu = nullptr;
    waitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }, 3000);
    if (!menu) return false;
    for (QAction* a : menu->actions()) {
        if (a->text() != item) continue;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
        QApplication::processEvents();
        return true;
    }
    menu->close();
    return false;
}

std::vector<fs::path> recordFiles(const fs::path& home) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(home, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file() && it->path().extension() == ".264") out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
}

int secondOfWallClock(std::int64_t ms) {
    return secondOfDay(fromTimePoint(std::chrono::system_clock::time_point(std::chrono::milliseconds(ms))));
}

class RecordReplayWindow : public test::MainWindowTest {};

TEST_F(RecordReplayWindow, ARecordingFromTheCellMenuPlaysFromItsFirstByteAndFastViewShowsTheChosenSecond) {
    testing::RtspTestServerOptions options;
    options.keyInt = 50;
    testing::RtspTestServer rtsp(options);
    ASSERT_TRUE(rtsp.start()) << rtsp.error();
    TForm1::Options formOptions;
    formOptions.demoRtsp = {rtsp.url()};
    start(formOptions);
    TOneScreen* cell = form->ms->screens().front();
    TCam* live = cell->PlayedCam();
    ASSERT_NE(live, nullptr);
    ASSERT_TRUE(waitFor([&] { return cell->surface().frameCount() >= 3; }, 20000)) << "no live picture";

    // Some moment within a group of pictures.
    pumpFor(static_cast<int>(std::random_device{}() % 2000));
    const auto startWall = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch()).count();
    ASSERT_TRUE(chooseInCell(cell, "Start recording"));
    ASSERT_TRUE(waitFor([&] { return live->Rec.load(); }));
    pumpFor(6000);
    ASSERT_TRUE(chooseInCell(cell, "Stop recording"));
    ASSERT_TRUE(waitFor([&] { return !live->Rec.load(); }));
    const auto stopWall = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch()).count();

    const auto files = recordFiles(home);
    ASSERT_EQ(files.size(), 1u);
    const auto units = k3::testing::recordedUnits(files[0]);
    ASSERT_FALSE(units.times.empty());
    EXPECT_TRUE(units.keys.front()) << "the file begins with a key frame";
    // At the key frame before the start: at most a group of pictures and the
    // delivery's latency (how far the last picture lags the stop) earlier.
    const std::int64_t latency = std::max<std::int64_t>(300, stopWall - units.times.back());
    EXPECT_LE(units.times.front(), startWall);
    EXPECT_GE(units.times.front(), startWall - 2000 - latency) << "at the key frame before the start";
    const auto decoded = k3::testing::decodeWithFfmpeg(files, home);
    EXPECT_TRUE(decoded.ok) << decoded.errors;
    EXPECT_EQ(decoded.pictures, static_cast<int>(units.times.size()));

    // Fast view in the same cell (the cell menu's archive item, captioned
    // "Fast view" for a live camera): ten minutes back is before the
    // recording, so the time line stands on its first second; that second is
    // shown.
    ASSERT_TRUE(chooseInCell(cell, "Fast view"));
    auto* arch = dynamic_cast<TArchiveCam*>(cell->PlayedCam());
    ASSERT_NE(arch, nullptr);
    ASSERT_NE(arch->ap, nullptr);
    TArchivePanel& panel = *arch->ap;
    ASSERT_TRUE(waitFor([&] { return panel.vHandle != 0; }, 5000));
    panel.Pause(true);
    const std::int64_t wall = korvanPlay().GetFrameWallClockMs(panel.vHandle);
    ASSERT_GT(wall, 0);
    EXPECT_NEAR(secondOfWallClock(wall), panel.line().currentTime(), 1);

    ASSERT_TRUE(chooseInCell(cell, "Live"));
    form.reset();   // before the server ends
}

} // namespace
} // namespace k3

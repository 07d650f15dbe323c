// The archive player's window, headless, on a station archive of two disks
// recorded through the real storage library, played by the real player
// library: a day of two cameras side by side, a mark sought to (the picture
// shown was captured at the marked second), player marks added and
// deleted, a snapshot, the export of a span; and the main window's command
// line: labels, and a user who sees only the cameras granted to him.
#include <QApplication>
#include <QCheckBox>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ArchiveTestSupport.h"
#include "TestStreams.h"
#include "korvan3/archive/ArchivePanel.h"
#include "korvan3/archive/Mark.h"
#include "korvan3/archive/MiniTimeLine.h"
#include "platform/LocalWindows.h"
#include "platform/qt/QtPlatform.h"
#include "player/PlayerCell.h"
#include "player/PlayerForm.h"

namespace k3::player {
namespace {

using archivetest::at;
using archivetest::recordAt;
using archivetest::station;
namespace fs = std::filesystem;

const TDateTime kDay = at(2025, 5, 20);
constexpr int kStart = 10 * 3600;

platform::QtDispatcher& qtDispatcher()
{
    static platform::QtDispatcher d;
    return d;
}

bool pumpUntil(const std::function<bool()>& cond, int timeoutMs = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= end) return cond();
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::int64_t wallClockMs(TDateTime t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(toTimePoint(t).time_since_epoch()).count();
}

// 60 s at 5 fps whose timing SEIs say it was captured from `second` of kDay on.
fs::path timedClip(int second)
{
    const fs::path file = station().root / ("timed" + std::to_string(second) + ".264");
    if (fs::exists(file)) return file;
    static const play::test::Bytes stream = play::test::encodeTestStream(station().root, 60, "5", "160x120");
    if (stream.empty()) return {};
    const auto times = play::test::evenTimes(300, wallClockMs(kDay + second / 86400.0), 200);
    play::test::writeBytes(file, play::test::withTimingSeis(stream, times).bytes);
    return file;
}

PlayerOptions adminOptions()
{
    return PlayerOptions::Parse({"/KORVAN3", "/LANG", "ENG", "/DRIVES", "CD", "/SCREENSHOT_PATH",
                                 (station().root / "shots").string(), "/SKIN", "Gray", "/SCREEN_COUNT", "4", "/USER",
                                 "admin"});
}

class PlayerFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        K3_NEED_CLIPS();
        ASSERT_TRUE(korvanPlay().loaded) << korvanPlay().error;
        platform::setDispatcher(&qtDispatcher());
    }
};

TEST_F(PlayerFormTest, TwoCamerasSideBySideAndAMarkSoughtTo) {
    const std::string server = "PlayerSrv";
    ASSERT_FALSE(timedClip(kStart).empty());
    const std::string a = recordAt(station().onlyC, server, "cam01", kDay, kStart, 2, timedClip(kStart));
    const std::string b = recordAt(station().onlyD, server, "cam02", kDay, kStart, 3, timedClip(kStart));
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    const TDateTime marked = kDay + (kStart + 30) / 86400.0;
    ASSERT_TRUE(TMarkList::AddMark("CD", "gate opened", server, "cam02", TMarkType::mtK3Manual, marked));

    TPlayerForm form(adminOptions());
    form.resize(1024, 700);
    form.show();
    EXPECT_EQ(form.windowTitle(), "Korvan Player");
    EXPECT_TRUE(platform::FindWindow("Korvan Player"));
    ASSERT_EQ(form.cells().size(), 4u);
    form.SetDate(kDay);

    // The day's cameras, under their server.
    QTreeWidgetItem* srv = nullptr;
    for (int i = 0; i < form.cameraList()->topLevelItemCount(); ++i)
        if (form.cameraList()->topLevelItem(i)->text(0).toStdString() == server) srv = form.cameraList()->topLevelItem(i);
    ASSERT_NE(srv, nullptr);
    ASSERT_EQ(srv->childCount(), 2);

    ASSERT_TRUE(form.ShowCamera(0, server, "cam01"));
    ASSERT_TRUE(form.ShowCamera(1, server, "cam02"));
    TPlayerCell* one = form.cells()[0];
    TPlayerCell* two = form.cells()[1];
    ASSERT_TRUE(one->panel && two->panel);
    EXPECT_EQ(one->panel->line().day().rc, 1);
    EXPECT_EQ(two->panel->line().day().names[0], b);

    // The mark, and every shown camera paused at its second.
    ASSERT_EQ(form.Marks().size(), 1u);
    EXPECT_EQ(form.Marks()[0].Text, "gate opened");
    ASSERT_TRUE(form.GoToMark(0));
    EXPECT_EQ(form.SelectedCell(), 1);
    for (TPlayerCell* c : {one, two}) {
        EXPECT_EQ(c->panel->line().currentTime(), kStart + 30);
        EXPECT_EQ(c->panel->PlayState, 0);
        const std::uint32_t h = c->panel->vHandle;
        ASSERT_NE(h, 0u);
        EXPECT_NEAR(static_cast<double>(korvanPlay().GetFrameWallClockMs(h)), static_cast<double>(wallClockMs(marked)),
                    1000.0);
    }
    ASSERT_TRUE(pumpUntil([&] { return two->surface().frameCount() > 0; }));
    const QImage shown = two->grab().toImage();
    EXPECT_FALSE(shown.isNull());

    // A click on one row's time line moves the other row along.
    one->panel->line().Resize(QSize(864, 20));
    one->panel->line().MoveToCoordX(one->panel->line().xOfSecond(kStart + 45));
    EXPECT_NEAR(two->panel->line().currentTime(), one->panel->line().currentTime(), 0);
    EXPECT_NEAR(one->panel->line().currentTime(), kStart + 45, 100);

    // Player marks: added at the selected screen's cursor, then deleted.
    form.SeekAll(kStart + 10, false);
    ASSERT_TRUE(form.AddMark("player note"));
    ASSERT_EQ(form.Marks().size(), 2u);
    EXPECT_EQ(form.Marks()[0].MarkType, TMarkType::mtKPManual);
    EXPECT_EQ(form.Marks()[0].Cam, "cam02");
    EXPECT_EQ(secondOfDay(form.Marks()[0].Date), kStart + 10);
    ASSERT_TRUE(form.DeleteMark(0));
    ASSERT_EQ(form.Marks().size(), 1u);
    EXPECT_EQ(form.Marks()[0].Text, "gate opened");

    // Snapshot of the selected screen, below the screenshot path.
    const auto shot = form.Snapshot();
    ASSERT_TRUE(shot);
    EXPECT_TRUE(fs::exists(*shot));
    EXPECT_EQ(shot->parent_path(), station().root / "shots" / server / "cam02");

    // Export of a span of the selected camera through the converter.
    std::vector<std::string> args;
    form.startProgram = [&](const fs::path& program, const std::vector<std::string>& a) -> std::optional<pid_t> {
        EXPECT_EQ(program.filename(), "k3converter");
        args = a;
        return 1;
    };
    EXPECT_TRUE(form.ExportSpan(kStart + 5, kStart + 20));
    EXPECT_EQ(args, (std::vector<std::string>{"LANG", "ENG", b}));
    EXPECT_FALSE(form.ExportSpan(kStart + 100, kStart + 200));
}

TEST_F(PlayerFormTest, AUserSeesOnlyTheCamerasGrantedToHim) {
    const std::string server = "Granted";
    ASSERT_FALSE(recordAt(station().onlyC, server, "01", kDay, 3600, 2, station().clip3).empty());
    ASSERT_FALSE(recordAt(station().onlyC, server, "02", kDay, 3600, 2, station().clip3).empty());
    // As the main window passes it: one argument per item. A caption that
    // looks like a grant stays a caption.
    const PlayerOptions o = PlayerOptions::Parse(
        {"/KORVAN3", "/LANG", "ENG", "/DRIVES", "CD", "/SCREEN_COUNT", "67", "/USER", "bob", "/ALLOWED_CAM", "01",
         server, "/SLABEL", server, "Front yard", "/CLABEL", server, "01", "Gate, east", "/CLABEL", server, "02",
         "/ALLOWED_CAM 02 Granted"});
    EXPECT_FALSE(o.admin());
    EXPECT_EQ(o.screenCount, 67);
    EXPECT_EQ(o.serverLabel(server), "Front yard");
    EXPECT_EQ(o.cameraCaption(server, "01"), "Gate, east");
    EXPECT_TRUE(o.allowed(server, "01"));
    EXPECT_FALSE(o.allowed(server, "02"));
    EXPECT_FALSE(o.allowed("Other", "01"));
    EXPECT_EQ(o.cameraCaption(server, "02"), "/ALLOWED_CAM 02 Granted");
    // A whole line in one argument (typed in a shell) is split as a command line.
    const PlayerOptions line = PlayerOptions::Parse({"/KORVAN3 /LANG UKR /USER admin /SLABEL A \"Front yard\""});
    EXPECT_EQ(line.lang, "UKR");
    EXPECT_TRUE(line.admin());
    EXPECT_EQ(line.serverLabel("A"), "Front yard");

    TPlayerForm form(o);
    form.SetDate(kDay);
    EXPECT_EQ(form.cells().size(), 8u);   // mosaic 3 ("1+7") of the main window
    QTreeWidgetItem* srv = nullptr;
    for (int i = 0; i < form.cameraList()->topLevelItemCount(); ++i)
        if (form.cameraList()->topLevelItem(i)->text(0) == "Front yard") srv = form.cameraList()->topLevelItem(i);
    ASSERT_NE(srv, nullptr);
    ASSERT_EQ(srv->childCount(), 1);
    EXPECT_EQ(srv->child(0)->text(0), "Gate, east");
    EXPECT_FALSE(form.ShowCamera(0, server, "02"));
    EXPECT_TRUE(form.ShowCamera(0, server, "01"));
    // A grant keyed "local" holds only for the servers named by /LOCAL.
    const PlayerOptions local = PlayerOptions::Parse({"/USER", "ann", "/ALLOWED_CAM", "01", "local", "/LOCAL", "DS-4004"});
    EXPECT_TRUE(local.allowed("DS-4004", "01"));
    EXPECT_FALSE(local.allowed(server, "01"));
}

} // namespace
} // namespace k3::player

// TArchivePanel with the real player library on record files laid out by the
// real storage library: creation, play state and speed, the time line moving
// the player from file to file, single steps, the date picker and the backup
// program's start.
#include <QApplication>
#include <QWidget>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "ArchiveTestSupport.h"
#include "korvan3/archive/ArchivePanel.h"
#include "korvan3/archive/MiniCalendar.h"
#include "korvan3/archive/MiniTimeLine.h"
#include "korvan3/archive/MiniTimeLineView.h"
#include "korvan3/controls/GraphicButton.h"
#include "platform/MessageBox.h"
#include "platform/VideoSurface.h"
#include "platform/qt/QtPlatform.h"

namespace k3 {
namespace {

using archivetest::at;
using archivetest::recordAt;
using archivetest::station;
namespace fs = std::filesystem;

// Every record in the fixture is laid out on this day; the date picker test then moves to the next
// day, which has none.
const TDateTime kDay = at(2025, 3, 10);

// One dispatcher is built on first use and stays installed for all later tests, since TearDown
// never resets it.
platform::QtDispatcher& qtDispatcher()
{
    static platform::QtDispatcher d;   // after the QApplication of the environment
    return d;
}

// Processes Qt events in 10 ms slices with 5 ms sleeps until cond holds; at the deadline cond is
// asked once more, so a condition that became true during the last pump still counts as met.
bool pumpUntil(const std::function<bool()>& cond, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= end) return cond();
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// 60 s at 5 fps like the station's clip, without B-frames, so that a
// picture's number in the file is also its place in time.
const fs::path& clip60InOrder()
{
    // Built once per process with ffmpeg. With -g 5 at 5 fps there is a key frame every second,
    // and 60 s gives 300 pictures. On failure the path is empty, which SetUp asserts against.
    static const fs::path clip = [] {
        const fs::path f = station().root / "clip60_inorder.264";
        const std::string cmd = "ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=5 -t 60 -c:v libx264 -bf 0 -g 5 "
                                "-bsf:v h264_mp4toannexb -f h264 -y '" + f.string() + "'";
        return std::system(cmd.c_str()) == 0 ? f : fs::path();
    }();
    return clip;
}

// Each test gets the test's name as its server name, so its records are kept apart from other
// tests'. That is why IsCreatedPausedAtTheBottomOfItsOwner can count exactly three records.
class ArchivePanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        K3_NEED_CLIPS();
        ASSERT_TRUE(korvanPlay().loaded) << korvanPlay().error;
        platform::setDispatcher(&qtDispatcher());
        // Message boxes are recorded as caption|text|flags and answered with IDOK; the previous
        // handler is put back in TearDown.
        previousBox_ = platform::setMessageBoxHandler([this](const std::string& text, const std::string& caption,
                                                             unsigned flags) {
            boxes.push_back(caption + "|" + text + "|" + std::to_string(flags));
            return platform::IDOK;
        });
        server = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const auto& s = station();
        // A: 60 s at 1000 (ends at 1060, where B starts), B: 3 s at 1060, C: 3 s at 5000.
        ASSERT_FALSE(clip60InOrder().empty());
        // Layout: A covers seconds 1000 to 1060, B 1060 to 1063, and C 5000 to 5003, leaving a gap
        // between B and C for the end-of-line and file-switch tests.
        A = recordAt(s.onlyC, server, "cam", kDay, 1000, 2, clip60InOrder());
        B = recordAt(s.onlyC, server, "cam", kDay, 1060, 3, s.clip3);
        C = recordAt(s.onlyC, server, "cam", kDay, 5000, 1, s.clip3);
        ASSERT_FALSE(A.empty());
        ASSERT_FALSE(B.empty());
        ASSERT_FALSE(C.empty());
        owner = std::make_unique<QWidget>();
        owner->resize(640, 480);
        owner->show();
        surface.setSize(320, 240);
        panel = new TArchivePanel(owner.get(), kDay, "cam", QString::fromStdString(server), -1, "C", surface.handle());
        // Backup clicks never start a real process: the program and its arguments are recorded.
        // failStart makes the launch fail so the error box can be checked; otherwise a fixed pid
        // is returned.
        panel->startProgram = [this](const fs::path& program, const std::vector<std::string>& args)
            -> std::optional<pid_t> {
            started.push_back(program.string());
            startedArgs = args;
            if (failStart) return std::nullopt;
            return 4242;
        };
    }
    void TearDown() override
    {
        // The panel goes before its owner, whose destruction would otherwise take the child panel
        // with it. When a test has already deleted it and set it to null, this delete does
        // nothing.
        delete panel;
        owner.reset();
        platform::setMessageBoxHandler(previousBox_);
    }

    const TKorvanPlayEntries& kp() const { return korvanPlay(); }
    std::int64_t playedMs() const { return kp().GetPlayedTimeMs(panel->vHandle); }
    std::int64_t frameNum() const { return kp().GetPlayedFrameNum(panel->vHandle); }

    std::string server;
    std::string A, B, C;
    std::unique_ptr<QWidget> owner;
    platform::VideoSurface surface;
    TArchivePanel* panel = nullptr;
    std::vector<std::string> boxes;
    std::vector<std::string> started;
    std::vector<std::string> startedArgs;
    bool failStart = false;
    platform::MessageBoxHandler previousBox_;
};

TEST(ArchivePanelTimer, IntervalOfEachSpeedStep)
{
    // Each speed step halves or doubles the tick: the interval is 1000 ms times 2 to the power of
    // minus speed. For example, -4 gives 16000 and 3 gives 125.
    const std::pair<int, int> cases[] = {{-4, 16000}, {-3, 8000}, {-2, 4000}, {-1, 2000},
                                         {0, 1000},   {1, 500},   {2, 250},   {3, 125}};
    for (const auto& [speed, ms] : cases) EXPECT_EQ(TArchivePanel::TimerInterval(speed), ms) << speed;
}

TEST_F(ArchivePanelTest, IsCreatedPausedAtTheBottomOfItsOwner)
{
    // The panel is a 20 px strip along the owner's bottom, so 480 - 20 = 460.
    EXPECT_EQ(panel->geometry(), QRect(0, 460, 640, 20));
    EXPECT_EQ(panel->PlayState, 0);
    EXPECT_EQ(panel->PlaySpeed, 0);
    EXPECT_EQ(panel->vHandle, 0u);
    EXPECT_TRUE(panel->PlayedFile.empty());
    EXPECT_TRUE(panel->group(0)->isHidden());
    EXPECT_FALSE(panel->group(1)->isHidden());
    EXPECT_EQ(panel->btn_calendar->Tag, 0);
    EXPECT_EQ(panel->btn_calendar->size(), QSize(20, 20));
    EXPECT_EQ(panel->btn_calendar->toolTip(), "10.03.2025");
    EXPECT_EQ(panel->btn_backup->Tag, 7);
    EXPECT_EQ(panel->btn_backup->size(), QSize(16, 16));
    // Buttons mtl_0 to mtl_2 (Tags 1 to 3) sit in the paused group(1), and mtl_3 to mtl_5 (Tags 4
    // to 6) in the playing group(0). In these tests, Tag 1 steps back, 3 steps forward, 4 slows
    // down, 5 pauses, 6 speeds up and 2 resumes.
    for (int i = 0; i < 6; ++i) {
        TGraphicButton* b = panel->PlayControlButtons[static_cast<std::size_t>(i)];
        EXPECT_EQ(b->Name, QString("mtl_%1").arg(i));
        EXPECT_EQ(b->Tag, i + 1);
        EXPECT_EQ(b->parentWidget(), panel->group(i < 3 ? 1 : 0));
    }
    // Both groups take the right-hand 60 px (640 - 60 = 580), and the time line ends just left of
    // them.
    EXPECT_EQ(panel->group(0)->geometry(), QRect(580, 0, 60, 20));
    EXPECT_EQ(panel->group(1)->geometry(), QRect(580, 0, 60, 20));
    EXPECT_EQ(panel->timeLine()->geometry().right() + 1, 580);
    ASSERT_EQ(panel->line().day().rc, 3);
    // The panel follows its owner's size.
    owner->resize(400, 300);
    EXPECT_EQ(panel->geometry(), QRect(0, 280, 400, 20));
}

TEST_F(ArchivePanelTest, SetTimeShowsThePictureOfThatSecondAndPlays)
{
    panel->SetTime(1030);
    EXPECT_EQ(panel->PlayedFile, A);
    ASSERT_NE(panel->vHandle, 0u);
    EXPECT_EQ(panel->PlayState, 1);
    EXPECT_TRUE(panel->timerActive());
    EXPECT_FALSE(panel->group(0)->isHidden());
    EXPECT_TRUE(panel->group(1)->isHidden());
    // 30 s into A. The 400 ms tolerance is two pictures at 5 fps.
    EXPECT_NEAR(static_cast<double>(playedMs()), 30000.0, 400.0);
    EXPECT_GT(surface.frameCount(), 0u);
    EXPECT_EQ(panel->line().currentTime(), 1030);
}

TEST_F(ArchivePanelTest, FastViewBeforeMidnightStartsAtTheFirstRecord)
{
    // Five minutes before midnight lies before any record, so the cursor clamps to A's first
    // second.
    panel->SetTime(-300);
    EXPECT_EQ(panel->line().currentTime(), 1000);
    EXPECT_EQ(panel->PlayedFile, A);
    ASSERT_NE(panel->vHandle, 0u);
    EXPECT_LT(playedMs(), 400);
}

TEST_F(ArchivePanelTest, SpeedStopsAtEitherEnd)
{
    panel->SetTime(1000);
    // Five clicks from 0 would reach 5, but speed stops at 3. Nine slower clicks stop at -4, and
    // Tag 1 while playing slows down too, so it stays at -4.
    for (int i = 0; i < 5; ++i) panel->ButtonClick(6);
    EXPECT_EQ(panel->PlaySpeed, 3);
    EXPECT_EQ(kp().GetPlaySpeed(panel->vHandle), 3);
    EXPECT_EQ(panel->TimerInterval(panel->PlaySpeed), 125);
    for (int i = 0; i < 9; ++i) panel->ButtonClick(4);
    EXPECT_EQ(panel->PlaySpeed, -4);
    EXPECT_EQ(kp().GetPlaySpeed(panel->vHandle), -4);
    panel->ButtonClick(1);
    EXPECT_EQ(panel->PlaySpeed, -4);
    EXPECT_TRUE(panel->timerActive());
}

TEST_F(ArchivePanelTest, AFileOpenedAtSpeedMinusTwoIsSlowedTwice)
{
    panel->SetTime(1000);
    // Speed goes 0 to -1, then to -2. The new handle opened for C must be given the same speed.
    panel->ButtonClick(4);
    panel->ButtonClick(1);   // the paused group's button acts alike while playing
    EXPECT_EQ(panel->PlaySpeed, -2);
    EXPECT_EQ(TArchivePanel::TimerInterval(panel->PlaySpeed), 4000);
    panel->SetTime(5000);
    EXPECT_EQ(panel->PlayedFile, C);
    EXPECT_EQ(kp().GetPlaySpeed(panel->vHandle), -2);
    EXPECT_EQ(panel->PlaySpeed, -2);
}

TEST_F(ArchivePanelTest, TimerTicksMoveTheCursorAcrossRecords)
{
    panel->SetTime(1057);
    EXPECT_EQ(panel->PlayedFile, A);
    // Each tick moves the cursor one second: four ticks take it from 1057 to 1061.
    panel->WMTimer();
    EXPECT_EQ(panel->line().currentTime(), 1058);
    panel->WMTimer();
    panel->WMTimer();
    panel->WMTimer();
    // 1061 lies in B (A ends at 1060, where B starts) while the player still
    // shows the end of A: the switch waits for the player.
    EXPECT_EQ(panel->line().currentTime(), 1061);
    EXPECT_EQ(panel->pendingFile(), B);
    EXPECT_EQ(panel->PlayedFile, A);
    // ... at the player's end of file, or a few ticks later at the latest.
    ASSERT_TRUE(pumpUntil([&] { return panel->PlayedFile == B; }, 8000));
    EXPECT_TRUE(panel->pendingFile().empty());
    EXPECT_NE(panel->vHandle, 0u);
}

TEST_F(ArchivePanelTest, ThePlayerAtItsEndMovesTheCursorToTheNextRecord)
{
    // With no tick, only the player's end of file moves it on. B then plays from near its start,
    // under 2 s in.
    panel->SetTime(1059);   // the last second of A before B
    ASSERT_EQ(panel->PlayedFile, A);
    ASSERT_TRUE(pumpUntil([&] { return panel->PlayedFile == B; }, 8000));
    EXPECT_GE(panel->line().currentTime(), 1060);
    EXPECT_LT(playedMs(), 2000);
}

TEST_F(ArchivePanelTest, TheEndOfTheLinePauses)
{
    panel->SetTime(5002);
    EXPECT_EQ(panel->PlayState, 1);
    // C holds seconds 5000 to 5003, so the second tick finds no record and playing stops with its
    // timer.
    panel->WMTimer();   // 5003: the last second of C
    EXPECT_EQ(panel->PlayState, 1);
    panel->WMTimer();   // nothing at or after 5004
    EXPECT_EQ(panel->PlayState, 0);
    EXPECT_FALSE(panel->timerActive());
    EXPECT_FALSE(panel->group(1)->isHidden());
}

TEST_F(ArchivePanelTest, PausedStepsMoveExactlyOneFrame)
{
    panel->SetTime(1010);
    panel->ButtonClick(5);   // pause
    EXPECT_EQ(panel->PlayState, 0);
    EXPECT_FALSE(panel->timerActive());
    const std::int64_t n = frameNum();
    // At least frame 1 is needed so that a step back has a picture to land on. Second 1010 is
    // about picture 50.
    ASSERT_GE(n, 1);
    panel->ButtonClick(3);
    EXPECT_EQ(frameNum(), n + 1);
    panel->ButtonClick(3);
    EXPECT_EQ(frameNum(), n + 2);
    panel->ButtonClick(1);
    EXPECT_EQ(frameNum(), n + 1);
    panel->ButtonClick(1);
    EXPECT_EQ(frameNum(), n);
    EXPECT_EQ(panel->PlaySpeed, 0);
    // The pause button of the paused group resumes.
    panel->ButtonClick(2);
    EXPECT_EQ(panel->PlayState, 1);
    // Pause(true) toggles: a second one resumes too.
    panel->Pause(true);
    EXPECT_EQ(panel->PlayState, 0);
    panel->Pause(true);
    EXPECT_EQ(panel->PlayState, 1);
}

TEST_F(ArchivePanelTest, ASeekWhilePausedStaysPaused)
{
    panel->SetTime(1000);
    panel->Pause(true);
    // The second is read back from the line because a pixel may not map exactly to 1020.
    panel->line().MoveToCoordX(panel->line().xOfSecond(1020) + 0);
    const std::int32_t sec = panel->line().currentTime();
    EXPECT_EQ(panel->PlayState, 0);
    EXPECT_NEAR(static_cast<double>(playedMs()), (sec - 1000) * 1000.0, 400.0);
    const std::int64_t n = frameNum();
    // 300 ms is longer than one picture at 5 fps (200 ms), so an unchanged frame number shows the
    // player is really paused.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(frameNum(), n);
}

TEST_F(ArchivePanelTest, TheDatePickerOpensClosesAndPicksADay)
{
    panel->ButtonClick(0);
    ASSERT_NE(panel->calendar(), nullptr);
    TMiniCalendar* cal = panel->calendar();
    EXPECT_TRUE(cal->isVisible());
    EXPECT_EQ(cal->parentWidget(), owner.get());
    // The picker keeps a 5 px margin from the owner's right and top. In an owner 120 px wide it
    // shrinks to 120 by 120, and its left edge becomes 120 - 125 = -5.
    EXPECT_EQ(cal->geometry(), QRect(640 - 155, 5, 150, 150));
    EXPECT_EQ(cal->ServerName, QString::fromStdString(server));
    EXPECT_EQ(cal->CamName, "cam");
    panel->ButtonClick(0);
    EXPECT_FALSE(cal->isVisible());
    owner->resize(120, 300);
    panel->ButtonClick(0);
    EXPECT_EQ(cal->geometry(), QRect(120 - 125, 5, 120, 120));

    panel->SetTime(1030);
    cal->OnClickDate.Invoke(cal, at(2025, 3, 11));
    EXPECT_FALSE(cal->isVisible());
    EXPECT_EQ(panel->btn_calendar->toolTip(), "11.03.2025");
    // The picked day has no records, so the cursor resets to 0.
    EXPECT_EQ(panel->line().currentTime(), 0);
    EXPECT_EQ(panel->line().day().rc, 0);
    EXPECT_EQ(panel->PlayState, 0);   // nothing on that day: the end of the line pauses
}

TEST_F(ArchivePanelTest, BackupStartsTheProgramForThePlayedFile)
{
    panel->ButtonClick(7);
    EXPECT_TRUE(started.empty()) << "no file, no backup";
    TArchivePanel::SetLang(TLang::LENG);
    panel->SetTime(1030);
    panel->ButtonClick(7);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(fs::path(started[0]).filename(), "arcsaver");
    // Seven arguments: LANG and the language, Back_Color and a value, Font_Color and a value, then
    // the played file last.
    ASSERT_EQ(startedArgs.size(), 7u);
    EXPECT_EQ(startedArgs[0], "LANG");
    EXPECT_EQ(startedArgs[1], "ENG");
    EXPECT_EQ(startedArgs[2], "Back_Color");
    EXPECT_EQ(startedArgs[4], "Font_Color");
    EXPECT_EQ(startedArgs[6], A);
    EXPECT_TRUE(boxes.empty());
    failStart = true;
    panel->ButtonClick(7);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_THAT(boxes[0], ::testing::StartsWith("|Can not run "));
    EXPECT_THAT(boxes[0], ::testing::EndsWith("|16"));
    // SetLang is static and would carry into later tests, so it is reset here.
    TArchivePanel::SetLang(TLang::lUKR);
}

TEST_F(ArchivePanelTest, AFileThePlayerCannotOpenIsSkipped)
{
    // Recorded as a good file, then spoilt: the index keeps its record.
    const std::string J = recordAt(station().onlyC, server, "cam", kDay, 7000, 2, station().clip3);
    ASSERT_FALSE(J.empty());
    // The file is overwritten with junk after indexing, so the index still lists it while the
    // player cannot open it.
    std::ofstream(J, std::ios::binary | std::ios::trunc) << std::string(4096, 'x');
    panel->line().SetDate(kDay);
    ASSERT_GE(panel->line().day().recordAt(7001), 0);
    panel->SetTime(7001);
    EXPECT_EQ(panel->PlayedFile, J);
    EXPECT_EQ(panel->vHandle, 0u);
    // With no handle, speed, pause and step clicks must pass without effect.
    panel->ButtonClick(6);
    panel->ButtonClick(5);
    panel->ButtonClick(3);
    EXPECT_FALSE(panel->ScreenShot(station().root / (server + ".jpg")));
    // Seeking to a good record opens a player handle again.
    panel->SetTime(1000);
    EXPECT_NE(panel->vHandle, 0u);
}

TEST_F(ArchivePanelTest, ScreenShotAndDestructionCloseTheFile)
{
    panel->SetTime(1030);
    const fs::path shot = station().root / (server + ".jpg");
    EXPECT_TRUE(panel->ScreenShot(shot));
    EXPECT_GT(fs::file_size(shot), 0u);
    const std::uint32_t h = panel->vHandle;
    ASSERT_NE(h, 0u);
    delete panel;
    panel = nullptr;
    // The test takes -99 as the player's answer for a handle that is no longer open.
    EXPECT_EQ(kp().GetPlaySpeed(h), -99);
}

TEST_F(ArchivePanelTest, MovingToAnotherCellPlaysOnThere)
{
    panel->SetTime(1030);
    QWidget other;
    other.resize(300, 200);
    platform::VideoSurface surface2;
    surface2.setSize(160, 120);
    panel->SetNewParent(&other, surface2.handle());
    EXPECT_EQ(panel->parentWidget(), &other);
    // The strip follows the new parent: 200 - 20 = 180.
    EXPECT_EQ(panel->geometry(), QRect(0, 180, 300, 20));
    EXPECT_EQ(panel->PlayState, 1);
    EXPECT_EQ(panel->PlayedFile, A);
    EXPECT_GT(surface2.frameCount(), 0u);
    EXPECT_NEAR(static_cast<double>(playedMs()), 30000.0, 400.0);
    // The panel is moved back before `other` goes out of scope; otherwise `other` would delete its
    // child panel and TearDown would delete it again.
    panel->SetNewParent(owner.get(), surface.handle());
}

} // namespace
} // namespace k3

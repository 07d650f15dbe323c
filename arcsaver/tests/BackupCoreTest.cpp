// The backup program's logic on a real two-disk archive tree: names and
// dates of day directories, size texts, the time-field check, the search
// over an interval, target names, the copy with its reserve, collisions,
// interrupted and growing files, and the file list of the disc recorder.
#include <gtest/gtest.h>

#include <clocale>
#include <fstream>

#include "ArcsaverTestSupport.h"
#include "IndexFile.h"
#include "arcsaver/MyBackup.h"
#include "arcsaver/MyControls.h"
#include "arcsaver/MySearch.h"
#include "arcsaver/Partners.h"
#include "arcsaver/UiConfig.h"
#include "common/CommaText.h"
#include "common/LittleEndian.h"

namespace k3::arcsaver {
namespace {

using namespace test;

TEST(MyControls, DayDirectoryDatesAndSourceNames) {
    struct Case {
        std::string dir;
        TDateTime date;
        std::string source;
    };
    const Case cases[] = {
        {kBullet + "Cam_240131", at(2024, 1, 31), kBullet + "Cam"},
        {kBullet + "My_A_240131", at(2024, 1, 31), kBullet + "My_A"},   // servers "My_A" and "My_B" stay apart
        {kBullet + "A_B_991231", at(2099, 12, 31), kBullet + "A_B"},
        {kBullet + "Srv_240230", 0, kBullet + "Srv"},                   // no 30 February
        {kBullet + "Srv_24013x", 0, kBullet + "Srv"},
        {"Cam_1", 0, "Cam"},
        {"12345", 0, "12345"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(My_Controls::DirNameToDateTime(c.dir), c.date) << c.dir;
        EXPECT_EQ(My_Controls::GetCameraName("/d/_RecordVideo_/" + c.dir + "/cam"), c.source) << c.dir;
    }
    // A file's time: its day directory plus the HHMMSS of its name.
    EXPECT_EQ(My_Controls::FileCreationTime("/d/_RecordVideo_/" + kBullet + "Cam_1_240131/Cam_1/2359591a.264"),
              at(2024, 1, 31, 23, 59, 59));
}

TEST(MyControls, SizeTexts) {
    const std::pair<std::int64_t, std::string> cases[] = {
        {0, "0.00 KB"},
        {1024, "0.00 KB"},
        {1536, "1.5 KB"},
        {1025, "1 KB"},
        {1024ll * 1024 * 1024, "1024 MB"},
        {1024ll * 1024 * 1024 * 1024, "1024 GB"},
        {2 * 1024ll * 1024 * 1024 * 1024, "2 TB"},
        {5 * 1024ll * 1024 + 1024 * 1024 / 4, "5.25 MB"},
        {-1, "0.00 KB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(My_Controls::ToFormatSize(bytes), text) << bytes;
}

TEST(UI, TimeFieldCorrections) {
    const std::pair<std::string, std::string> cases[] = {
        {"90:00:00", "20:00:00"},   // first hour digit above 2
        {"19:00:00", "19:00:00"},
        {"29:00:00", "23:00:00"},
        {"12:75:00", "12:55:00"},
        {"12:00:99", "12:00:59"},
        {" 9:7 :  ", "09:70:00"},   // blanks become 0 first; "70" then becomes "50"
    };
    EXPECT_EQ(UI::CheckTime("90:00:00"), std::optional<std::string>("20:00:00"));
    EXPECT_EQ(UI::CheckTime("19:00:00"), std::nullopt);
    for (const auto& [typed, fixed] : cases) {
        if (typed == " 9:7 :  ") {
            EXPECT_EQ(UI::FixTime(typed), "09:50:00");
            continue;
        }
        EXPECT_EQ(UI::FixTime(typed), fixed) << typed;
    }
}

TEST(MyControls, ReserveFromTheMainSettings) {
    testing::TempDir tmp;
    EXPECT_EQ(My_Controls::ReadReservedSpace(tmp / "MS.o"), 0);
    std::vector<std::uint8_t> ms(312, 0);
    storeLE<std::int32_t>(ms.data() + 300, 2000);
    std::ofstream(tmp / "MS.o", std::ios::binary).write(reinterpret_cast<const char*>(ms.data()), 312);
    EXPECT_EQ(My_Controls::ReadReservedSpace(tmp / "MS.o"), 2000ll * 1048576);
    std::ofstream(tmp / "short", std::ios::binary).write(reinterpret_cast<const char*>(ms.data()), 303);
    EXPECT_EQ(My_Controls::ReadReservedSpace(tmp / "short"), 0);
}

class SearchTest : public ::testing::Test {
protected:
    Station st;
    My_Controls controls{st.volumes};
};

TEST_F(SearchTest, IntervalBordersAndDaysWithoutADate) {
    st.record(st.diskC, "Cam", "240131", "cam1", "235959", 100);
    st.record(st.diskC, "Cam", "240131", "cam1", "000000", 10);
    st.record(st.diskC, "Cam", "240130", "cam1", "235959", 1000);
    st.record(st.diskC, "Cam", "240201", "cam1", "000000", 1000);
    st.record(st.diskC, "Cam", "2401xx", "cam1", "120000", 1000);   // no date: never scanned
    std::string disks;
    controls.ListDisks(disks);
    EXPECT_EQ(disks, "CDE");
    const SearchResult r = My_Search::Run(controls, disks, at(2024, 1, 31), at(2024, 1, 31, 23, 59, 59));
    ASSERT_EQ(r.Cameras_Path.size(), 1u);
    EXPECT_EQ(fs::path(r.Cameras_Path[0]).parent_path().filename().string(), kBullet + "Cam_240131");
    ASSERT_EQ(r.ARCHIVE_INFO.size(), 2u);
    EXPECT_EQ(r.ARCHIVE_INFO[0].Name, "0000001a.264");
    EXPECT_EQ(r.ARCHIVE_INFO[1].Name, "2359591a.264");
    EXPECT_EQ(r.Archive_Size, 110);

    // One second shorter at the end: the 23:59:59 file drops out.
    const SearchResult shorter = My_Search::Run(controls, disks, at(2024, 1, 31), at(2024, 1, 31, 23, 59, 58));
    EXPECT_EQ(shorter.AllFiles, 1);
}

TEST_F(SearchTest, OneRowPerServerSummedOverBothDrives) {
    st.record(st.diskC, "Srv", "240131", "cam1", "100000", 100);
    st.record(st.diskD, "Srv", "240131", "cam2", "110000", 200);
    st.record(st.diskD, "SRV", "240131", "cam3", "120000", 300);    // names ignore case
    st.record(st.diskC, "A_B", "240131", "cam1", "100000", 7);      // a server with "_" in its name
    st.record(st.diskC, "A_C", "240131", "cam1", "100000", 9);
    const SearchResult r = My_Search::Run(controls, "CDE", at(2024, 1, 31), at(2024, 1, 31, 23, 59, 59));
    ASSERT_EQ(r.Cameras_Names.size(), 3u);
    EXPECT_EQ(r.Cameras_Names[0], kBullet + "A_B");
    EXPECT_EQ(r.Cameras_Names[1], kBullet + "A_C");
    EXPECT_EQ(r.Cameras_Names[2], kBullet + "Srv");
    EXPECT_EQ(r.CAMERA_INFO[2].Size, 600);
    EXPECT_EQ(r.CAMERA_INFO[2].Count, 3);
    EXPECT_EQ(r.CAMERA_INFO[0].Size, 7);
    EXPECT_EQ(r.AllFiles, 5);
}

class CopyTest : public SearchTest {
protected:
    My_Backup::Options options(bool player = false)
    {
        My_Backup::Options o;
        o.playerMode = player;
        o.targetRoot = st.diskE;
        o.freeSpace = [this] { return st.volumes.freeBytes('E'); };
        o.texts.set_english();
        return o;
    }
    std::vector<CopyItem> planAll(TDateTime from, TDateTime to)
    {
        const SearchResult r = My_Search::Run(controls, "CD", from, to);
        return My_Backup::PlanNormal(r.Cameras_Names, r.ARCHIVE_INFO, st.diskE);
    }
};

TEST_F(CopyTest, TargetFoldersNeverNestAndTwoCamerasOfOneSecondBothArrive) {
    // The C locale's short date is "%m/%d/%y": its "/" must not make folders.
    std::setlocale(LC_TIME, "C");
    My_Backup::SetShortDatePattern("");
    const fs::path a = st.record(st.diskC, "Srv:1", "240131", "Cam_1", "101010", 50);
    const fs::path b = st.record(st.diskD, "Srv:1", "240131", "cam2", "101010", 60);
    auto items = planAll(at(2024, 1, 31), at(2024, 1, 31, 23, 59, 59));
    ASSERT_EQ(items.size(), 2u);
    const fs::path folder = st.diskE / "_KorvanBackup_" / ("Bk_01-31-24_(" + kBullet + "Srv-1)");
    EXPECT_EQ(items[0].target, folder / "Cam_1" / "1010101a.264");
    EXPECT_EQ(items[1].target, folder / "cam2" / "1010101a.264");

    My_Backup bk(options(), items);
    bk.run();
    EXPECT_EQ(bk.Copied(), 2);
    EXPECT_EQ(readAll(items[0].target), readAll(a));
    EXPECT_EQ(readAll(items[1].target), readAll(b));
    EXPECT_EQ(bk.Progress().message, "Backuping was finished successfully");

    // A date pattern of the operator's own ("dd.mm.yyyy").
    My_Backup::SetShortDatePattern("%d.%m.%Y");
    EXPECT_EQ(My_Backup::ShortDate(at(2024, 1, 31)), "31.01.2024");
    My_Backup::SetShortDatePattern("");
}

TEST_F(CopyTest, ReserveStopsTheCopyBeforeTheFileThatWouldCrossIt) {
    // The Part's case scaled by 1/1024: reserve 2000 KiB, 2100 KiB free,
    // a 50 KiB file fits, the following 60 KiB one (2050 KiB then free) does not.
    st.probe->drives[st.diskE].free = 2100 * 1024;
    st.record(st.diskC, "Srv", "240131", "cam1", "100000", 50 * 1024);
    st.record(st.diskC, "Srv", "240131", "cam1", "110000", 60 * 1024);
    auto items = planAll(at(2024, 1, 31), at(2024, 1, 31, 23, 59, 59));
    auto o = options();
    o.reservedSpace = 2000 * 1024;
    My_Backup bk(o, items);
    bk.run();
    EXPECT_TRUE(fs::exists(items[0].target));
    EXPECT_FALSE(fs::exists(items[1].target));
    EXPECT_EQ(bk.Progress().message, "Not enough free space... Backuping was terminated");
    EXPECT_EQ(bk.Progress().backuped, 1);
}

TEST_F(CopyTest, StatusCountsAndInterruptedOrGrowingCopiesAreRedone) {
    for (int i = 0; i < 3; ++i) st.record(st.diskC, "Srv", "240131", "cam1", "10000" + std::to_string(i), 1000);
    auto items = planAll(at(2024, 1, 31), at(2024, 1, 31, 23, 59, 59));
    ASSERT_EQ(items.size(), 3u);
    // A copy cut off earlier left its temporary file; another left a target
    // shorter than the source (the file was still being recorded then).
    fs::create_directories(items[0].folder);
    std::ofstream(items[0].folder / ("." + items[0].target.filename().string() + ".part")) << "partial";
    std::ofstream(items[1].target, std::ios::binary) << readAll(items[1].from).substr(0, 400);
    My_Backup bk(options(), items);
    // Status of each file in normal mode: two blanks after "Backuped".
    bk.run();
    EXPECT_EQ(bk.Copied(), 3);
    for (const CopyItem& item : items) EXPECT_EQ(readAll(item.target), readAll(item.from));
    EXPECT_FALSE(fs::exists(items[0].folder / ("." + items[0].target.filename().string() + ".part")));
    EXPECT_EQ(bk.Progress().message, "Backuping was finished successfully");

    // Player mode's status has one blank; a file that cannot be read is
    // counted and the run is not reported as finished.
    auto files = std::vector<std::string>{items[0].from, (st.diskC / "gone.264").string()};
    My_Backup player(options(true), My_Backup::PlanPlayer(files, st.diskE, at(2024, 2, 1)));
    player.run();
    EXPECT_EQ(player.Copied(), 1);
    EXPECT_EQ(player.Failed(), 1);
    EXPECT_EQ(player.Progress().message, "Backuping was finished, files not copied: 1 from 2");
}

TEST_F(CopyTest, StatusTextOfEachFile) {
    for (int i = 0; i < 3; ++i) st.record(st.diskC, "Srv", "240131", "cam1", "10000" + std::to_string(i), 10);
    auto items = planAll(at(2024, 1, 31), at(2024, 1, 31, 23, 59, 59));
    // The space check before each file sees the status the previous one left.
    for (bool player : {false, true}) {
        std::vector<std::string> seen;
        My_Backup* self = nullptr;
        auto o = options(player);
        o.freeSpace = [&] {
            seen.push_back(self->Progress().message);
            return std::optional<std::uint64_t>(1u << 30);
        };
        fs::remove_all(st.diskE / "_KorvanBackup_");
        My_Backup bk(o, items);
        self = &bk;
        bk.run();
        const std::string gap = player ? "" : " ";
        EXPECT_EQ(seen, (std::vector<std::string>{"Backuping files...", "Backuped " + gap + "1 from 3",
                                                  "Backuped " + gap + "2 from 3"}));
    }
    My_Backup stopped(options(), items);
    stopped.Terminate();
    stopped.run();
    EXPECT_EQ(stopped.Progress().message, "Backuping was terminated by user...");
    EXPECT_EQ(stopped.Progress().backuped, 0);
}

TEST_F(CopyTest, AFileStillBeingRecordedIsCopiedAndSaidSo) {
    const fs::path file = st.record(st.diskC, "Srv", "240131", "cam1", "100000", 500);
    // Its slot in Video.idx is open (duration 0xFFFE): it is still being written.
    std::vector<std::uint8_t> idx = vaultdev::makeIndexImage();
    const int second = 10 * 3600;
    idx[64 + second] = 1;
    storeLE<std::uint16_t>(idx.data() + 64 + 86400 + 2 * second, 0xFFFE);
    std::ofstream(file.parent_path() / "Video.idx", std::ios::binary)
        .write(reinterpret_cast<const char*>(idx.data()), static_cast<std::streamsize>(idx.size()));
    EXPECT_TRUE(My_Backup::StillRecording(file));
    auto items = planAll(at(2024, 1, 31), at(2024, 1, 31, 23, 59, 59));
    My_Backup bk(options(), items);
    bk.run();
    EXPECT_EQ(bk.Growing(), 1);
    EXPECT_EQ(bk.Progress().message,
              "Backuping was finished successfully (still being recorded, copied as far as written: 1)");
}

TEST(Partners, LongListsGoInSeveralRecordsAndEveryNameArrives) {
    std::vector<std::string> files;
    for (int i = 0; i < 50; ++i) files.push_back("/srv/a b/" + std::string(static_cast<std::size_t>(i % 7 + 1), 'x') + ".264");
    const auto records = Partners::ListRecords(files, 200);
    ASSERT_GT(records.size(), 1u);
    std::vector<std::string> back;
    for (const auto& r : records) {
        EXPECT_LE(r.size(), 200u);
        EXPECT_EQ(r.back(), 0);   // the terminating NUL is counted
        for (auto& f : fromCommaText(std::string(r.begin(), r.end() - 1))) back.push_back(f);
    }
    EXPECT_EQ(back, files);
}

} // namespace
} // namespace k3::arcsaver

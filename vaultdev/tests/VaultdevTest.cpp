// Disks and free-space policy of a local instance: the floor rule, disk order,
// removing the last disk, when cleaning is due, the disk choice, and the
// catalogue entries a new record file makes.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "WriteFile.h"
#include "common/IniFile.h"

using namespace vaultdev;
using namespace vdtest;

namespace {
// Concatenates each disk's DriveChar in the order DisksSnapshot returns them, so "DC" means disk D
// comes first and C second.
std::string order(const TVaultdev& v) {
    std::string s;
    for (const TDisk& d : v.DisksSnapshot()) s += d.DriveChar;
    return s;
}
} // namespace

// M is one MiB, so the boundary is 2000 * M = 2097152000 bytes: any value below it, including zero
// and negative ones, is stored as 2048 MiB, and any value from 2000 MiB up is kept as given.
TEST(Vaultdev, FreeSpaceFloor) {
    Station st;
    auto v = st.make("C");
    const std::int64_t M = 1 << 20;
    struct Case { std::int64_t given, stored; };
    // 2097151999 is one byte below 2000 MiB, so it still falls back to 2048 MiB, while 2000 * M
    // itself is kept.
    for (const Case& c : {Case{0, 2048 * M}, Case{-5, 2048 * M}, Case{1000 * M, 2048 * M}, Case{1999 * M, 2048 * M},
                          Case{2097151999, 2048 * M}, Case{2000 * M, 2000 * M}, Case{5000 * M, 5000 * M}}) {
        v->SetMinFreeSize(c.given);
        EXPECT_EQ(v->ReservedSpace(), c.stored) << c.given;
    }
}

TEST(Vaultdev, FixedDiskComesBeforeTheSystemDiskAndOthersAreIgnored) {
    Station st("CDEF");
    st.probe->setType(st.diskDir('E'), DriveType::Other);       // optical, network ...
    st.probe->setType(st.diskDir('F'), DriveType::Removable);
    ASSERT_EQ(st.volumes->systemLetter(), 'C');                 // first letter on the root filesystem
    auto v = st.make("CD");
    // The non-system fixed disk D is placed ahead of the system disk C, even though the letters
    // were given as "CD".
    EXPECT_EQ(order(*v), "DC");
    EXPECT_EQ(v->DiskLetters(), "CD");                          // the letters show the order before the sort
    // Adding a letter that is already present leaves the order unchanged.
    v->AddDrives("D");
    EXPECT_EQ(order(*v), "DC");
    v->AddDrives("E");
    v->AddDrives("Q");                                          // not bound at all
    EXPECT_EQ(order(*v), "DC");
    // A lowercase letter is accepted, and the removable disk F goes after the system disk, giving
    // priorities 0, 1 and 2 in list order.
    v->AddDrives("f");
    EXPECT_EQ(order(*v), "DCF");
    // The full list reads in letter order, unlike DisksSnapshot, which follows priority.
    EXPECT_EQ(v->GetFullDiskList(), "CDF");
    auto disks = v->DisksSnapshot();
    EXPECT_EQ(disks[0].Priority, 0u);
    EXPECT_EQ(disks[1].Priority, 1u);
    EXPECT_TRUE(disks[1].System);
    EXPECT_EQ(disks[2].Priority, 2u);
}

TEST(Vaultdev, RemovingTheLastDiskTakesAllDisksOfTheMachine) {
    Station st("CDE");
    auto v = st.make("D");
    // Removing the only disk leaves the instance with all three disks of the machine instead of
    // none; an unknown letter changes nothing, and removing C and E afterwards brings it back to D
    // alone.
    v->DelDrives("D");
    EXPECT_EQ(order(*v).size(), 3u);
    v->DelDrives("X");
    EXPECT_EQ(order(*v).size(), 3u);
    v->DelDrives("CE");
    EXPECT_EQ(order(*v), "D");
}

TEST(Vaultdev, NoLettersGiveAllDisksOfTheMachine) {
    Station st("CD");
    auto v = st.make("");
    EXPECT_EQ(order(*v), "DC");
}

// The one-disk cases pin the boundary at exactly floor + 100 MiB, but the two disks at 3 GiB total
// are still due, so the two-disk threshold lies above one floor plus 100 MiB.
TEST(Vaultdev, CleaningIsDueOnTheSumOfAllDisks) {
    struct Case { const char* what; std::vector<std::uint64_t> free; std::uint8_t action; bool due; };
    const std::vector<Case> cases = {
        {"10 GiB + 1 GiB over a 2 GiB floor", {10 * GiB, 1 * GiB}, 0, false},
        {"both low", {2 * GiB, 1 * GiB}, 0, true},
        {"one disk just above floor + 100 MiB", {2 * GiB + 100 * MiB}, 0, false},
        {"one disk just below floor + 100 MiB", {2 * GiB + 100 * MiB - 1}, 0, true},
        {"stop recording never cleans", {0, 0}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Station st(c.free.size() == 2 ? "CD" : "C");
        auto v = st.make("", false, 2 * GiB);
        st.probe->setFree(st.diskDir('C'), c.free[0]);
        if (c.free.size() == 2) st.probe->setFree(st.diskDir('D'), c.free[1]);
        v->SetDiskFullAction(c.action);
        EXPECT_EQ(v->NeedCleaning(), c.due);
    }
}

TEST(Vaultdev, DiskChoiceSkipsDisksBelowTheFloor) {
    Station st("CD");
    auto v = st.make("", false, 2 * GiB);
    st.probe->setFree(st.diskDir('D'), 1 * GiB);    // first in order, but below the floor
    st.probe->setFree(st.diskDir('C'), 10 * GiB);
    for (int i = 0; i < 3; ++i) {
        auto d = v->ChooseDisk(100 * MiB);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->DriveChar, 'C');
    }
    // 2 GiB + 100 MiB free minus the 100 MiB request leaves exactly 2 GiB, which equals the floor,
    // so no disk qualifies.
    st.probe->setFree(st.diskDir('C'), 2 * GiB + 100 * MiB);   // free − size must be greater than the floor
    EXPECT_FALSE(v->ChooseDisk(100 * MiB));
    // When free space cannot be read, no disk is chosen even for a zero-byte request, and cleaning
    // is not reported as due.
    st.probe->setFreeFn([](const fs::path&) { return std::nullopt; });   // unplugged disks
    EXPECT_FALSE(v->ChooseDisk(0));
    EXPECT_FALSE(v->NeedCleaning());
}

TEST(Vaultdev, BigFileLimitFailsWithoutAnyDeletion) {
    Station st("C");
    auto v = st.make("", true, 2 * GiB);
    st.probe->setFree(st.diskDir('C'), 2 * GiB + 150 * MiB);
    fs::create_directories(st.diskDir('C') / "_RecordVideo_" / "\xE2\x80\xA2S_240101" / "Cam");
    // The catalogue lists server S for day 240101 on drive C, matching the directory made just
    // above.
    k3::TIniFile(st.tmp.path() / "ArchiveList.ini").WriteString("Drive_C", "240101", "/S");
    std::string path;
    // 2 GiB + 150 MiB free cannot hold 200 MiB above the 2 GiB floor, yet the call returns no file
    // and the day 240101 directory survives.
    auto f = v->PrepareFileName(at(2024, 1, 31), "Cam", 1, "S", path, 256, 200 * MiB);
    EXPECT_FALSE(f);
    EXPECT_TRUE(path.empty());
    EXPECT_TRUE(fs::exists(st.diskDir('C') / "_RecordVideo_" / "\xE2\x80\xA2S_240101"));
}

TEST(Vaultdev, NewRecordFilesFillTheCatalogue) {
    Station st("CD");
    auto v = st.make("C");
    const k3::TDateTime day = at(2024, 1, 31, 10);
    for (auto [server, cam] : std::vector<std::pair<std::string, std::string>>{
             {"Server1", "Cam1"}, {"Server2", "Cam1"}, {"server1", "CAM1"}, {"Server1", "Cam2"}}) {
        std::string path;
        auto f = v->PrepareFileName(day, cam, 1, server, path, 256, 1000);
        ASSERT_TRUE(f);
        // Every file closes with zero playing time, so the catalogue entries checked below come
        // from creating the files, not from their duration.
        st.player->defaultSeconds = 0;
        f->Close();
    }
    k3::TIniFile ini(st.tmp.path() / "ArchiveList.ini");
    // Servers are appended with a leading '/' in first-seen order, and "server1" adds nothing
    // beside "Server1".
    EXPECT_EQ(ini.ReadString("Drive_C", "240131", "?"), "/Server1/Server2");
    auto cams = ini.ReadSection("Server1");
    EXPECT_EQ(cams, (std::vector<std::string>{"Cam1", "Cam2"}));
    EXPECT_EQ(ini.ReadSection("Server2"), (std::vector<std::string>{"Cam1"}));
    // "server1"/"CAM1" went into the existing directories, as on a case-insensitive disk.
    EXPECT_EQ(std::distance(fs::directory_iterator(st.diskDir('C') / "_RecordVideo_"), fs::directory_iterator()), 2);
}

TEST(Vaultdev, NoDiskWithRoomMeansNoFile) {
    Station st("C");
    auto v = st.make("", false, 2 * GiB);
    v->SetDiskFullAction(1);
    st.probe->setFree(st.diskDir('C'), 1 * GiB);
    // Path is set to "x" first, so the check below proves that a refused call clears it.
    std::string path = "x";
    EXPECT_FALSE(v->PrepareFileName(at(2024, 1, 31), "Cam", 1, "S", path, 256, 1000));
    EXPECT_TRUE(path.empty());
}

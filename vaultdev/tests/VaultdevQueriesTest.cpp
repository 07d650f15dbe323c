// Archive queries of a local instance over a catalogue and indexes made by
// real record files on two disks.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ArchivePaths.h"
#include "TestSupport.h"
#include "WriteFile.h"
#include "common/IniFile.h"
#include "common/ShortString.h"

using namespace vaultdev;
using namespace vdtest;

namespace {

// The default day of every test, at midnight. record adds seconds to it as fractions of a day.
const k3::TDateTime kDay = at(2024, 1, 31);

// Records one file per listed second for (server, camera) on the disk the
// instance picks (the first in its order with room).
void record(Station& st, TVaultdev& v, const std::string& server, const std::string& cam,
            const std::vector<int>& seconds, k3::TDateTime day = kDay) {
    for (int s : seconds) {
        // The record time comes from the station clock: s / 86400 is the day fraction, so 100
        // gives about 0.001157, which is read back as 100 in RecTimeAndChar.
        st.clockNow = day + s / 86400.0;
        std::string path;
        // The 2 is the value later found in the top byte of RecTimeAndChar.
        auto f = v.PrepareFileName(day, cam, 2, server, path, 256, 1000);
        ASSERT_TRUE(f);
        touch(path);
        // Each file is closed right after it is written, so each listed second becomes one
        // finished record.
        f->Close();
    }
}

// Reads names from the same slot layout as in the remote tests: slot i starts at 256 * i.
std::vector<std::string> names(const std::vector<std::uint8_t>& buf, int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(k3::readShortString(buf.data() + 256 * i, 255));
    return out;
}

} // namespace

TEST(VaultdevQueries, ServerListIsSortedWithoutDuplicatesAcrossDisks) {
    Station st("CD");
    auto v = st.make("CD");
    record(st, *v, "beta", "Cam1", {10});
    record(st, *v, "Alpha", "Cam1", {20});
    // With D reported full, the instance takes C, so beta has records on both disks.
    st.probe->setFree(st.diskDir('D'), 0);   // next records go to C
    record(st, *v, "beta", "Cam1", {30});
    record(st, *v, "BETA", "Cam2", {40});

    std::vector<std::uint8_t> buf(256 * 4, 0xAA);
    int n = v->GetServerList(buf.data(), 4, kDay + 0.5);
    // Names are merged across disks and sorted ignoring case. beta and BETA count as one name,
    // listed as beta.
    EXPECT_EQ(names(buf, n), (std::vector<std::string>{"Alpha", "beta"}));
    // Slots after the last name are zeroed.
    EXPECT_TRUE(std::all_of(buf.begin() + 256 * n, buf.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(v->GetServerList(buf.data(), 1, kDay), 1);
    EXPECT_EQ(names(buf, 1), std::vector<std::string>{"Alpha"});
    std::vector<std::uint8_t> untouched(256, 0xAA);
    // A room of 0 writes nothing at all.
    EXPECT_EQ(v->GetServerList(untouched.data(), 0, kDay), 0);
    EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](std::uint8_t b) { return b == 0xAA; }));
    // The next day has no records, so nothing is listed.
    EXPECT_EQ(v->GetServerList(buf.data(), 4, kDay + 1), 0);
}

TEST(VaultdevQueries, CameraListIgnoresCase) {
    Station st("C");
    auto v = st.make("C");
    record(st, *v, "Server1", "cam2", {1});
    record(st, *v, "Server1", "Cam1", {2});
    record(st, *v, "Server1", "CAM1", {3});
    std::vector<std::uint8_t> buf(256 * 8);
    int n = v->GetCamList("SERVER1", buf.data(), 8);
    // Cam1 and CAM1 are one camera, listed once. The server is also matched ignoring case
    // (SERVER1).
    EXPECT_EQ(names(buf, n), (std::vector<std::string>{"Cam1", "cam2"}));
    EXPECT_EQ(v->GetCamList("nobody", buf.data(), 8), 0);
    EXPECT_EQ(v->GetCamList("Server1", buf.data(), 0), 0);
}

TEST(VaultdevQueries, LongNamesAreCutAt255) {
    Station st("C");
    auto v = st.make("C");
    // A 300-character camera key is written straight into the catalogue, with no record file
    // behind it.
    k3::TIniFile(st.tmp.path() / "ArchiveList.ini").WriteString("S", std::string(300, 'n'), "");
    std::vector<std::uint8_t> buf(256);
    ASSERT_EQ(v->GetCamList("S", buf.data(), 1), 1);
    // The slot's first byte is the length, cut to 255.
    EXPECT_EQ(buf[0], 255);
}

TEST(VaultdevQueries, DaysMarksEveryRecordedDateWithinTheBounds) {
    Station st("C");
    auto v = st.make("C");
    record(st, *v, "S", "Cam", {5}, at(2024, 1, 30));
    record(st, *v, "S", "Cam", {5}, at(2024, 2, 1));
    struct Case { const char* what; k3::TDateTime from, to; int count; std::vector<std::uint8_t> expected; };
    // 29 Jan to 2 Feb is 5 days; records on 30 Jan and 1 Feb give 0,1,0,1,0. When from is after
    // to, every slot is zeroed and the call still succeeds. With a room of 3, only the first 3
    // days are filled.
    const std::vector<Case> cases = {
        {"range", at(2024, 1, 29), at(2024, 2, 2), 5, {0, 1, 0, 1, 0}},
        {"from after to", at(2024, 2, 1), at(2024, 1, 30), 5, {0, 0, 0, 0, 0}},
        {"more days than room", at(2024, 1, 29), at(2024, 2, 28), 3, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> days(std::size_t(c.count), 7);
        EXPECT_TRUE(v->GetDays(days.data(), c.count, c.from, c.to));
        EXPECT_EQ(days, c.expected);
    }
}

TEST(VaultdevQueries, DaysExMarksDaysOfTheServerForItsCamerasOnly) {
    Station st("C");
    auto v = st.make("C");
    record(st, *v, "S", "Cam1", {5}, at(2024, 1, 30));
    record(st, *v, "S", "Cam2", {5}, at(2024, 1, 31));
    record(st, *v, "Other", "CamX", {5}, at(2024, 2, 1));
    std::vector<std::uint8_t> days(4, 7);
    // "s" matches S ignoring case.
    EXPECT_TRUE(v->GetDaysEx(days.data(), 4, at(2024, 1, 30), at(2024, 2, 2), "s", "CAM1"));
    EXPECT_EQ(days, (std::vector<std::uint8_t>{1, 1, 0, 0}));   // the server's days, whichever camera
    // CamX belongs to Other, not S, so nothing is marked: the camera must be one of the server's
    // for its days to count.
    EXPECT_TRUE(v->GetDaysEx(days.data(), 4, at(2024, 1, 30), at(2024, 2, 2), "S", "CamX"));
    EXPECT_EQ(days, (std::vector<std::uint8_t>(4, 0)));
    EXPECT_TRUE(v->GetDaysEx(days.data(), 4, at(2024, 1, 30), at(2024, 2, 2), "Nobody", "Cam1"));
    EXPECT_EQ(days, (std::vector<std::uint8_t>(4, 0)));
}

TEST(VaultdevQueries, RecordListRunsDiskByDiskAndStopsAtMaxCount) {
    Station st("CD");
    auto v = st.make("CD");                        // order D, C; letters "CD"
    st.probe->setFree(st.diskDir('D'), 0);
    record(st, *v, "S", "Cam", {100, 200});        // on C
    st.probe->setFree(st.diskDir('D'), 100 * GiB);
    record(st, *v, "S", "Cam", {50, 300, 400});    // on D
    v->AddDrives("C");                             // re-sort: the letters now read "DC"
    ASSERT_EQ(v->DiskLetters(), "DC");

    std::vector<TRecordItem> items(10);
    int n = v->GetRecordList("s", "CAM", items.data(), 10, kDay);
    ASSERT_EQ(n, 5);
    // Records come disk by disk in letter order D then C, and by time within each disk. Every
    // duration is the fake player's default of 10 s, and the disk letter sits in Duration's top
    // byte.
    const std::vector<std::pair<char, std::uint32_t>> expected = {{'D', 50}, {'D', 300}, {'D', 400}, {'C', 100}, {'C', 200}};
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(char(items[i].Duration >> 24), expected[i].first) << i;
        EXPECT_EQ(items[i].RecTimeAndChar & 0xFFFFFF, expected[i].second) << i;
        EXPECT_EQ(items[i].RecTimeAndChar >> 24, 2u);
        EXPECT_EQ(items[i].Duration & 0xFFFFFF, 10u);
    }
    // A room of 2 stops after the first two records on D: 50 and 300.
    EXPECT_EQ(v->GetRecordList("S", "Cam", items.data(), 2, kDay), 2);
    EXPECT_EQ(items[1].RecTimeAndChar & 0xFFFFFF, 300u);
    items.assign(10, TRecordItem{0xDEAD, 0xBEEF});
    EXPECT_EQ(v->GetRecordList("S", "Cam", items.data(), 0, kDay), 0);
    // A room of 0 leaves the buffer untouched.
    EXPECT_EQ(items[0].RecTimeAndChar, 0xDEADu);
    EXPECT_EQ(v->GetRecordList("S", "Cam", items.data(), 10, kDay + 1), 0);
    EXPECT_EQ(v->GetRecordList("..", "Cam", items.data(), 10, kDay), 0);
}

TEST(VaultdevQueries, DirectoryNameForADiskOrBelowIt) {
    Station st("D");
    const std::string below = "_RecordVideo_/\xE2\x80\xA2Server1_240131/Cam1/";
    // A blank letter gives the path below a disk, with no disk folder in front. The time of day
    // does not change the folder (kDay + 0.7 gives the same one), and the date appears as yymmdd,
    // so 31 Jan 2024 gives 240131.
    EXPECT_EQ(TVaultdev::GetDirName(*st.volumes, ' ', "Server1", "Cam1", kDay + 0.7), below);
    EXPECT_EQ(TVaultdev::GetDirName(*st.volumes, 'D', "Server1", "Cam1", kDay), st.diskDir('D').string() + "/" + below);
}

TEST(VaultdevQueries, AnyNameRoundTripsThroughTheCatalogue) {
    Station st("C");
    auto v = st.make("C");
    // Names an INI reader takes for comments, sections or key separators,
    // the escape mark itself, and a server named like a disk's section.
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"#1", "#1"}, {";x", ";y"}, {"[A]", "[B]"}, {"a=b", "c=d"}, {"%41", "%cam"}, {"Drive_C", "x"}, {"S", " lead"}};
    // Each pair records at its own second, so no two records share a time.
    int second = 10;
    for (const auto& [server, cam] : pairs) record(st, *v, server, cam, {second++});

    std::vector<std::uint8_t> buf(256 * 16);
    int n = v->GetServerList(buf.data(), 16, kDay);
    std::vector<std::string> servers;
    for (const auto& p : pairs) servers.push_back(p.first);
    // The expected list uses the same case-insensitive order as the library.
    std::sort(servers.begin(), servers.end(), [](const auto& a, const auto& b) { return lessIgnoreCase(a, b); });
    EXPECT_EQ(names(buf, n), servers);
    for (const auto& [server, cam] : pairs) {
        SCOPED_TRACE(server);
        n = v->GetCamList(server, buf.data(), 16);
        EXPECT_EQ(names(buf, n), std::vector<std::string>{cam});
        std::uint8_t day = 0;
        // A one-day range must be marked for every pair, so the names also survive the catalogue's
        // date entries.
        EXPECT_TRUE(v->GetDaysEx(&day, 1, kDay, kDay, server, cam));
        EXPECT_EQ(day, 1);
    }

    // Nothing changes, nothing is written: the catalogue keeps its bytes and its inode.
    const fs::path file = st.tmp.path() / "ArchiveList.ini";
    const std::string before = st.catalogue();
    struct stat sb {};
    ASSERT_EQ(::stat(file.c_str(), &sb), 0);
    for (int i = 0; i < 100; ++i) {
        const auto& [server, cam] = pairs[std::size_t(i) % pairs.size()];
        record(st, *v, server, cam, {100 + i});
    }
    EXPECT_EQ(st.catalogue(), before);
    struct stat sa {};
    ASSERT_EQ(::stat(file.c_str(), &sa), 0);
    // The same inode shows the file was not replaced, not even by writing a copy and renaming it
    // into place.
    EXPECT_EQ(sa.st_ino, sb.st_ino);
}

TEST(VaultdevQueries, CataloguesOfEarlierVersionsStillRead) {
    Station st("C");
    // An old catalogue holding %41 and %42: the names read back exactly as written.
    std::ofstream(st.tmp.path() / "ArchiveList.ini") << "[Drive_C]\n240131=/Old/%41\n[Old]\nCam1=\n[%41]\n%42=\n";
    auto v = st.make("C");
    std::vector<std::uint8_t> buf(256 * 4);
    EXPECT_EQ(names(buf, v->GetServerList(buf.data(), 4, kDay)), (std::vector<std::string>{"%41", "Old"}));
    EXPECT_EQ(names(buf, v->GetCamList("Old", buf.data(), 4)), std::vector<std::string>{"Cam1"});
    EXPECT_EQ(names(buf, v->GetCamList("%41", buf.data(), 4)), std::vector<std::string>{"%42"});
}

TEST(VaultdevQueries, DaysOfOneCameraReadTheCatalogueOnce) {
    Station st("CDEF");
    auto v = st.make("CDEF");
    // A year on four disks; the server recorded on every other day.
    std::string text = "[S]\nCam=\n";
    for (char l : std::string("CDEF")) {
        text += std::string("[Drive_") + l + "]\n";
        // Even day offsets point to /Other/S and odd ones to /Other, on all four disks. 2024 has
        // 366 days.
        for (int d = 0; d < 366; ++d) text += dateKey(at(2024, 1, 1) + d) + (d % 2 ? "=/Other\n" : "=/Other/S\n");
    }
    const fs::path file = st.tmp.path() / "ArchiveList.ini";
    std::ofstream(file) << text;

    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Closes are watched too, so that successive opens are not merged into one event.
    ASSERT_GE(::inotify_add_watch(fd, file.c_str(), IN_OPEN | IN_CLOSE_NOWRITE), 0);
    std::vector<std::uint8_t> days(366, 7);
    EXPECT_TRUE(v->GetDaysEx(days.data(), 366, at(2024, 1, 1), at(2024, 12, 31), "s", "cam"));
    int opens = 0;
    alignas(inotify_event) char events[64 * 1024];
    // Events vary in length: each is the fixed header plus len bytes of name, and the loop steps
    // by that sum.
    for (ssize_t n; (n = ::read(fd, events, sizeof events)) > 0;)
        for (char* p = events; p < events + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
            opens += (reinterpret_cast<inotify_event*>(p)->mask & IN_OPEN) != 0;
    ::close(fd);
    // At most two opens for the whole year on four disks, where reading the catalogue per day
    // would open it hundreds of times.
    EXPECT_LE(opens, 2);
    // Day d is marked exactly when d is even, as the /Other/S entries say.
    for (int d = 0; d < 366; ++d) ASSERT_EQ(days[std::size_t(d)], d % 2 ? 0 : 1) << d;
}

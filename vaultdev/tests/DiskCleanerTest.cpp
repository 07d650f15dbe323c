// Cleaning: oldest date first on every disk, stop as soon as space is back,
// one event per deleted directory, undeletable directories kept in the
// catalogue, and the cleaner thread letting a waiting record through.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <thread>

#include <fstream>
#include <sstream>

#include "DiskCleaner.h"
#include "TestSupport.h"
#include "WriteFile.h"
#include "common/IniFile.h"

using namespace vaultdev;
using namespace vdtest;

namespace {

const std::vector<std::string> kDates = {"240101", "240102", "240103"};

// Joins the disk's _RecordVideo_ directory with a day directory name made of a fixed prefix, the
// server and the date string, separated by an underscore; every test locates S1/S2/S3/S4 days
// through this one function.
fs::path dayDir(Station& st, char l, const std::string& server, const std::string& date) {
    return st.diskDir(l) / "_RecordVideo_" / ("\xE2\x80\xA2" + server + "_" + date);
}

// Each day directory on a disk takes 1 GiB of its 3.5 GiB.
void fillArchive(Station& st, const std::string& letters) {
    // For each disk and date this creates a Cam1 directory holding one empty .264 file for both S1
    // and S2, and records the date under section Drive_<letter> with the value "/S1/S2", so disk
    // and catalogue agree.
    k3::TIniFile ini(st.tmp.path() / "ArchiveList.ini");
    for (char l : letters)
        for (const auto& date : kDates) {
            for (const char* server : {"S1", "S2"}) {
                fs::create_directories(dayDir(st, l, server, date) / "Cam1");
                touch((dayDir(st, l, server, date) / "Cam1" / "1000001a.264").string());
            }
            ini.WriteString(std::string("Drive_") + l, date, "/S1/S2");
        }
    // Free space is 3.5 GiB minus 1 GiB per pair of day directories. Six directories give 0.5 GiB,
    // four give 1.5 GiB and two give 2.5 GiB, so a 2 GiB need is met only once two dates are gone.
    // Integer division counts an odd leftover directory as nothing.
    st.probe->setFreeFn([](const fs::path& disk) -> std::optional<std::uint64_t> {
        std::uint64_t days = 0;
        std::error_code ec;
        for (fs::directory_iterator it(disk / "_RecordVideo_", ec), end; !ec && it != end; it.increment(ec)) ++days;
        return 7 * GiB / 2 - days / 2 * GiB;   // two servers per date
    });
}

// Makes one file impossible to delete, even for root; undone on destruction.
class Undeletable {
public:
    // As root, permission bits do not stop an unlink, so the inode's immutable flag is set through
    // the FS_IOC_GETFLAGS/SETFLAGS ioctls, and ok_ is true only if both succeed. Otherwise the
    // parent directory loses write permission, which blocks removing the file for an ordinary
    // user.
    explicit Undeletable(const fs::path& file) : file_(file) {
        if (::geteuid() == 0) {
            int fd = ::open(file.c_str(), O_RDONLY);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags |= FS_IMMUTABLE_FL;
                immutable_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
            }
            if (fd >= 0) ::close(fd);
            ok_ = immutable_;
        } else {
            fs::permissions(file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
            ok_ = true;
        }
    }
    // Reverses whichever protection the constructor applied, so the file and its directory can be
    // removed afterwards; nothing is undone when neither step took effect.
    ~Undeletable() {
        if (immutable_) {
            int fd = ::open(file_.c_str(), O_RDONLY);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0) ::close(fd);
        } else if (ok_) {
            fs::permissions(file_.parent_path(), fs::perms::owner_all);
        }
    }
    bool ok() const { return ok_; }

private:
    fs::path file_;
    // immutable_ means the flag was set and must be cleared; ok_ tells the test whether the file
    // is protected at all.
    bool immutable_ = false, ok_ = false;
};

// Start time of a process as the journal of open files names it (field 22 of
// /proc/<pid>/stat).
std::string processStart(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Field 2, the command name, is in parentheses and may itself hold spaces or ')', so parsing
    // starts after the last ')'. The first token there is field 3.
    std::istringstream rest(all.substr(all.rfind(')') + 1));
    std::string field;
    for (int i = 3; i <= 22 && (rest >> field); ++i)
        if (i == 22) return field;
    // A missing process or a short stat line gives an empty string.
    return {};
}

// Collects every (code, text) pair the callback receives. The mutex lets the callback run on a
// thread other than the test's.
struct Events {
    std::mutex m;
    std::vector<std::pair<int, std::string>> list;
    TVaultdev::EventCallBack callback() {
        return [this](std::int32_t code, const std::string& text) {
            std::lock_guard g(m);
            list.emplace_back(code, text);
        };
    }
};

} // namespace

TEST(DiskCleaner, DeletesOldestDatesOnAllDisksUntilSpaceIsBack) {
    Station st("CD");
    fillArchive(st, "CD");
    // The thread tests pass true here. Passing false leaves cleaning to the explicit
    // CleanOldestDays call below.
    auto v = st.make("CD", false, 2 * GiB);
    Events ev;
    v->SetEventCallBack(ev.callback());
    ASSERT_TRUE(v->NeedCleaning());
    std::atomic<bool> stop{false};
    v->CleanOldestDays(stop);
    EXPECT_FALSE(v->NeedCleaning());

    k3::TIniFile ini(st.tmp.path() / "ArchiveList.ini");
    for (char l : std::string("CD")) {
        SCOPED_TRACE(l);
        for (const char* s : {"S1", "S2"}) {
            EXPECT_FALSE(fs::exists(dayDir(st, l, s, "240101")));
            EXPECT_FALSE(fs::exists(dayDir(st, l, s, "240102")));
            EXPECT_TRUE(fs::exists(dayDir(st, l, s, "240103")));
        }
        EXPECT_EQ(ini.ReadSection(std::string("Drive_") + l), std::vector<std::string>{"240103"});
    }
    // One event per day directory and per camera directory, all code 16, oldest date first.
    ASSERT_EQ(ev.list.size(), 2u * 2 * 2 * 2);
    for (const auto& [code, text] : ev.list) EXPECT_EQ(code, 16);
    // The first eight events all name 240101, so both disks lose their oldest date before any disk
    // loses 240102.
    for (std::size_t i = 0; i < 8; ++i) EXPECT_NE(ev.list[i].second.find("240101"), std::string::npos) << i;
    // Directory names in events end with '/', and the second event names the Cam1 directory inside
    // the first.
    EXPECT_EQ(ev.list[0].second.back(), '/');
    EXPECT_NE(ev.list[1].second.find("/Cam1/"), std::string::npos);
}

TEST(DiskCleaner, UndeletableServerDirectoryStaysListedAndTheNextDateGoes) {
    Station st("C");
    fillArchive(st, "C");
    Undeletable lock(dayDir(st, 'C', "S1", "240101") / "Cam1" / "1000001a.264");
    if (!lock.ok()) GTEST_SKIP() << "cannot make a file undeletable here";
    // Space comes back only once three day directories are gone.
    st.probe->setFreeFn([&](const fs::path& disk) -> std::optional<std::uint64_t> {
        std::uint64_t days = 0;
        std::error_code ec;
        for (fs::directory_iterator it(disk / "_RecordVideo_", ec), end; !ec && it != end; it.increment(ec)) ++days;
        return days <= 3 ? 10 * GiB : 1 * GiB;
    });
    auto v = st.make("C", false, 2 * GiB);
    std::atomic<bool> stop{false};
    v->CleanOldestDays(stop);
    k3::TIniFile ini(st.tmp.path() / "ArchiveList.ini");
    EXPECT_TRUE(fs::exists(dayDir(st, 'C', "S1", "240101")));
    EXPECT_FALSE(fs::exists(dayDir(st, 'C', "S2", "240101")));
    // The date stays in the catalogue, listing only the server whose directory survived, written
    // as "S1/".
    EXPECT_EQ(ini.ReadString("Drive_C", "240101", "?"), "S1/");
    EXPECT_FALSE(fs::exists(dayDir(st, 'C', "S1", "240102")));
    EXPECT_FALSE(ini.ValueExists("Drive_C", "240102"));
    EXPECT_TRUE(fs::exists(dayDir(st, 'C', "S1", "240103")));
}

TEST(DiskCleaner, StopRecordingPolicyDeletesNothing) {
    Station st("C");
    fillArchive(st, "C");
    auto v = st.make("C", true, 2 * GiB);
    // Action 1 forbids deleting. With the cleaner thread running, all three dates must still be
    // present 150 ms later.
    v->SetDiskFullAction(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    for (const auto& date : kDates) EXPECT_TRUE(fs::exists(dayDir(st, 'C', "S1", date)));
}

TEST(DiskCleaner, ThreadFreesSpaceAndAWaitingRecordThenGetsADisk) {
    Station st("C");
    fillArchive(st, "C");
    auto v = st.make("C", true, 2 * GiB);
    v->SetDiskFullAction(0);   // as the host does right after creating the instance
    // The record waits for the running pass, then finds room.
    std::string path;
    std::unique_ptr<TWriteFile> f;
    // PrepareFileName yields nothing while no disk has room, so it is polled up to 100 × 40 ms,
    // about 4 s, while the thread cleans.
    for (int i = 0; i < 100 && !f; ++i) {
        f = v->PrepareFileName(at(2024, 1, 31), "Cam", 1, "S3", path, 256, 0);
        if (!f) std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    ASSERT_TRUE(f);
    EXPECT_FALSE(fs::exists(dayDir(st, 'C', "S1", "240101")));
    f->Close();
    const auto t0 = std::chrono::steady_clock::now();
    // Destroying the instance has to stop and join the cleaner thread within 2 s.
    v.reset();   // stops the cleaner
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
}

TEST(DiskCleaner, DirectoriesOfOpenRecordingsAreKeptAndTheNextOldestGoes) {
    Station st("C");
    fillArchive(st, "C");
    // Room for a file, yet cleaning stays due whatever goes.
    st.probe->setFreeFn([](const fs::path&) -> std::optional<std::uint64_t> { return 2 * GiB + 50 * MiB; });
    auto v = st.make("C", false, 2 * GiB);
    Events ev;
    v->SetEventCallBack(ev.callback());

    // S3 records on the oldest date in this process (a file open across midnight) ...
    st.clockNow = at(2024, 1, 1, 23, 59, 50);
    std::string path;
    auto open = v->PrepareFileName(at(2024, 1, 1, 23, 59, 50), "Cam1", 1, "S3", path, 256, 1000);
    ASSERT_TRUE(open);
    touch(path);
    // ... and S4 in another process of this machine, as its journal entry says.
    const fs::path s4 = dayDir(st, 'C', "S4", "240101") / "Cam1";
    fs::create_directories(s4);
    touch((s4 / "2359551a.264").string());
    k3::TIniFile(st.tmp.path() / "ArchiveList.ini").WriteString("Drive_C", "240101", "/S1/S2/S3/S4");
    {
        // The parent process is alive and its start time is readable, so a journal entry named
        // <pid>-<start>-1.open reads as belonging to a running process. Its lines give the
        // directory, the file name and a time line.
        const pid_t other = ::getppid();
        std::ofstream entry(st.tmp.path() / "VaultdevOpen" /
                            (std::to_string(other) + "-" + processStart(other) + "-1.open"));
        entry << s4.string() << "\n2359551a.264\n23 59 55 1\n";
    }

    std::atomic<bool> stop{false};
    v->CleanOldestDays(stop);

    // Every S1 and S2 date is deleted, including the date the open recordings share.
    for (const char* s : {"S1", "S2"})
        for (const auto& date : kDates) EXPECT_FALSE(fs::exists(dayDir(st, 'C', s, date))) << s << " " << date;
    EXPECT_TRUE(fs::exists(path));
    EXPECT_TRUE(fs::exists(fs::path(path).parent_path() / "Video.idx"));
    EXPECT_TRUE(fs::exists(s4 / "2359551a.264"));
    k3::TIniFile ini(st.tmp.path() / "ArchiveList.ini");
    // Only 240101 stays in the catalogue, and its value still lists both S3 and S4.
    EXPECT_EQ(ini.ReadSection("Drive_C"), std::vector<std::string>{"240101"});
    const std::string kept = ini.ReadString("Drive_C", "240101", "");
    EXPECT_NE(kept.find("S3/"), std::string::npos) << kept;
    EXPECT_NE(kept.find("S4/"), std::string::npos) << kept;
    // Event 16 only for what went.
    ASSERT_FALSE(ev.list.empty());
    for (const auto& [code, text] : ev.list) {
        EXPECT_EQ(text.find("S3_"), std::string::npos) << text;
        EXPECT_EQ(text.find("S4_"), std::string::npos) << text;
    }
    open->Close();
}

TEST(DiskCleaner, SavedStopRecordingActionIsInForceBeforeTheFirstCheck) {
    Station st("C");
    fillArchive(st, "C");
    auto v = st.make("C", true, 2 * GiB);   // the cleaner starts with the instance
    // The host applies its saved action after creating the instance.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The thread has already run for 200 ms when action 1 arrives, yet nothing may be gone. The
    // first check therefore waits for the host's action.
    v->SetDiskFullAction(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (const auto& date : kDates) EXPECT_TRUE(fs::exists(dayDir(st, 'C', "S1", date))) << date;
}

TEST(DiskCleaner, AHostThatNeverSetsTheActionGetsTheDefaultAfterTheWait) {
    Station st("C");
    fillArchive(st, "C");
    auto env = st.env(true);
    // The host never calls SetDiskFullAction. After this 100 ms wait the default applies, and the
    // test polls up to 250 × 20 ms for it to delete the oldest date.
    env.diskFullActionWaitMs = 100;
    auto v = std::make_unique<TVaultdev>(2 * GiB, "C", env);
    for (int i = 0; i < 250 && fs::exists(dayDir(st, 'C', "S1", "240101")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(fs::exists(dayDir(st, 'C', "S1", "240101")));
}

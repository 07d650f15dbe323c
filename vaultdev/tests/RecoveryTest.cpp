// Files left open by a process that dies: a killed recording host, and the
// journal rules (entries of running processes untouched, damaged ones dropped).
#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

#include "OpenJournal.h"
#include "TestSupport.h"
#include "WriteFile.h"

extern char** environ;

using namespace vaultdev;
using namespace vdtest;

namespace {

std::vector<TRecordItem> list(TVaultdev& v, const std::string& cam, k3::TDateTime day) {
    std::vector<TRecordItem> items(100);
    items.resize(static_cast<std::size_t>(v.GetRecordList("Server1", cam, items.data(), 100, day)));
    return items;
}

// A pid that surely ran and ended.
pid_t deadPid() {
    pid_t p = ::fork();
    if (p == 0) ::_exit(0);
    ::waitpid(p, nullptr, 0);
    return p;
}

} // namespace

TEST(Recovery, KilledRecorderLeavesEveryFileListedWithItsDuration) {
    // The recorder is another process with the real disk probe: its home is
    // on the build tree's disk.
    TempDir home(K3_DISK_SCRATCH, "vdrecovery");
    const fs::path clip = home.path() / "clip.264";
    const std::string cmd = "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=25 -t 1 -c:v libx264 "
                            "-g 25 -pix_fmt yuv420p -f h264 '" + clip.string() + "'";
    if (std::system(cmd.c_str()) != 0 || !fs::exists(clip)) GTEST_SKIP() << "ffmpeg with libx264 is not available";

    constexpr int kCameras = 6;
    int pipeFd[2];
    ASSERT_EQ(::pipe(pipeFd), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFd[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFd[0]);
    ::setenv("KORVAN3_HOME", home.path().c_str(), 1);
    const std::string cams = std::to_string(kCameras);
    std::vector<std::string> args = {VAULTDEV_CRASH_CHILD, clip.string(), cams};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, VAULTDEV_CRASH_CHILD, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFd[1]);
    char buf[32] = {};
    ASSERT_GT(::read(pipeFd[0], buf, sizeof buf - 1), 0);
    ASSERT_EQ(std::string(buf), "recording\n");
    const auto begun = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(2600));
    ::kill(child, SIGKILL);
    const double ranSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipeFd[0]);
    ASSERT_TRUE(WIFSIGNALED(status));

    // The next instance, on the same home, with the real player library.
    k3::platform::setProgramFolder(home.path());
    k3::setLogFile(home.path() / "Vaultdev.txt");
    TVaultdevEnvironment env;
    env.home = home.path();
    env.volumes = std::make_shared<k3::platform::VolumeTable>(std::make_shared<FakeProbe>());
    env.volumes->load(home.path());
    env.player = korvanPlayLibrary();
    env.startCleaner = false;
    const k3::TDateTime today = k3::now();
    TVaultdev v(0, "C", env);
    for (int c = 1; c <= kCameras; ++c) {
        SCOPED_TRACE(c);
        auto items = list(v, "Cam" + std::to_string(c), today);
        if (items.empty()) items = list(v, "Cam" + std::to_string(c), today - 1);   // killed across midnight
        ASSERT_EQ(items.size(), 1u);
        const double seconds = items[0].Duration & 0xFFFFFF;
        EXPECT_GE(seconds, 2);
        EXPECT_LE(seconds, ranSeconds + 1);
    }
    EXPECT_TRUE(fs::is_empty(home.path() / "VaultdevOpen"));
    TVaultdev again(0, "C", env);
    EXPECT_EQ(again.RecoverOpenFiles(), 0u);
}

TEST(Recovery, OnlyEntriesOfEndedProcessesAreClosed) {
    Station st("C");
    const k3::TDateTime day = at(2024, 1, 31);
    // A handle of this (running) process: its entry must stay untouched.
    auto v = st.make("C");
    std::string path;
    auto live = v->PrepareFileName(day, "Live", 1, "Server1", path, 256, 1000);
    ASSERT_TRUE(live);
    touch(path);

    // Entries as a dead process leaves them: one file that plays, one that does not, one damaged.
    TOpenJournal journal(st.tmp.path() / "VaultdevOpen");
    const pid_t dead = deadPid();
    auto leave = [&](const std::string& cam, int second, int seconds) {
        st.clockNow = day + second / 86400.0;
        std::string p;
        auto f = v->PrepareFileName(day, cam, 3, "Server1", p, 256, 1000);
        touch(p);
        st.player->set(fs::path(p).filename().string(), seconds);
        // Move its journal entry to the dead pid, and forget the handle as a crash would.
        for (auto& e : fs::directory_iterator(journal.dir())) {
            const std::string n = e.path().filename().string();
            std::string mine = std::to_string(::getpid()) + "-";
            if (n.rfind(mine, 0) == 0 && fs::file_size(e.path()) > 0) {
                std::ifstream in(e.path());
                std::string first;
                std::getline(in, first);
                if (first.find(cam) != std::string::npos)
                    fs::rename(e.path(), journal.dir() / (std::to_string(dead) + "-1-" + cam + ".open"));
            }
        }
        (void)f.release();   // the dead process never ended it
    };
    leave("Plays", 100, 42);
    leave("Silent", 200, 0);
    std::ofstream(journal.dir() / (std::to_string(dead) + "-1-x.open")) << "garbage";

    EXPECT_EQ(v->RecoverOpenFiles(), 3u);
    std::vector<TRecordItem> items(10);
    ASSERT_EQ(v->GetRecordList("Server1", "Plays", items.data(), 10, day), 1);
    EXPECT_EQ(items[0].Duration & 0xFFFFFF, 42u);
    EXPECT_EQ(items[0].RecTimeAndChar, (3u << 24) | 100u);
    EXPECT_EQ(v->GetRecordList("Server1", "Silent", items.data(), 10, day), 0);
    // Only the live handle's entry remains; it closes normally.
    std::size_t left = 0;
    for (auto& e : fs::directory_iterator(journal.dir())) left += e.path().extension() == ".open";
    EXPECT_EQ(left, 1u);
    EXPECT_TRUE(live->Close());
    EXPECT_TRUE(fs::is_empty(journal.dir()));
    EXPECT_EQ(v->GetRecordList("Server1", "Live", items.data(), 10, day), 1);
}

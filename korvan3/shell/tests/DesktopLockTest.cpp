// The operator lock-down on the real program: engaged at start from the
// user file, the desktop restored on SIGTERM, engaged again at the next
// start, and restored by the guardian when the program is killed outright.
// The desktop's stop and restore commands are the station's setting; here
// they write to a file, which stands in for the desktop.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/IniFile.h"
#include "korvan3/shell/DesktopLock.h"
#include "korvan3/shell/MainSettings.h"
#include "korvan3/shell/UsersFile.h"
#include "platform/ProgramFolder.h"
#include "TestHome.h"

namespace k3 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

pid_t startStation(const fs::path& home) {
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        const fs::path out = home / "station.out";
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) { dup2(fd, 2); dup2(fd, 1); }
        execl(KORVAN3_BIN, KORVAN3_BIN, "--home", home.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

std::string slurp(const fs::path& f) {
    std::ifstream in(f);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = 30s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (pred()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return pred();
}

bool exited(pid_t pid, std::chrono::milliseconds limit = 30s) {
    return waitUntil([pid] { int st = 0; return waitpid(pid, &st, WNOHANG) == pid; }, limit);
}

TEST(DesktopLock, SwallowsTheKeysThatLeaveTheStation) {
    for (int key : {Qt::Key_Tab, Qt::Key_Escape, Qt::Key_Delete, Qt::Key_Super_L, Qt::Key_Super_R, Qt::Key_Control,
                    Qt::Key_Alt})
        EXPECT_TRUE(lockDownSwallows(key, Qt::NoModifier)) << key;
    EXPECT_TRUE(lockDownSwallows(Qt::Key_F4, Qt::AltModifier));
    EXPECT_TRUE(lockDownSwallows(Qt::Key_D, Qt::MetaModifier));
    EXPECT_FALSE(lockDownSwallows(Qt::Key_A, Qt::NoModifier));
    EXPECT_FALSE(lockDownSwallows(Qt::Key_Return, Qt::NoModifier));
    EXPECT_FALSE(lockDownSwallows(Qt::Key_C, Qt::ControlModifier));
}

TEST(DesktopLock, TheDesktopComesBackOnSigtermAndAfterAKill) {
    const fs::path home = test::makeTempHome();
    const fs::path desk = home / "desktop.log";
    {
        TK3MainSettingsStruct s;
        s.applyDefaults();
        s.Authorization = true;
        ASSERT_TRUE(MainSettingsFile::Save(s, home / "MS.o"));
        TUsersFileContent c;
        c.options = {true, "admin", true, true};   // automatic login, lock-down on
        TK3User admin;
        admin.Login = "admin";
        admin.Pass = "secret";
        admin.admin = true;
        c.users = {admin};
        ASSERT_TRUE(saveUsersFile(home / "users.sec", c));
        TIniFile ini(home / "Settings" / "Authorization.ini");
        ASSERT_TRUE(ini.WriteString("LockDown", "StopDesktop", "echo stopped >> '" + desk.string() + "'"));
        ASSERT_TRUE(ini.WriteString("LockDown", "RestoreDesktop", "echo restored >> '" + desk.string() + "'"));
    }
    pid_t pid = startStation(home);
    ASSERT_TRUE(waitUntil([&] { return slurp(desk) == "stopped\n"; })) << slurp(home / "station.out");
    ::kill(pid, SIGTERM);
    ASSERT_TRUE(exited(pid));
    // The restore command is waited for a bounded time only, so on a loaded
    // machine its line may land just after the station has gone.
    EXPECT_TRUE(waitUntil([&] { return slurp(desk) == "stopped\nrestored\n"; }, 10s)) << slurp(desk);

    // The flag stays in the user file: the next start engages it again.
    pid = startStation(home);
    ASSERT_TRUE(waitUntil([&] { return slurp(desk) == "stopped\nrestored\nstopped\n"; }))
        << slurp(home / "station.out");
    // Killed without a chance to clean up: the guardian restores the desktop.
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(exited(pid));
    EXPECT_TRUE(waitUntil([&] { return slurp(desk) == "stopped\nrestored\nstopped\nrestored\n"; }, 10s))
        << slurp(desk);
    // No password on any command line or in the log.
    EXPECT_EQ(slurp(home / "Log.txt").find("secret"), std::string::npos);
}

} // namespace
} // namespace k3

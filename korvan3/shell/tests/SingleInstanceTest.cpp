// The real program on one station home: a second start brings the first
// window forward and exits without touching any file; a start while the
// first is still coming up says "Wait few seconds"; SIGTERM shuts the first
// down in order, saving its settings.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/LocalWindows.h"
#include "platform/ProgramFolder.h"
#include "TestHome.h"

namespace k3 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Forks and runs the built program in the child with the offscreen Qt platform, stdout and stderr
// sent to errFile and --home pointing at home; the parent gets the child's pid. Exit code 127
// marks a failed exec.
pid_t startStation(const fs::path& home, const fs::path& errFile) {
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        const int fd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) { dup2(fd, 2); dup2(fd, 1); }
        execl(KORVAN3_BIN, KORVAN3_BIN, "--home", home.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// Polls without blocking every 20 ms until limit. It returns the exit code for a normal exit, -1
// for an end by signal, and nullopt if the child is still running.
std::optional<int> waitExit(pid_t pid, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

// Returns an empty string while the file is absent, which the polling loops treat as not yet
// written.
std::string slurp(const fs::path& f) {
    std::ifstream in(f);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(SingleInstance, SecondStartBringsTheFirstForwardAndExits) {
    const fs::path home = test::makeTempHome();
    const pid_t first = startStation(home, home / "first.err");
    bool up = false;
    // Waits up to 300 × 50 ms, that is 15 s, for a window of the first instance's class.
    for (int i = 0; i < 300 && !up; ++i) {
        up = platform::FindWindow("Korvan3_MainF");
        if (!up) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(up) << slurp(home / "first.err");
    // Removing it here means an MS.o found later can only come from the first instance's shutdown.
    fs::remove(home / "MS.o");

    const pid_t second = startStation(home, home / "second.err");
    const auto rc = waitExit(second, 20s);
    ASSERT_TRUE(rc.has_value());
    EXPECT_EQ(*rc, 0);
    EXPECT_EQ(slurp(home / "second.err").find("Wait few seconds"), std::string::npos);
    // Polls up to 100 × 20 ms for the first instance to log that it was brought to front, since
    // that happens after the second has already exited.
    for (int i = 0; i < 100 && slurp(home / "Log.txt").find("brought to front") == std::string::npos; ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_NE(slurp(home / "Log.txt").find("brought to front"), std::string::npos);
    EXPECT_FALSE(fs::exists(home / "MS.o")) << "the second instance touches no file";

    // SIGTERM: the orderly shutdown, settings written.
    kill(first, SIGTERM);
    const auto rc1 = waitExit(first, 20s);
    ASSERT_TRUE(rc1.has_value()) << "first instance did not end on SIGTERM";
    EXPECT_EQ(*rc1, 0);
    EXPECT_TRUE(fs::exists(home / "MS.o"));
}

TEST(SingleInstance, StartWhileTheOtherHasNoWindowYetSaysWait) {
    const fs::path home = test::makeTempHome();
    platform::NamedMutex held("KORVAN3_Mutex");   // an instance still starting
    // Confirms this process created the mutex, so the started program finds it held while no main
    // window exists.
    ASSERT_FALSE(held.alreadyExisted());
    const pid_t pid = startStation(home, home / "err");
    const auto rc = waitExit(pid, 20s);
    ASSERT_TRUE(rc.has_value());
    EXPECT_EQ(*rc, 0);
    EXPECT_NE(slurp(home / "err").find("Wait few seconds"), std::string::npos);
    // The refusal happens before the station log is opened.
    EXPECT_FALSE(fs::exists(home / "Log.txt")) << "the second instance writes no log of the station";
}

} // namespace
} // namespace k3

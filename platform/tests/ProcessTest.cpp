/*
 * Tests starting, waiting for, polling and terminating child processes through the helper program.
 * It also checks the mapping from Windows program names to Linux names, the lookup of program
 * paths, and the splitting of Windows-style command lines. Exit codes stay available after a wait,
 * and children that end are reaped without being waited for.
 */
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <fstream>
#include <thread>

#include "TempDir.h"

using namespace k3::platform;
using k3::platform::test::TempDir;
namespace fs = std::filesystem;

namespace {

constexpr int kWaitMs = 10000;
const fs::path kHelper = K3_PLATFORM_TEST_HELPER;

// The /proc entry exists while the process runs and while it has ended but is not yet reaped.
bool zombieOrPresent(pid_t pid) { return fs::exists("/proc/" + std::to_string(pid)); }

TEST(Process, ExitCodeIsReported) {
    for (int code : {0, 3, 77}) {
        auto pid = startProcess(kHelper, {"exit", std::to_string(code)});
        ASSERT_TRUE(pid);
        EXPECT_EQ(waitProcess(*pid, kWaitMs), code);
        // A second wait with no timeout returns the same code, so the exit code outlives the first
        // wait.
        EXPECT_EQ(waitProcess(*pid, 0), code);   // kept for a later asker
        EXPECT_FALSE(processRunning(*pid));
    }
}

TEST(Process, ArgumentsReachTheProgramVerbatimWithoutAShell) {
    TempDir tmp;
    // Spaces, a variable name, a quote, a glob, a command separator and an empty string all arrive
    // unchanged, which a shell would not allow. The helper writes each argument on its own line.
    const std::vector<std::string> args = {"two words", "$HOME", "a\"b", "*", "; rm -rf x", ""};
    std::vector<std::string> all = {"args", (tmp / "out").string()};
    all.insert(all.end(), args.begin(), args.end());
    auto pid = startProcess(kHelper, all);
    ASSERT_TRUE(pid);
    ASSERT_EQ(waitProcess(*pid, kWaitMs), 0);
    std::ifstream in(tmp / "out");
    std::vector<std::string> got;
    for (std::string line; std::getline(in, line);) got.push_back(line);
    EXPECT_EQ(got, args);
}

TEST(Process, MissingProgramDoesNotStart) {
    k3::platform::test::TempHome home;   // the failure is logged there
    // Both an absolute path that does not exist and a bare name found nowhere on the search path
    // fail to start.
    EXPECT_FALSE(startProcess("/nonexistent/k3player", {}));
    EXPECT_FALSE(startProcess("k3-no-such-program-anywhere", {}));
}

TEST(Process, RunningUntilTerminatedWithTheGivenExitCode) {
    auto pid = startProcess(kHelper, {"sleep", "60000"});
    ASSERT_TRUE(pid);
    EXPECT_TRUE(processRunning(*pid));
    // A 50 ms wait on a running child returns no value.
    EXPECT_FALSE(waitProcess(*pid, 50));
    EXPECT_TRUE(terminateProcess(*pid, 1));
    EXPECT_EQ(waitProcess(*pid, kWaitMs), 1);
    EXPECT_FALSE(processRunning(*pid));
    // Terminating a process that has already ended and been waited for fails.
    EXPECT_FALSE(terminateProcess(*pid, 1));
}

TEST(Process, AProgramIgnoringSigtermIsKilled) {
    TempDir tmp;
    auto pid = startProcess(kHelper, {"ignore-term", (tmp / "ready").string()});
    ASSERT_TRUE(pid);
    // The helper creates the ready file once it ignores SIGTERM. Terminating before that would not
    // test the escalation.
    for (int i = 0; i < kWaitMs / 10 && !fs::exists(tmp / "ready"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(tmp / "ready"));
    ASSERT_TRUE(terminateProcess(*pid, 5));
    // terminateProcess goes further than SIGTERM: the process survives 500 ms, then ends,
    // reporting the code given to terminateProcess.
    EXPECT_FALSE(waitProcess(*pid, 500));   // SIGTERM alone does not end it
    EXPECT_EQ(waitProcess(*pid, kWaitMs), 5);
}

TEST(Process, EndedChildrenAreReapedWithoutBeingWaitedFor) {
    auto pid = startProcess(kHelper, {"exit", "0"});
    ASSERT_TRUE(pid);
    for (int i = 0; i < kWaitMs / 10 && zombieOrPresent(*pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(zombieOrPresent(*pid));
}

TEST(Process, ChildDoesNotInheritIgnoredSignals) {
    // SIGTERM is ignored only while the child starts. The child must still die from SIGTERM, so
    // the ignored disposition is not inherited.
    std::signal(SIGTERM, SIG_IGN);
    auto pid = startProcess(kHelper, {"sleep", "60000"});
    std::signal(SIGTERM, SIG_DFL);
    ASSERT_TRUE(pid);
    ::kill(*pid, SIGTERM);
    // A death by signal is reported as 128 plus the signal number.
    EXPECT_EQ(waitProcess(*pid, kWaitMs), 128 + SIGTERM);
}

TEST(ProgramNames, WindowsNamesMapToLinuxNames) {
    // Only the known Windows program names are renamed. Other names, including ones already in
    // Linux form, pass through unchanged.
    const std::pair<const char*, const char*> table[] = {
        {"VUzediz.exe", "k3player"},     {"arcsaver.exe", "arcsaver"},     {"DAVAdevera.exe", "k3eventsd"},
        {"Events_Viewer.exe", "k3eventview"}, {"onvif.exe", "k3onvif"},    {"RECORDER.exe", "k3recorder"},
        {"Video_Converter.exe", "k3converter"}, {"other.exe", "other.exe"}, {"k3player", "k3player"},
    };
    for (auto [win, linux] : table) EXPECT_EQ(linuxProgramName(win), linux) << win;
}

TEST(ProgramNames, ProgramsAreFoundBesideThisOneThenOnThePath) {
    // The folder of this program is searched first, then PATH. An absolute path is returned as
    // given.
    EXPECT_EQ(programPath("platform_test_helper"), kHelper);
    EXPECT_EQ(programPath("sh").filename(), "sh");
    EXPECT_TRUE(fs::exists(programPath("sh")));
    EXPECT_EQ(programPath("/opt/x/prog"), fs::path("/opt/x/prog"));
}

TEST(SplitCommandLine, WindowsStyle) {
    struct Case {
        const char* line;
        std::vector<std::string> words;
    };
    // Whitespace separates words, and a leading quote groups text up to the closing quote, which
    // is removed. A quote inside an unquoted word is kept as written, as in "ab\"cd" or key="a.
    // Text right after a closing quote joins the same word, as in "a bc". An unterminated quote
    // runs to the end of the line, and a pair of quotes makes an empty word.
    const Case cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"a b  c", {"a", "b", "c"}},
        {"\"C:\\Program Files\\x.exe\" -p 1", {"C:\\Program Files\\x.exe", "-p", "1"}},
        {"\"\" x", {"", "x"}},
        {"ab\"cd ef", {"ab\"cd", "ef"}},
        {"key=\"a b\"", {"key=\"a", "b\""}},
        {"\"a b\"c d", {"a bc", "d"}},
        {"\"unterminated rest", {"unterminated rest"}},
        {" lead trail ", {"lead", "trail"}},
    };
    for (const Case& c : cases) EXPECT_EQ(splitCommandLine(c.line), c.words) << c.line;
}

} // namespace

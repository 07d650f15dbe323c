/*
 * Tests the log writer. setLogFile picks the target: an empty path means Log.txt in the
 * KORVAN3_HOME folder, and a bare name is placed in that folder too. WriteLog appends one line per
 * call, "dd.mm.yyyy hh:nn:ss : text" ended by CR LF, and returns false when the file cannot be
 * written. The target is chosen through free functions, so each test sets it before writing. Lines
 * from concurrent writers must stay whole.
 */
#include "common/K3Logger.h"

#include "TestDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace {

std::string slurp(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST(K3Logger, LineFormatIsDateTimeColonTextCrLf) {
    k3test::TempDir dir;
    auto file = dir.path() / "Log.txt";
    k3::setLogFile(file);
    EXPECT_EQ(k3::logFile(), file);
    ASSERT_TRUE(k3::WriteLog("K3: first"));
    ASSERT_TRUE(k3::WriteLog("second : with colon"));
    std::string text = slurp(file);
    // The text follows the " : " separator exactly as given, so a colon inside the text is not
    // altered.
    std::regex line(R"((\d{2}\.\d{2}\.\d{4} \d{2}:\d{2}:\d{2} : K3: first\r\n)"
                    R"(\d{2}\.\d{2}\.\d{4} \d{2}:\d{2}:\d{2} : second : with colon\r\n))");
    EXPECT_TRUE(std::regex_match(text, line)) << text;
}

TEST(K3Logger, DefaultFileIsLogTxtInStationHome) {
    k3test::TempDir dir;
    ::setenv("KORVAN3_HOME", dir.path().c_str(), 1);
    // An empty path selects the default name in the home folder set just above.
    k3::setLogFile({});
    EXPECT_EQ(k3::logFile(), dir.path() / "Log.txt");
    k3::setLogFile("Vaultdev.txt");   // a bare name lies in the home as well
    EXPECT_EQ(k3::logFile(), dir.path() / "Vaultdev.txt");
    EXPECT_TRUE(k3::WriteLog("x"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "Vaultdev.txt"));
    ::unsetenv("KORVAN3_HOME");
}

TEST(K3Logger, FailedWriteReturnsFalse) {
    k3test::TempDir dir;
    std::filesystem::create_directory(dir.path() / "adir");
    // A directory cannot be opened for appending, so every write to it reports failure.
    k3::setLogFile(dir.path() / "adir");   // a directory cannot be opened for appending
    EXPECT_FALSE(k3::WriteLog("lost"));
    EXPECT_FALSE(k3::WriteLog("lost again"));   // still false; stderr told once
}

TEST(K3Logger, ConcurrentWritersGiveWholeLines) {
    k3test::TempDir dir;
    auto file = dir.path() / "Log.txt";
    k3::setLogFile(file);
    constexpr int kThreads = 8, kLines = 200;
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t)
        ts.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                k3::WriteLog("thread " + std::to_string(t) + " line " + std::to_string(i) + " " +
                             std::string(100, static_cast<char>('a' + t)));
        });
    for (auto& th : ts) th.join();
    std::string text = slurp(file);
    std::regex one(R"(\d{2}\.\d{2}\.\d{4} \d{2}:\d{2}:\d{2} : thread (\d) line (\d+) ([a-h]{100}))");
    std::set<std::pair<int, int>> seen;
    std::size_t pos = 0;
    int lines = 0;
    // Each CR LF-ended line must match the pattern in full, and its letter run must match its
    // thread number.
    while (pos < text.size()) {
        std::size_t end = text.find("\r\n", pos);
        ASSERT_NE(end, std::string::npos) << "last line without CR LF";
        std::string l = text.substr(pos, end - pos);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, one)) << "torn line: " << l;
        int t = std::stoi(m[1]);
        EXPECT_EQ(m[3].str(), std::string(100, static_cast<char>('a' + t)));
        seen.insert({t, std::stoi(m[2])});
        ++lines;
        pos = end + 2;
    }
    // 8 × 200 = 1600 lines, and each (thread, line) pair is seen once, so none was lost or written
    // twice.
    EXPECT_EQ(lines, kThreads * kLines);
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
}

} // namespace

/*
 * Checks three helpers against controlled inputs: the CPU load meter, the documents-folder lookup
 * and the beep hook. The CPU load meter is fed two successive stat file contents from a temporary
 * directory. The first sample always reads 0, and the second gives the rounded busy percentage
 * between the two. The documents-folder lookup runs with HOME pointed at a temporary directory and
 * the XDG variables removed; the fixture puts them back afterwards. The beep hook is checked by
 * installing a recording handler and then clearing it.
 */
#include "platform/SystemInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "TempDir.h"

using namespace k3::platform;
using k3::platform::test::TempDir;
using k3::platform::test::writeText;
namespace fs = std::filesystem;

namespace {

// Busy goes into the user field, idle into the idle field and iowait into the fifth field. The
// guest fields are 7 in every sample, so they cancel out. The per-core cpu0 line is the same in
// both samples, so the expected loads hold only if the meter reads the aggregate "cpu " line.
std::string statLine(unsigned long long busy, unsigned long long idle, unsigned long long iowait = 0) {
    // user nice system idle iowait irq softirq steal guest guest_nice
    return "cpu  " + std::to_string(busy) + " 0 0 " + std::to_string(idle) + " " + std::to_string(iowait) +
           " 0 0 0 7 7\ncpu0 1 2 3 4 5 6 7 8 9 10\nintr 1\n";
}

TEST(CpuLoadMeter, LoadBetweenTwoSamples) {
    struct Case {
        const char* what;
        std::string first, second;
        int load;
    };
    // Traces: half busy gives a busy delta of 50 over a total of 100, so 50. For iowait, busy 100
    // over 100+50+50 gives 50. The rounding cases are 1/200 = 0.5 → 1, 2/3 → 67 and 1/300 → 0.
    // Counters that fall, a zero total delta and an unparsable second file all give 0 instead of a
    // negative value or a division by zero.
    const Case cases[] = {
        {"half busy", statLine(100, 100), statLine(150, 150), 50},
        {"all busy", statLine(0, 0), statLine(300, 0), 100},
        {"idle", statLine(10, 10), statLine(10, 400), 0},
        {"iowait counts as idle", statLine(0, 0, 0), statLine(100, 50, 50), 50},
        {"rounds half up", statLine(0, 0), statLine(1, 199), 1},        // 0.5
        {"rounds to nearest", statLine(0, 0), statLine(2, 1), 67},      // 66.67
        {"rounds down below half", statLine(0, 0), statLine(1, 299), 0},  // 0.33
        {"counters reset", statLine(1000, 1000), statLine(5, 5), 0},
        {"no time passed", statLine(10, 10), statLine(10, 10), 0},
        {"damaged second file", statLine(10, 10), "garbage\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh directory and meter, so no earlier sample leaks into the next
        // case.
        TempDir tmp;
        // The meter is built before the file exists, so construction must not need the file.
        CpuLoadMeter m(tmp / "stat");
        writeText(tmp / "stat", c.first);
        EXPECT_EQ(m.sample(), 0);   // the first sample has nothing to compare with
        writeText(tmp / "stat", c.second);
        EXPECT_EQ(m.sample(), c.load);
    }
}

// An unreadable file must give 0 on every call, not only on the first.
TEST(CpuLoadMeter, MissingFileGivesZero) {
    CpuLoadMeter m("/nonexistent/stat");
    EXPECT_EQ(m.sample(), 0);
    EXPECT_EQ(m.sample(), 0);
}

// The default-constructed meter reads the system's own stat file, whose load varies, so only the
// 0..100 range can be checked.
TEST(CpuLoadMeter, RealProcStatStaysInRange) {
    CpuLoadMeter m;
    EXPECT_EQ(m.sample(), 0);
    int load = m.sample();
    EXPECT_GE(load, 0);
    EXPECT_LE(load, 100);
}

// Keeps HOME and the XDG variables of the test run.
class DocumentsFolder : public ::testing::Test {
protected:
    // An unset variable is saved as nullopt, not as an empty string, so that TearDown can unset it
    // again. XDG_CONFIG_HOME is removed so the lookup falls back to $HOME/.config, where the tests
    // write user-dirs.dirs.
    void SetUp() override {
        for (const char* v : {"HOME", "XDG_DOCUMENTS_DIR", "XDG_CONFIG_HOME"}) {
            const char* s = std::getenv(v);
            saved_.emplace_back(v, s ? std::optional<std::string>(s) : std::nullopt);
            unsetenv(v);
        }
        setenv("HOME", tmp_.path().c_str(), 1);
    }
    void TearDown() override {
        for (auto& [k, v] : saved_) {
            if (v) setenv(k.c_str(), v->c_str(), 1); else unsetenv(k.c_str());
        }
    }
    TempDir tmp_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// With no variable and no user-dirs file, the result is $HOME/Documents.
TEST_F(DocumentsFolder, DefaultIsDocumentsInTheHome) { EXPECT_EQ(documentsFolder(), tmp_ / "Documents"); }

TEST_F(DocumentsFolder, EnvironmentWins) {
    writeText(tmp_ / ".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    // The variable wins even though the file names another folder.
    setenv("XDG_DOCUMENTS_DIR", "/srv/docs", 1);
    EXPECT_EQ(documentsFolder(), fs::path("/srv/docs"));
}

TEST_F(DocumentsFolder, UserDirsFileIsRead) {
    struct Case {
        std::string content;
        fs::path expected;
    };
    // "$HOME" is expanded and an absolute path is kept as written. An unquoted relative value, and
    // "$HOMEX", which is not the HOME variable, both fall back to the default.
    const Case cases[] = {
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", tmp_ / "Dokumente"},
        {"XDG_DOCUMENTS_DIR=\"/data/docs\"\n", "/data/docs"},
        {"XDG_DOCUMENTS_DIR=\"$HOME\"\n", tmp_.path()},
        {"XDG_DOCUMENTS_DIR=relative\n", tmp_ / "Documents"},
        {"XDG_DOCUMENTS_DIR=\"$HOMEX/a\"\n", tmp_ / "Documents"},
    };
    for (const Case& c : cases) {
        // All cases share one home and each overwrites the file, so no result can come from an
        // earlier case.
        writeText(tmp_ / ".config/user-dirs.dirs", c.content);
        EXPECT_EQ(documentsFolder(), c.expected) << c.content;
    }
}

TEST(Beep, GoesToTheInstalledHandler) {
    std::vector<std::pair<int, int>> beeps;
    // With no handler installed the call must do nothing, not crash.
    Beep(100, 10);   // no handler: nothing happens
    setBeepHandler([&](int f, int d) { beeps.emplace_back(f, d); });
    Beep(1000, 200);
    // An empty function removes the handler, so only the 1000/200 call is recorded.
    setBeepHandler({});
    Beep(500, 50);
    ASSERT_EQ(beeps.size(), 1u);
    EXPECT_EQ(beeps[0], std::make_pair(1000, 200));
}

} // namespace

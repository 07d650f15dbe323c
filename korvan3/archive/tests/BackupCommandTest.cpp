// The backup program's command line: items and order, colours in the order
// the program reads them, and paths that reach a real started program intact.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "korvan3/archive/BackupCommand.h"
#include "platform/Process.h"

namespace k3 {
namespace {

namespace fs = std::filesystem;

TEST(BackupCommand, LanguageCodes)
{
    EXPECT_EQ(langCode(TLang::lUKR), "UKR");
    EXPECT_EQ(langCode(TLang::LENG), "ENG");
    EXPECT_EQ(langCode(TLang::lRUS), "RUS");
}

TEST(BackupCommand, ColoursAreBlueGreenRed)
{
    EXPECT_EQ(toBgr(QColor(0x11, 0x22, 0x33)), 0x332211u);
    EXPECT_EQ(toBgr(QColor(255, 0, 0)), 255u);
    EXPECT_EQ(toBgr(QColor(0, 0, 255)), 16711680u);
}

struct LineCase {
    const char* lang;
    std::uint32_t back, font;
    const char* file;
    const char* text;
};

TEST(BackupCommand, ItemsSeparatedBySingleBlanks)
{
    const LineCase cases[] = {
        {"UKR", 0, 16777215, "/srv/a/C/Cam1/120000 1a.264",
         "LANG UKR Back_Color 0 Font_Color 16777215 \"/srv/a/C/Cam1/120000 1a.264\""},
        {"ENG", 4210752, 65280, "/x.264", "LANG ENG Back_Color 4210752 Font_Color 65280 \"/x.264\""},
        {"RUS", 1, 2, "/with  two blanks/f.264", "LANG RUS Back_Color 1 Font_Color 2 \"/with  two blanks/f.264\""},
    };
    for (const LineCase& c : cases) {
        const TBackupCommand cmd{c.lang, c.back, c.font, c.file};
        EXPECT_EQ(cmd.commandLine(), c.text);
        const std::vector<std::string> expected = {"LANG", c.lang, "Back_Color", std::to_string(c.back),
                                                   "Font_Color", std::to_string(c.font), c.file};
        EXPECT_EQ(cmd.arguments(), expected);
        // The text splits back into the same items the program is given.
        EXPECT_EQ(platform::splitCommandLine(cmd.commandLine()), expected) << c.text;
    }
}

// A started program gets every item as one argument, whatever the path holds.
TEST(BackupCommand, PathsArriveIntactAtAStartedProgram)
{
    const fs::path dir = fs::temp_directory_path() / ("k3backup_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    const char* paths[] = {"/srv/archive/C/Gate/120000 1a.264", "/srv/\"quoted\" dir/010203 3a.264",
                           "/srv/it's; $(rm -rf x) `y`/a b.264", "/srv/Камера 1/000000 2a.264"};
    int n = 0;
    for (const char* path : paths) {
        const TBackupCommand cmd{"ENG", 123, 456, path};
        const fs::path out = dir / ("args" + std::to_string(n++));
        // A probe that writes its arguments one per line.
        std::vector<std::string> args = {"-c", "printf '%s\\n' \"$@\" > '" + out.string() + "'", "probe"};
        const auto items = cmd.arguments();
        args.insert(args.end(), items.begin(), items.end());
        const auto pid = platform::startProcess("/bin/sh", args);
        ASSERT_TRUE(pid);
        ASSERT_EQ(platform::waitProcess(*pid, 10000), 0);
        std::ifstream in(out);
        std::vector<std::string> got;
        for (std::string line; std::getline(in, line);) got.push_back(line);
        EXPECT_EQ(got, items) << path;
    }
    fs::remove_all(dir);
}

} // namespace
} // namespace k3

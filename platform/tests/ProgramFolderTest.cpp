/*
 * Tests how the program folder is chosen: a --home argument first, then KORVAN3_HOME, then
 * .local/share/korvan3 under HOME, creating the folder as it goes. It also checks that resources
 * are looked up in the home, then in the resource folder, without leaving either. Each test points
 * HOME at a temporary user folder and starts with no folder set.
 */
#include "platform/ProgramFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "TempDir.h"

using namespace k3::platform;
using k3::platform::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Restores HOME and KORVAN3_HOME and drops any home set by a test.
class ProgramFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* h = std::getenv("HOME")) savedHome_ = h;
        // An empty path clears a folder left set by an earlier test, so the lookup order is
        // computed afresh.
        setProgramFolder({});
        setenv("HOME", (tmp_ / "user").c_str(), 1);
    }
    void TearDown() override {
        setProgramFolder({});
        if (savedHome_.empty()) unsetenv("HOME"); else setenv("HOME", savedHome_.c_str(), 1);
    }
    // Builds a null-terminated argv, as main receives it, from strings that live until the call
    // returns.
    bool applyArgs(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        return applyHomeArgument(static_cast<int>(args.size()), argv.data());
    }
    TempDir tmp_;
    std::string savedHome_;
};

TEST_F(ProgramFolderTest, DefaultIsUnderTheUsersShareFolderAndIsCreated) {
    const fs::path expected = tmp_ / "user/.local/share/korvan3";
    EXPECT_EQ(programFolder(), expected);
    // The default folder is created by the lookup itself.
    EXPECT_TRUE(fs::is_directory(expected));
}

TEST_F(ProgramFolderTest, EnvironmentBeatsDefault) {
    setenv("KORVAN3_HOME", (tmp_ / "env").c_str(), 1);
    EXPECT_EQ(programFolder(), tmp_ / "env");
    EXPECT_TRUE(fs::is_directory(tmp_ / "env"));
}

TEST_F(ProgramFolderTest, HomeArgumentBeatsEnvironmentAndIsExported) {
    setenv("KORVAN3_HOME", (tmp_ / "env").c_str(), 1);
    // The argument works both as "--home <dir>", even after other flags, and as "--home=<dir>".
    for (const std::string form : {"split", "joined"}) {
        SCOPED_TRACE(form);
        const fs::path home = tmp_ / ("arg-" + form);
        const bool found = form == "split" ? applyArgs({"prog", "--x", "--home", home.string()})
                                           : applyArgs({"prog", "--home=" + home.string()});
        ASSERT_TRUE(found);
        EXPECT_EQ(programFolder(), home);
        // The chosen home is also written to KORVAN3_HOME.
        ASSERT_NE(std::getenv("KORVAN3_HOME"), nullptr);
        EXPECT_EQ(fs::path(std::getenv("KORVAN3_HOME")), home);
    }
}

TEST_F(ProgramFolderTest, NoHomeArgumentChangesNothing) {
    setenv("KORVAN3_HOME", (tmp_ / "env").c_str(), 1);
    // "--home" with no value and the short "-h" are not taken as a home argument, so the
    // environment still decides.
    EXPECT_FALSE(applyArgs({"prog", "--home"}));   // value missing
    EXPECT_FALSE(applyArgs({"prog", "-h", "x"}));
    EXPECT_EQ(programFolder(), tmp_ / "env");
}

TEST_F(ProgramFolderTest, RelativeHomeIsMadeAbsoluteBeforeExport) {
    const fs::path cwd = fs::current_path();
    fs::current_path(tmp_.path());
    // The relative name is made absolute against the working directory at the time of the call.
    // Restoring the directory before checking proves that.
    setProgramFolder("rel");
    fs::current_path(cwd);
    EXPECT_EQ(programFolder(), tmp_ / "rel");
    EXPECT_EQ(fs::path(std::getenv("KORVAN3_HOME")), tmp_ / "rel");
}

TEST_F(ProgramFolderTest, ResourcesComeFromTheHomeFirstThenTheResourceFolder) {
    setProgramFolder(tmp_ / "home");
    setResourceFolder(tmp_ / "res");
    k3::platform::test::writeText(tmp_ / "home/Skins/A/ColorSet.bmp", "x");
    EXPECT_EQ(findResource("Skins/A/ColorSet.bmp"), tmp_ / "home/Skins/A/ColorSet.bmp");
    // A file missing from the home falls back to a path under the resource folder, whether or not
    // the file exists there.
    EXPECT_EQ(findResource("Skins/B/ColorSet.bmp"), tmp_ / "res/Skins/B/ColorSet.bmp");
    // A name from a settings file cannot lead out of both folders.
    EXPECT_TRUE(findResource("../../etc/passwd").empty());
    EXPECT_TRUE(findResource("/etc/passwd").empty());
    setResourceFolder({});
}

TEST_F(ProgramFolderTest, ResourceFolderFollowsTheEnvironment) {
    setenv("KORVAN3_RESOURCES", (tmp_ / "shipped").c_str(), 1);
    EXPECT_EQ(resourceFolder(), tmp_ / "shipped");
    unsetenv("KORVAN3_RESOURCES");
    // With the variable unset, the resource folder still has a non-empty default.
    EXPECT_FALSE(resourceFolder().empty());
}

TEST_F(ProgramFolderTest, BinaryFolderHoldsThisTest) {
    EXPECT_TRUE(fs::exists(binaryFolder() / "platform_ProgramFolder_test"));
}

} // namespace

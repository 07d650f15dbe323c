// The C interface end to end, in process, through libVaultdev.so: create an
// instance on a fresh home, record a real clip, list it, name its directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Vaultdev.h"
#include "common/DateTime.h"
#include "platform/ProgramFolder.h"
#include "testsupport/TempDir.h"

namespace {

namespace fs = std::filesystem;

std::string lengthPrefixed(const std::uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

TEST(VaultdevExports, RecordListAndNameAFileOnTheDefaultDisk) {
    // The library's own volume table asks the real disk: a home on the build tree's disk.
    const fs::path home = k3::testing::makeTempDirIn(K3_DISK_SCRATCH, "vdexports");
    k3::platform::setProgramFolder(home);

    const fs::path clip = home / "clip.264";
    const std::string cmd = "ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=25 -t 3 -c:v libx264 -g 25 "
                            "-bsf:v h264_mp4toannexb -f h264 -y '" + clip.string() + "'";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "ffmpeg not available";

    const std::uint32_t vd = CreateVaultdev(1 << 20, "");
    ASSERT_NE(vd, 0u);
    EXPECT_STREQ(GetDiskLetters(vd), "C");   // no letters given: the default disk
    SetDiskFullAction(vd, 1);
    EXPECT_EQ(GetDiskFullAction(vd), 1);

    // The host passes the current time; the slot is the second of the clock.
    const k3::TDateTime start = k3::now();
    const int second = k3::secondOfDay(start);
    char fileName[256] = {};
    std::uint32_t handle = 0;
    ASSERT_TRUE(BeginRecordFile(vd, start, "01", 3, "Gate", fileName, sizeof fileName, 5 << 20, &handle));
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(fs::path(fileName).string().starts_with((home / "Archive" / "_RecordVideo_").string())) << fileName;
    fs::copy_file(clip, fileName, fs::copy_options::overwrite_existing);
    EXPECT_TRUE(FlushWriteFile(handle));
    EXPECT_TRUE(EndRecordFile(handle));

    TRecordItem items[8] = {};
    const int n = GetRecordList(vd, "gate", "01", items, 8, start);   // names match without regard to case
    ASSERT_EQ(n, 1);
    EXPECT_NEAR(static_cast<int>(items[0].RecTimeAndChar & 0xFFFFFF), second, 1);
    EXPECT_EQ(items[0].RecTimeAndChar >> 24, 3u);
    EXPECT_EQ(items[0].Duration & 0xFFFFFF, 3u);
    EXPECT_EQ(items[0].Duration >> 24, static_cast<std::uint32_t>('C'));

    std::uint8_t dir[256] = {};
    ASSERT_TRUE(GetDirName(0, "C", "Gate", "01", start, dir));
    EXPECT_EQ(fs::path(lengthPrefixed(dir)).lexically_normal(), fs::path(fileName).parent_path().lexically_normal() / "")
        << lengthPrefixed(dir);

    std::uint8_t names[4 * 256] = {};
    EXPECT_EQ(GetServerList(vd, names, 4, start), 1);
    EXPECT_EQ(lengthPrefixed(names), "Gate");
    EXPECT_EQ(GetCamList(vd, "Gate", names, 4), 1);
    EXPECT_EQ(lengthPrefixed(names), "01");

    // Names that would leave the archive are refused and nothing is written.
    EXPECT_FALSE(BeginRecordFile(vd, start, "../x", 3, "Gate", fileName, sizeof fileName, 5 << 20, &handle));
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(fileName[0], 0);
    fs::remove_all(home);
}

TEST(VaultdevExports, CyrillicNamesMatchWithoutRegardToCaseAndPathsKeepTheirBullet) {
    // A code page without the bullet of the day directories (and with the
    // Cyrillic letters): names in the lists are in it, paths stay UTF-8.
    ::setenv("KORVAN3_CODEPAGE", "ISO-8859-5", 1);
    const fs::path home = k3::testing::makeTempDir("vdcyrillic");
    k3::platform::setProgramFolder(home);
    const fs::path clip = home / "clip.264";
    const std::string cmd = "ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=25 -t 2 -c:v libx264 -g 25 "
                            "-bsf:v h264_mp4toannexb -f h264 -y '" + clip.string() + "'";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "ffmpeg not available";
    const std::uint32_t vd = CreateVaultdev(1 << 20, "");
    ASSERT_NE(vd, 0u);
    const k3::TDateTime start = k3::now();
    char fileName[256] = {};
    std::uint32_t handle = 0;
    ASSERT_TRUE(BeginRecordFile(vd, start, "Камера", 3, "Ворота", fileName, sizeof fileName, 5 << 20, &handle));
    fs::copy_file(clip, fileName, fs::copy_options::overwrite_existing);
    EXPECT_TRUE(EndRecordFile(handle));
    // The same names in capitals: the same catalogue entries and directories.
    ASSERT_TRUE(BeginRecordFile(vd, start + 2.0 / 86400, "КАМЕРА", 3, "ВОРОТА", fileName, sizeof fileName,
                                5 << 20, &handle));
    EXPECT_NE(std::string(fileName).find("\xE2\x80\xA2Ворота_"), std::string::npos) << fileName;
    EXPECT_NE(std::string(fileName).find("/Камера/"), std::string::npos) << fileName;
    fs::copy_file(clip, fileName, fs::copy_options::overwrite_existing);
    EXPECT_TRUE(EndRecordFile(handle));

    TRecordItem items[8] = {};
    EXPECT_GE(GetRecordList(vd, "ворота", "камера", items, 8, start), 1);
    std::uint8_t names[4 * 256] = {};
    ASSERT_EQ(GetServerList(vd, names, 4, start), 1);
    EXPECT_EQ(lengthPrefixed(names), "\xB2\xDE\xE0\xDE\xE2\xD0");   // "Ворота" in ISO-8859-5
    ASSERT_EQ(GetCamList(vd, "ВОРОТА", names, 4), 1);

    std::uint8_t dir[256] = {};
    ASSERT_TRUE(GetDirName(vd, "C", "Ворота", "Камера", start, dir));
    EXPECT_EQ(fs::path(lengthPrefixed(dir)).lexically_normal(), fs::path(fileName).parent_path().lexically_normal() / "")
        << lengthPrefixed(dir);
    fs::remove_all(home);
}

} // namespace

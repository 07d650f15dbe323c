// MS.o: exact bytes, the version check, short and damaged files, and the
// order and stopping rule of export and import.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <vector>

#include "common/AtomicFile.h"
#include "korvan3/shell/MainSettings.h"
#include "platform/MessageBox.h"
#include "TestHome.h"

namespace k3 {
namespace {

namespace fs = std::filesystem;

// Each test gets its own station home, so MS.o is read and written under a fresh temporary folder,
// and every message box is captured instead of shown.
class MainSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        home = test::makeTempHome();
        // The handler records the text, caption and flags of each box and answers IDOK. The
        // handler it displaces is kept in previous so TearDown can put it back; otherwise later
        // code would call a lambda bound to this destroyed fixture.
        previous = platform::setMessageBoxHandler([this](const std::string& text, const std::string& caption, unsigned flags) {
            boxes.push_back({text, caption, flags});
            return platform::IDOK;
        });
    }
    void TearDown() override { platform::setMessageBoxHandler(previous); }

    // Writes the bytes as they stand, with no header or check, so a test can plant short, foreign
    // or altered files where Load looks for MS.o.
    void writeRaw(const fs::path& f, const std::vector<std::uint8_t>& bytes) {
        std::ofstream(f, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    }
    // Dereferences the result of readWholeFile directly, so callers rely on the file having been
    // written first.
    std::vector<std::uint8_t> readRaw(const fs::path& f) { return *readWholeFile(f); }

    struct Box { std::string text, caption; unsigned flags; };
    fs::path home;
    std::vector<Box> boxes;
    platform::MessageBoxHandler previous;
};

// A record with defaults applied, then the signature and version that Load accepts, plus
// recognisable values in several fields. Marking the first and last bytes of RESERVED lets the
// layout test find where that block starts and ends.
TK3MainSettingsStruct sample() {
    TK3MainSettingsStruct s;
    s.applyDefaults();
    s.MainLabel = TK3MainSettingsStruct::kSignature;
    s.MainVersion = TK3MainSettingsStruct::kVersion;
    s.Lang = TLang::LENG;
    s.DiskLetters = "DC";
    s.LogEvents = true;
    s.login = "operator";
    s.MinFreeSize = 0x00030201;   // 197121 MiB, inside the accepted range
    s.synchronize_time = true;
    s.sync_interval = 12;
    s.RESERVED[0] = 0xAA;
    s.RESERVED[163] = 0x55;
    return s;
}

// Checks field offsets in the saved image. Strings are stored as a length byte followed by the
// characters: for example, 22 at offset 0 and then the 22 signature characters at offsets 1 to 22.
TEST_F(MainSettingsTest, SavedFileHasTheExactLayout) {
    auto s = sample();
    ASSERT_TRUE(MainSettingsFile::Save(s));
    const auto b = readRaw(home / "MS.o");
    // 312 bytes is the full current record; a shorter file must still load, as
    // ShortFileOfAnEarlierVersionLoads shows.
    ASSERT_EQ(b.size(), 312u);
    EXPECT_EQ(b[0], 22);
    EXPECT_EQ(std::string(b.begin() + 1, b.begin() + 23), "Korvan 3 Main Settings");
    // Offset 26 holds the version; writing 2 there is one of the refused cases below.
    EXPECT_EQ(b[26], 1);
    EXPECT_EQ(b[27], 0);
    // The skin name is stored as length 4 followed by Gray.
    EXPECT_EQ(b[28], 4);
    EXPECT_EQ(std::string(b.begin() + 29, b.begin() + 33), "Gray");
    EXPECT_EQ(b[49], 0);       // etNormal
    EXPECT_EQ(b[50], 1);       // LENG
    EXPECT_EQ(b[52], 170);     // RightOffset
    EXPECT_EQ(b[56], 70);      // BottomOffset
    // DiskLetters "DC" is stored as length 2 followed by the letters.
    EXPECT_EQ(b[60], 2);
    EXPECT_EQ(b[61], 'D');
    EXPECT_EQ(b[71], 1);
    EXPECT_EQ(b[77], 8);
    EXPECT_EQ(b[98], 1);
    EXPECT_EQ(b[99], 9);       // "localhost"
    EXPECT_EQ(b[135], 0xAA);   // reserved bytes carried unchanged
    // RESERVED[163] lands at 298, so the reserved block fills offsets 135 to 298, which is 164
    // bytes.
    EXPECT_EQ(b[298], 0x55);
    EXPECT_EQ(b[299], 1);
    // MinFreeSize 0x00030201 is stored least significant byte first: 0x01 at offset 300 and 0x03
    // at offset 302.
    EXPECT_EQ(b[300], 0x01);
    EXPECT_EQ(b[302], 0x03);
    EXPECT_EQ(b[306], 1);
    EXPECT_EQ(b[308], 12);

    struct stat st{};
    ASSERT_EQ(::stat((home / "MS.o").c_str(), &st), 0);
    // The saved file must be readable and writable by its owner only, mode 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    TK3MainSettingsStruct back;
    ASSERT_TRUE(MainSettingsFile::Load(back));
    // Comparing whole byte images means the reserved bytes must survive the round trip too.
    EXPECT_EQ(back.toBytes(), s.toBytes());
}

// Load followed by Save must leave every byte unchanged.
TEST_F(MainSettingsTest, SavingTwiceGivesIdenticalBytes) {
    auto s = sample();
    ASSERT_TRUE(MainSettingsFile::Save(s));
    const auto first = readRaw(home / "MS.o");
    TK3MainSettingsStruct again;
    ASSERT_TRUE(MainSettingsFile::Load(again));
    ASSERT_TRUE(MainSettingsFile::Save(again));
    EXPECT_EQ(readRaw(home / "MS.o"), first);
}

TEST_F(MainSettingsTest, SaveTakesDiskSettingsFromStorageAndLoginWhenAuthorizing) {
    auto s = sample();
    s.Authorization = true;
    SettingsSaveContext ctx;
    // With a context, Save takes the disk letters, the disk-full action and, because Authorization
    // is on, the login from these callbacks rather than from the record, and writes them back into
    // s.
    ctx.diskLetters = [] { return std::string("CDEFGHIJKLMN"); };
    ctx.diskFullAction = [] { return std::uint8_t{1}; };
    ctx.currentLogin = [] { return std::string(30, 'u'); };
    ASSERT_TRUE(MainSettingsFile::Save(s, ctx));
    // Twelve letters are cut to the first ten.
    EXPECT_EQ(s.DiskLetters, "CDEFGHIJKL");
    EXPECT_EQ(s.DiskFullAct, 1);
    // A 30-character login is cut to 20.
    EXPECT_EQ(s.login, std::string(20, 'u'));
}

TEST_F(MainSettingsTest, ShortFileOfAnEarlierVersionLoads) {
    auto s = sample();
    auto full = s.toBytes();
    // Only the first 300 bytes are kept, so everything from MinFreeSize at offset 300 onwards is
    // absent.
    std::vector<std::uint8_t> shortFile(full.begin(), full.begin() + 300);
    writeRaw(home / "MS.o", shortFile);
    TK3MainSettingsStruct back;
    ASSERT_TRUE(MainSettingsFile::Load(back));
    // Fields past the end of the file take defaults: synchronize_time off and sync_interval 60.
    EXPECT_FALSE(back.synchronize_time);
    EXPECT_EQ(back.sync_interval, 60);
    EXPECT_EQ(back.MinFreeSize, 0);   // beyond the end of the short file
    EXPECT_TRUE(back.ShowTime);
    EXPECT_EQ(back.DiskLetters, "DC");
    EXPECT_TRUE(boxes.empty());
}

// Load replaces a stored MinFreeSize outside the accepted range with 2000. Here 400000 and -1 are
// replaced, while 0 and 300000 come back as stored.
TEST_F(MainSettingsTest, MinFreeSizeOutOfRangeBecomes2000) {
    struct Case { std::int32_t stored, loaded; };
    for (const Case c : {Case{400000, 2000}, Case{-1, 2000}, Case{0, 0}, Case{300000, 300000}}) {
        auto s = sample();
        s.MinFreeSize = c.stored;
        ASSERT_TRUE(MainSettingsFile::Save(s));
        TK3MainSettingsStruct back;
        ASSERT_TRUE(MainSettingsFile::Load(back));
        EXPECT_EQ(back.MinFreeSize, c.loaded) << c.stored;
    }
}

// Each bad image must make Load return false and show exactly one box with the same text. This
// holds whether the version, one signature character, the length byte or the whole content is
// wrong.
TEST_F(MainSettingsTest, ForeignOrDamagedFilesAreRefusedWithTheMessage) {
    auto withSignature = [] { return sample().toBytes(); };
    std::vector<std::vector<std::uint8_t>> bad;
    { auto b = withSignature(); b[26] = 2; bad.emplace_back(b.begin(), b.end()); }          // version 2
    { auto b = withSignature(); b[5] ^= 0x20; bad.emplace_back(b.begin(), b.end()); }       // one character off
    { auto b = withSignature(); b[0] = 23; bad.emplace_back(b.begin(), b.end()); }          // length byte off
    // Four bytes only, far shorter than the signature.
    bad.push_back({'M', 'Z', 0x90, 0});                                                      // some other file
    // The image has full length, but every byte is 0xFF, so the length byte itself is already
    // wrong.
    bad.push_back(std::vector<std::uint8_t>(312, 0xFF));
    for (const auto& bytes : bad) {
        // The boxes are cleared per case, so the one-box count refers to this image only.
        boxes.clear();
        writeRaw(home / "MS.o", bytes);
        TK3MainSettingsStruct s;
        EXPECT_FALSE(MainSettingsFile::Load(s));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Error Load : Incorrect version");
    }
}

// With no MS.o, Load returns false without a box and without touching the record, so values set
// beforehand survive.
TEST_F(MainSettingsTest, MissingFileIsSilentAndLeavesTheRecord) {
    TK3MainSettingsStruct s;
    s.RightOffset = 123;
    EXPECT_FALSE(MainSettingsFile::Load(s));
    EXPECT_EQ(s.RightOffset, 123);
    EXPECT_TRUE(boxes.empty());
}

// Steps run in list order against the chosen folder. The first step that returns false ends the
// import with one error box, and later steps are not run.
TEST_F(MainSettingsTest, ImportStopsAtTheFirstFailingStepAndReportsError) {
    const fs::path folder = home / "backup";
    fs::create_directories(folder);
    auto s = sample();
    // Saving to an explicit path writes the backup under the name the first step loads.
    ASSERT_TRUE(MainSettingsFile::Save(s, folder / "backup_MS.o"));
    std::vector<std::string> ran;
    TK3MainSettingsStruct live;
    std::vector<SettingsTransferStep> steps = {
        {"main settings", [&](const fs::path& f) { ran.push_back("ms"); return MainSettingsFile::Load(live, f / "backup_MS.o"); }},
        {"screens", [&](const fs::path& f) { ran.push_back("screens"); return fs::exists(f / "ms_0.o"); }},
        {"camera tree", [&](const fs::path&) { ran.push_back("tree"); return true; }},
    };
    // Returns each text key unchanged, so the expected box texts show which keys importSettings
    // and exportSettings look up.
    auto text = [](const std::string& k) { return k; };
    EXPECT_FALSE(importSettings(folder, steps, text));
    // The screens step fails because the folder has no ms_0.o, so the camera tree step never runs.
    EXPECT_EQ(ran, (std::vector<std::string>{"ms", "screens"}));
    EXPECT_EQ(live.DiskLetters, "DC");   // the step already done stays done
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "\"s_Import_settings\" - s_Error");
    EXPECT_EQ(boxes[0].caption, "Korvan 3");
    // Masking with 0xF0 keeps only the icon bits of the flags.
    EXPECT_EQ(boxes[0].flags & 0xF0u, unsigned{platform::MB_ICONERROR});

    boxes.clear();
    // With no folder, export returns false and shows a warning box with the cancel text rather
    // than an error.
    EXPECT_FALSE(exportSettings(std::nullopt, steps, text));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "\"s_Export_settings\" - s_Cancel");
    EXPECT_EQ(boxes[0].flags & 0xF0u, unsigned{platform::MB_ICONWARNING});
}

} // namespace
} // namespace k3

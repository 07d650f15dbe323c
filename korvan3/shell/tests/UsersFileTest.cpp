// The user file byte for byte: header fields at their offsets, an
// administrator written without camera records, a user with two cameras,
// texts cut to 20 characters; round trip; every kind of bad file gives no
// users and is kept aside; the file is owner-only and replaced atomically.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "common/AtomicFile.h"
#include "common/LittleEndian.h"
#include "korvan3/shell/Authorization.h"
#include "korvan3/shell/UsersFile.h"
#include "testsupport/TempDir.h"

namespace k3 {
namespace {

namespace fs = std::filesystem;
using namespace usersfile;

// The shared sample: an administrator then an operator, with header options that set AutoLogin and
// ExtraLock and clear ShowLockedCams. The offsets test and the round trip both check these exact
// values.
TUsersFileContent sample() {
    TUsersFileContent c;
    c.options = {true, "op", false, true};
    TK3User admin;
    admin.Login = "admin";
    admin.Pass = "tarvo";
    admin.admin = true;
    admin.addNew = true;
    admin.Cam.emplace_back("ignored", "for admins");   // written as 0 records
    TK3User op;
    op.Login = "op";
    op.Pass = "secret";
    op.addCam = true;
    op.minimize = true;
    op.Cam.emplace_back("DS4016HC", "01");
    op.Cam.emplace_back("10.0.0.7", "01a");
    c.users = {admin, op};
    return c;
}

// Reads a length-prefixed text: b[at] holds the length and the characters follow it, so "op" at
// offset 18 is byte 2 followed by 'o', 'p'. There is no bounds check, so callers must pass offsets
// that lie inside b.
std::string text(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::string(reinterpret_cast<const char*>(b.data() + at + 1), b[at]);
}

TEST(UsersFile, BytesSitAtTheirOffsets) {
    const auto b = usersFileBytes(sample());
    // Expected size: the header, two user records, and camera records for only the operator's two
    // cameras, because the administrator's camera counts for nothing.
    ASSERT_EQ(b.size(), kHeaderSize + kUserSize + kUserSize + 2 * kCamSize);
    EXPECT_EQ(b[0], 8);
    EXPECT_EQ(text(b, 0), "K3 users");
    EXPECT_EQ(b[9], 2);                                   // version
    EXPECT_EQ(loadLE<std::int32_t>(b.data() + 12), 2);    // user count
    EXPECT_EQ(b[16], 1);                                  // AutoLogin
    EXPECT_EQ(b[17], 0);                                  // ShowLockedCams
    EXPECT_EQ(text(b, 18), "op");                         // AutoLiginUser
    EXPECT_EQ(b[39], 1);                                  // ExtraLock
    // User records follow the header back to back, and the operator's camera records start right
    // after its own record.
    const std::size_t admin = kHeaderSize, op = admin + kUserSize, cams = op + kUserSize;
    // Within a record, the login sits at +0 and the password at +21, since each text field is one
    // length byte plus 20 characters.
    EXPECT_EQ(text(b, admin + 0), "admin");
    EXPECT_EQ(text(b, admin + 21), "tarvo");
    // Flag bytes 42 to 46: for the administrator, bytes 42 and 43 are set, matching admin and
    // addNew in the sample.
    EXPECT_EQ((std::vector<int>{b[admin + 42], b[admin + 43], b[admin + 44], b[admin + 45], b[admin + 46]}),
              (std::vector<int>{1, 1, 0, 0, 0}));
    EXPECT_EQ(loadLE<std::int32_t>(b.data() + admin + 48), 0) << "an administrator has no camera records";
    EXPECT_EQ(text(b, op + 0), "op");
    EXPECT_EQ(text(b, op + 21), "secret");
    // For the operator, bytes 44 and 46 are set, matching addCam and minimize.
    EXPECT_EQ((std::vector<int>{b[op + 42], b[op + 43], b[op + 44], b[op + 45], b[op + 46]}),
              (std::vector<int>{0, 0, 1, 0, 1}));
    EXPECT_EQ(loadLE<std::int32_t>(b.data() + op + 48), 2);
    EXPECT_EQ(text(b, cams + 0), "DS4016HC");
    EXPECT_EQ(text(b, cams + 21), "01");
    EXPECT_EQ(text(b, cams + kCamSize + 0), "10.0.0.7");
    EXPECT_EQ(text(b, cams + kCamSize + 21), "01a");
}

// Every text field is cut to 20 characters: the 25-character login, 22-character password,
// 25-character source and 30-character camera all come back as 20.
TEST(UsersFile, LongTextsAreCutToTwentyCharacters) {
    TUsersFileContent c;
    TK3User u;
    u.Login = std::string(25, 'L');
    u.Pass = std::string(22, 'p');
    u.AddCam_f(std::string(25, 's'), std::string(30, 'c'));
    c.users = {u};
    const auto b = usersFileBytes(c);
    EXPECT_EQ(text(b, kHeaderSize), std::string(20, 'L'));
    EXPECT_EQ(text(b, kHeaderSize + 21), std::string(20, 'p'));
    // The only user is not an administrator, so its one camera record is written straight after
    // its user record.
    EXPECT_EQ(text(b, kHeaderSize + kUserSize), std::string(20, 's'));
    EXPECT_EQ(text(b, kHeaderSize + kUserSize + 21), std::string(20, 'c'));
}

// The administrator's camera, written as zero records, loads back as an empty list. Everything
// else survives the save and load.
TEST(UsersFile, RoundTripKeepsEverythingButAnAdministratorsCameras) {
    testing::TempDir dir;
    const fs::path file = dir / "users.sec";
    ASSERT_TRUE(saveUsersFile(file, sample()));
    const auto r = loadUsersFile(file);
    ASSERT_EQ(r.status, TUsersLoad::Ok);
    EXPECT_TRUE(r.content.options.AutoLogin);
    EXPECT_EQ(r.content.options.AutoLiginUser, "op");
    EXPECT_FALSE(r.content.options.ShowLockedCams);
    EXPECT_TRUE(r.content.options.ExtraLock);
    ASSERT_EQ(r.content.users.size(), 2u);
    EXPECT_TRUE(r.content.users[0].Cam.empty());
    const TK3User& op = r.content.users[1];
    EXPECT_EQ(op.Login, "op");
    EXPECT_EQ(op.Pass, "secret");
    EXPECT_EQ(op.Cam, (std::vector<TAllowCamRecord>{{"DS4016HC", "01"}, {"10.0.0.7", "01a"}}));
    // Saved again, the same bytes.
    EXPECT_EQ(*readWholeFile(file), usersFileBytes(r.content));
    // Only its owner may read it; no temporary file is left beside it.
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The permission bits, masked with 0777, must be exactly owner read and write.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The folder holds a single entry, users.sec itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    // An empty list writes nothing.
    EXPECT_FALSE(saveUsersFile(dir / "empty.sec", {}));
    // Saving an empty list returns false and creates no file.
    EXPECT_FALSE(fs::exists(dir / "empty.sec"));
}

TEST(UsersFile, EveryBadFileGivesNoUsersAndIsKeptAside) {
    const auto good = usersFileBytes(sample());
    // Copies the valid bytes and applies one change, so each case differs from a good file in a
    // single place.
    auto with = [&](auto change) {
        auto b = good;
        change(b);
        return b;
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"wrong signature", with([](auto& b) { b[3] = 'X'; })},
        {"signature length", with([](auto& b) { b[0] = 7; })},
        {"version 1", with([](auto& b) { b[9] = 1; })},
        {"version 3", with([](auto& b) { b[9] = 3; })},
        {"short header", std::vector<std::uint8_t>(good.begin(), good.begin() + 100)},
        {"ends inside a camera record", std::vector<std::uint8_t>(good.begin(), good.end() - 10)},
        {"ends inside a user record", std::vector<std::uint8_t>(good.begin(), good.begin() + kHeaderSize + 30)},
        {"negative user count", with([](auto& b) { storeLE<std::int32_t>(b.data() + 12, -1); })},
        {"huge user count", with([](auto& b) { storeLE<std::int32_t>(b.data() + 12, 0x7fffffff); })},
        {"negative camera count",
         with([](auto& b) { storeLE<std::int32_t>(b.data() + kHeaderSize + kUserSize + 48, -5); })},
        {"huge camera count",
         with([](auto& b) { storeLE<std::int32_t>(b.data() + kHeaderSize + kUserSize + 48, 0x40000000); })},
    };
    // Each case is checked twice: the parser on the bytes alone, then TAuthorization loading the
    // same bytes from disk when it is constructed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A count of 0x7fffffff users, or 0x40000000 cameras, claims far more records than the
        // bytes hold. The test expects Damaged for these, just as for a negative count.
        EXPECT_EQ(parseUsersFile(c.bytes).status, TUsersLoad::Damaged);
        EXPECT_TRUE(parseUsersFile(c.bytes).content.users.empty());
        testing::TempDir dir;
        const fs::path file = dir / "users.sec";
        // Writes the damaged bytes under the ordinary name, so the constructor finds them at load
        // time.
        ASSERT_TRUE(writeFileAtomically(file, c.bytes));
        TAuthorization users(file);
        EXPECT_EQ(users.lastLoad(), TUsersLoad::Damaged);
        EXPECT_TRUE(users.users().empty());
        // The damaged file is still there to look at, and a save cannot overwrite it.
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(*readWholeFile(dir / "users.sec.damaged"), c.bytes);
        // The save writes a fresh users.sec with a default administrator, and the copy kept aside
        // stays byte for byte as it was.
        users.AddDefaultAdministrator("tarvo");
        ASSERT_TRUE(users.SaveUsers());
        EXPECT_EQ(*readWholeFile(dir / "users.sec.damaged"), c.bytes);
    }
    testing::TempDir dir;
    // A file that does not exist is reported as Missing rather than Damaged, and nothing is set
    // aside for it.
    TAuthorization missing(dir / "users.sec");
    EXPECT_EQ(missing.lastLoad(), TUsersLoad::Missing);
    EXPECT_TRUE(missing.users().empty());
    EXPECT_FALSE(fs::exists(dir / "users.sec.damaged"));
}

} // namespace
} // namespace k3

// The user list's checks: rights of each kind of user, the camera check of
// the board serving, logins (letter case, automatic login), the lock-down
// engaged from the file and released at the end, and no password in the log.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/K3Logger.h"
#include "LoginStation.h"
#include "korvan3/shell/Authorization.h"
#include "testsupport/TempDir.h"

namespace k3 {
namespace {

namespace fs = std::filesystem;

struct FakeLock : IDesktopLock {
    std::vector<std::string> calls;
    bool on = false;
    void Engage() override { calls.push_back("engage"); on = true; }
    void Release() override { calls.push_back("release"); on = false; }
    bool Engaged() const override { return on; }
};

class AuthorizationTest : public ::testing::Test {
protected:
    void SetUp() override {
        setLogFile(dir / "Log.txt");
        TUsersFileContent c;
        c.users = test::adminAndOperator({{"DS4016HC", "01"}, {std::string(25, 'S'), "02"}});
        for (int kind = 0; kind < 4; ++kind) {   // one user per single right
            TK3User u;
            u.Login = "r" + std::to_string(kind);
            u.Pass = "x";
            (kind == 0 ? u.addCam : kind == 1 ? u.exit : kind == 2 ? u.minimize : u.addNew) = true;
            c.users.push_back(u);
        }
        c.options.AutoLiginUser = "op";
        ASSERT_TRUE(saveUsersFile(file(), c));
    }
    fs::path file() const { return dir / "users.sec"; }
    testing::TempDir dir;
};

TEST_F(AuthorizationTest, RightsOfEveryKindOfUser) {
    TAuthorization users(file());
    ASSERT_EQ(users.users().size(), 6u);
    struct Case {
        bool authorization;
        const char* login;   // nullptr: nobody logged in
        bool addCam, exit, minimize, other, administrator;
    } cases[] = {
        {false, nullptr, true, true, true, true, true},      // login off: everything allowed
        {true, nullptr, false, false, false, false, false},
        {true, "admin", true, true, true, true, true},
        {true, "op", false, false, false, false, false},
        {true, "r0", true, false, false, false, false},
        {true, "r1", false, true, false, false, false},
        {true, "r2", false, false, true, false, false},
        {true, "r3", false, false, false, false, false},     // managing users is no right of the window
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.login ? c.login : "nobody");
        users.SetAuthorization(c.authorization);
        users.CurrentUser = nullptr;
        if (c.login) ASSERT_TRUE(users.LoginUser(c.login));
        EXPECT_EQ(users.HasRight(urAddCam), c.addCam);
        EXPECT_EQ(users.HasRight(urExit), c.exit);
        EXPECT_EQ(users.HasRight(urMinimize), c.minimize);
        EXPECT_EQ(users.HasRight(3), c.other);
        EXPECT_EQ(users.IsAdministrator(), c.administrator);
    }
}

TEST_F(AuthorizationTest, CameraCheckOfARemoteClient) {
    TAuthorization users(file());
    struct Case {
        const char *user, *pass, *server, *cam;
        bool allowed;
    } cases[] = {
        {"op", "pw", "DS4016HC", "01", true},
        {"op", "pw", "DS4016HC", "03", false},            // not in the list
        {"op", "wrong", "DS4016HC", "01", false},
        {"Op", "pw", "DS4016HC", "01", false},            // letter case counts
        {"nobody", "pw", "DS4016HC", "01", false},
        {"admin", "tarvo", "any", "thing", true},
        // The list keeps 20 characters of a 25-character name: it never matches.
        {"op", "pw", std::string(25, 'S').c_str(), "02", false},
    };
    users.SetAuthorization(true);
    for (const auto& c : cases)
        EXPECT_EQ(users.CheckCam(c.user, c.pass, c.server, c.cam), c.allowed) << c.user << " " << c.cam;
    users.SetAuthorization(false);
    EXPECT_TRUE(users.CheckCam("nobody", "", "x", "y")) << "login off";
}

TEST_F(AuthorizationTest, CameraListOperations) {
    TK3User u;
    EXPECT_TRUE(u.AddCam_f("A", "01"));
    EXPECT_FALSE(u.AddCam_f("A", "01"));
    EXPECT_TRUE(u.AddCam_f("A", "02"));
    EXPECT_TRUE(u.AddCam_f("B", "01"));
    EXPECT_TRUE(u.DelCam_f("A", "01"));
    // The last entry took the removed one's place.
    EXPECT_EQ(u.Cam, (std::vector<TAllowCamRecord>{{"B", "01"}, {"A", "02"}}));
    EXPECT_FALSE(u.DelCam_f("A", "01"));
    EXPECT_TRUE(u.AddCam_f(std::string(25, 'c'), "01"));
    EXPECT_FALSE(u.CheckAllowed(std::string(25, 'c'), "01"));
    EXPECT_TRUE(u.CheckAllowed(std::string(20, 'c'), "01"));
    TAuthorization users(file());
    TK3User* op = users.FindUser("op");
    users.AddAllowedCamToUser("X", "1", *op);
    users.AddAllowedCamToUser("X", "1", *op);
    EXPECT_EQ(op->Cam.size(), 4u) << "no duplicate check";
}

TEST_F(AuthorizationTest, LoginsAndTheAutomaticLogin) {
    TAuthorization users(file());
    EXPECT_TRUE(users.CheckUser("op", "pw"));
    EXPECT_FALSE(users.CheckUser("OP", "pw"));
    EXPECT_FALSE(users.CheckUser("op", "PW"));
    EXPECT_EQ(users.GetUser("op", "pw"), users.FindUser("op"));
    // Confirmation makes the user current only when asked to.
    EXPECT_TRUE(users.Confirm("op", "pw"));
    EXPECT_EQ(users.CurrentUser, nullptr);
    users.setActive = true;
    EXPECT_FALSE(users.Confirm("op", "bad"));
    EXPECT_EQ(users.CurrentUser, nullptr);
    EXPECT_TRUE(users.Confirm("admin", "tarvo"));
    EXPECT_EQ(users.CurrentUser, users.FindUser("admin"));
    EXPECT_FALSE(users.setActive);

    // Automatic login: no window; for a user who no longer exists, the window.
    int windows = 0;
    auto window = [&] { ++windows; return users.Confirm("op", "pw"); };
    users.CurrentUser = nullptr;
    users.AutoLogin = true;
    EXPECT_TRUE(users.CreateAndLogin(window));
    EXPECT_EQ(windows, 0);
    EXPECT_EQ(users.CurrentUser->Login, "op");
    users.CurrentUser = nullptr;
    users.AutoLiginUser = "gone";
    EXPECT_TRUE(users.CreateAndLogin(window));
    EXPECT_EQ(windows, 1);
    EXPECT_EQ(users.CurrentUser->Login, "op");
    users.CurrentUser = nullptr;
    EXPECT_FALSE(users.CreateAndLogin([] { return false; }));
    EXPECT_EQ(users.CurrentUser, nullptr);

    // What was typed never reaches the log, right or wrong.
    std::ifstream log(dir / "Log.txt");
    std::stringstream all;
    all << log.rdbuf();
    EXPECT_NE(all.str().find("failed login"), std::string::npos);
    for (const char* secret : {"tarvo", "pw", "bad"}) EXPECT_EQ(all.str().find(secret), std::string::npos) << secret;
}

TEST_F(AuthorizationTest, LockDownFollowsTheFileAndIsReleasedAtTheEnd) {
    FakeLock lock;
    {
        TAuthorization users(file(), &lock);
        EXPECT_TRUE(lock.calls.empty());
        users.SetExtraLock(true);
        EXPECT_EQ(lock.calls, (std::vector<std::string>{"engage"}));
        users.LoginUser("admin");
        ASSERT_TRUE(users.SaveUsers());
    }
    EXPECT_EQ(lock.calls, (std::vector<std::string>{"engage", "release"}));
    // The next start engages it again from the file; switching it off releases it.
    lock.calls.clear();
    TAuthorization again(file(), &lock);
    EXPECT_TRUE(again.ExtraLock());
    EXPECT_EQ(lock.calls, (std::vector<std::string>{"engage"}));
    again.SetExtraLock(false);
    EXPECT_EQ(lock.calls, (std::vector<std::string>{"engage", "release"}));
}

} // namespace
} // namespace k3

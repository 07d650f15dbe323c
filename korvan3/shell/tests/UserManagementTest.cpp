// The rules of user management: switching login on (the first
// administrator, the login, refusals of switching off), deleting with its
// refusals and question, the new-user checks with their texts, the boxes a
// current user may change, passwords and allowed cameras.
#include <gtest/gtest.h>

#include "korvan3/shell/ShellTexts.h"
#include "korvan3/shell/UserManagement.h"
#include "platform/MessageBox.h"
#include "testsupport/TempDir.h"

namespace k3 {
namespace {

// Each test gets a user list in a temporary file, message boxes captured as text, and hooks that
// record into events instead of touching a window.
class UserManagementTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Boxes are recorded as caption|text and answered with answer, which is IDYES unless a
        // test changes it.
        previous = platform::setMessageBoxHandler([this](const std::string& text, const std::string& caption, unsigned) {
            boxes.push_back(caption + "|" + text);
            return answer;
        });
        TUserManagement::Hooks h;
        // Stands in for the login dialog: it counts calls and confirms typedLogin and typedPass
        // against the user list. A test picks the outcome by setting those two fields before the
        // call.
        h.askLogin = [this] { ++logins; return users.Confirm(typedLogin, typedPass); };
        // This and the hooks after it only append to events, so a test can check which side
        // effects ran and in which order.
        h.loggedIn = [this] { events.push_back("logged in " + users.CurrentUser->Login); };
        h.setAuthorization = [this](bool on) { events.push_back(on ? "on" : "off"); };
        h.showLockedCams = [this](bool v) { events.push_back(v ? "show locked" : "hide locked"); };
        h.applyCurrentUserCameras = [this] { events.push_back("cameras"); };
        h.closeSettings = [this] { events.push_back("close settings"); };
        h.defaultAdminPassword = [] { return std::string("tarvo"); };
        // TUserManagement reaches the user list through a getter that returns this fixture's
        // users.
        rules = std::make_unique<TUserManagement>([this]() -> TAuthorization& { return users; }, h);
    }
    void TearDown() override { platform::setMessageBoxHandler(previous); }
    // Login on with the default administrator, then `extra` added by it.
    void enableAsAdmin() {
        // Logs in as the default administrator with the password that defaultAdminPassword
        // returns.
        typedLogin = "admin";
        typedPass = "tarvo";
        ASSERT_TRUE(rules->SetAuthorizationBox(true));
    }
    // A user with password p; addNew is the right to manage users, as the deletion cases show.
    TK3User user(const std::string& login, bool addNew = false) {
        TK3User u;
        u.Login = login;
        u.Pass = "p";
        u.addNew = addNew;
        return u;
    }

    testing::TempDir dir;
    TAuthorization users{dir / "users.sec"};
    std::unique_ptr<TUserManagement> rules;
    std::vector<std::string> boxes, events;
    std::string typedLogin, typedPass;
    int logins = 0;
    int answer = platform::IDYES;
    platform::MessageBoxHandler previous;
    // The caption and text of the refusal box, in the same caption|text form the handler records.
    const std::string notAllowed = "Korvan 3|" + shellText("s_NotAllowed");
};

TEST_F(UserManagementTest, SwitchingLoginOnCreatesTheFirstAdministratorAndAsksForALogin) {
    typedLogin = "admin";
    typedPass = "wrong";
    // The first administrator is created before the login is asked, so it exists even when the
    // typed password is wrong.
    EXPECT_FALSE(rules->SetAuthorizationBox(true)) << "not confirmed: the box is cleared";
    EXPECT_FALSE(users.Authorization());
    ASSERT_EQ(users.users().size(), 1u);
    const TK3User& admin = *users.users()[0];
    EXPECT_EQ(admin.Login, "admin");
    EXPECT_EQ(admin.Pass, "tarvo");
    EXPECT_TRUE(admin.admin);
    EXPECT_TRUE(admin.addNew);
    enableAsAdmin();
    EXPECT_TRUE(users.Authorization());
    // A second switch-on adds no administrator because a user already exists.
    EXPECT_EQ(users.users().size(), 1u) << "only when there are no users";
    // show locked appears once per switch-on attempt, before the login. on and logged in follow
    // only after a confirmed login.
    EXPECT_EQ(events, (std::vector<std::string>{"show locked", "show locked", "on", "logged in admin"}));

    // A user without administrator rights can neither switch login off nor stay in the settings.
    ASSERT_TRUE(rules->AddUser(user("op")));
    users.CurrentUser = users.FindUser("op");
    // Refused for op: the box stays checked, so the call returns true, and one not-allowed box is
    // shown.
    EXPECT_TRUE(rules->SetAuthorizationBox(false));
    EXPECT_EQ(boxes, std::vector<std::string>{notAllowed});
    EXPECT_TRUE(users.Authorization());
    users.CurrentUser = users.FindUser("admin");
    // The administrator may switch off; the return value follows the box, which is now cleared.
    EXPECT_FALSE(rules->SetAuthorizationBox(false));
    EXPECT_FALSE(users.Authorization());
    // Switched on by a user who is not an administrator: the settings close.
    events.clear();
    typedLogin = "op";
    typedPass = "p";
    // op logs in successfully, but op is no administrator, so the last event closes the settings.
    EXPECT_TRUE(rules->SetAuthorizationBox(true));
    EXPECT_EQ(events.back(), "close settings");
}

TEST_F(UserManagementTest, DeletingIsRefusedForAdminOneselfAndWithoutTheRight) {
    enableAsAdmin();
    ASSERT_TRUE(rules->AddUser(user("op")));
    ASSERT_TRUE(rules->AddUser(user("boss", true)));
    struct Case {
        const char* current;
        const char* target;
        bool deleted;
    } cases[] = {
        {"admin", "admin", false},   // even for an administrator
        {"boss", "boss", false},     // oneself
        {"op", "boss", false},       // neither admin nor addNew
    };
    // Each refused case shows one not-allowed box and deletes nothing.
    for (const auto& c : cases) {
        boxes.clear();
        users.CurrentUser = users.FindUser(c.current);
        EXPECT_EQ(rules->DeleteUser(c.target), c.deleted) << c.current << " " << c.target;
        EXPECT_EQ(boxes, std::vector<std::string>{notAllowed});
    }
    // Allowed: asked first; "No" keeps the user, "Yes" removes it.
    users.CurrentUser = users.FindUser("boss");
    boxes.clear();
    // With the right, deletion first asks a question that names the user; IDNO keeps op and
    // returns false.
    answer = platform::IDNO;
    EXPECT_FALSE(rules->DeleteUser("op"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "DELETE ACCOUNT|DELETE : \"op\" ?");
    answer = platform::IDYES;
    EXPECT_TRUE(rules->DeleteUser("op"));
    EXPECT_EQ(users.FindUser("op"), nullptr);
}

TEST_F(UserManagementTest, NewUserChecksInTheirOrderWithTheirTexts) {
    users.AddUser(user("op"));
    struct Case {
        const char *login, *pass, *repeat;
        TNewUserError error;
        const char* message;
        bool loginRed, passwordsRed;
    } cases[] = {
        {"   ", "a", "b", TNewUserError::EmptyLogin, "Incorrect login!", true, false},
        {"new", "a", "b", TNewUserError::PasswordMismatch, "password doesn`t match!", false, true},
        {" op ", "a", "a", TNewUserError::UserExists, "User already exist", true, false},
        {"a|b", "a", "a", TNewUserError::BarInLogin, "A login cannot contain \"|\"", true, false},
        {"new", "123456789012345678901", "123456789012345678901", TNewUserError::TooLong,
         "The password is longer than 20 characters", false, true},
        {"new", " 12345678901234567890 ", " 12345678901234567890 ", TNewUserError::None, "", false, false},
    };
    // Checks run in a fixed order, and the first failing one decides: "   " with mismatching
    // passwords reports EmptyLogin. Login and passwords are trimmed first, so " op " matches the
    // existing op, and a 20-character password padded with spaces passes the length limit.
    for (const auto& c : cases) {
        const TNewUserCheck r = CheckNewUser(users, c.login, c.pass, c.repeat);
        EXPECT_EQ(r.error, c.error) << c.login;
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.loginRed, c.loginRed);
        EXPECT_EQ(r.passwordsRed, c.passwordsRed);
    }
    // The four flags map in order to addNew, addCam, exit and minimize. Login and password are
    // trimmed, and admin stays off.
    const TK3User u = MakeNewUser(" new ", " pw ", {true, false, true, false}, {{"A", "01"}});
    EXPECT_EQ(u.Login, "new");
    EXPECT_EQ(u.Pass, "pw");
    EXPECT_FALSE(u.admin);
    EXPECT_TRUE(u.addNew && !u.addCam && u.exit && !u.minimize);
    EXPECT_EQ(u.Cam, (std::vector<TAllowCamRecord>{{"A", "01"}}));
}

TEST_F(UserManagementTest, BoxesFollowTheCurrentUsersRights) {
    enableAsAdmin();
    TK3User op = user("op");
    op.addCam = true;
    ASSERT_TRUE(rules->AddUser(op));
    ASSERT_TRUE(rules->AddUser(user("boss", true)));
    ASSERT_TRUE(rules->AddUser(user("plain")));
    rules->SetAutoLogin("op", true);

    // Selected by the administrator, every box is enabled. For op, its addCam and auto-login
    // settings show, and its cameras can be edited.
    TUserRightsView v = rules->Select("admin");   // by the administrator
    EXPECT_TRUE(v.selectedIsAdmin && v.rightsEnabled && v.optionsEnabled && v.changePassEnabled);
    v = rules->Select("op");
    EXPECT_FALSE(v.selectedIsAdmin);
    EXPECT_TRUE(v.addCam && v.autoLogin && v.editCamerasEnabled);

    users.CurrentUser = users.FindUser("boss");   // may manage users, not an administrator
    v = rules->Select("plain");
    EXPECT_TRUE(v.rightsEnabled);
    EXPECT_FALSE(v.optionsEnabled);
    EXPECT_FALSE(v.changePassEnabled) << "another user's entry";
    EXPECT_FALSE(v.editCamerasEnabled) << "plain has no addCam, boss is no administrator";
    EXPECT_TRUE(rules->Select("boss").changePassEnabled) << "its own entry";
    EXPECT_TRUE(rules->SetRight("plain", rbMinimize, true));
    EXPECT_TRUE(users.FindUser("plain")->minimize);

    // With a current user who has no rights, the boxes are disabled. SetRight, AddUser and
    // BeginEditCameras each refuse with one box, three in all, while Select itself shows none.
    users.CurrentUser = users.FindUser("plain");   // no right at all
    EXPECT_FALSE(rules->Select("op").rightsEnabled);
    EXPECT_FALSE(rules->SetRight("op", rbExit, true));
    EXPECT_FALSE(users.FindUser("op")->exit);
    EXPECT_FALSE(rules->AddUser(user("x")));
    EXPECT_FALSE(rules->BeginEditCameras());
    EXPECT_EQ(boxes, std::vector<std::string>(3, notAllowed));
}

TEST_F(UserManagementTest, PasswordChangeAndAllowedCameras) {
    enableAsAdmin();
    ASSERT_TRUE(rules->AddUser(user("op")));
    TK3User& op = *users.FindUser("op");
    TChangePassword change(users, op);
    // Apply answers Wrong until Confirm has accepted the user's current password.
    EXPECT_EQ(change.Apply("n", "n"), TChangePassword::Result::Wrong) << "confirm first";
    EXPECT_EQ(change.Confirm("x"), TChangePassword::Result::Wrong);
    EXPECT_EQ(change.Confirm("  p "), TChangePassword::Result::Ok) << "trimmed";
    EXPECT_EQ(change.Apply("new", "other"), TChangePassword::Result::Wrong);
    EXPECT_EQ(change.Apply(std::string(21, 'x'), std::string(21, 'x')), TChangePassword::Result::TooLong);
    // The two new fields match after trimming, yet the password stored is the first field as
    // typed.
    EXPECT_EQ(change.Apply("new ", " new"), TChangePassword::Result::Ok);
    EXPECT_EQ(op.Pass, "new ") << "the new field's text as typed";

    // Editing another user's cameras leaves the tree alone; the current user's re-applies it.
    events.clear();
    // ToggleCamera adds or removes one camera in the list; ApplyCameras replaces the whole list.
    rules->ToggleCamera("op", "A", "01", true);
    rules->ToggleCamera("op", "A", "02", true);
    rules->ToggleCamera("op", "A", "01", false);
    EXPECT_EQ(op.Cam, (std::vector<TAllowCamRecord>{{"A", "02"}}));
    rules->ApplyCameras("op", {{"A", "02"}, {"B", "01"}});
    EXPECT_EQ(op.Cam.size(), 2u);
    // No hook runs while the edited user is not the current one.
    EXPECT_TRUE(events.empty());
    users.CurrentUser = &op;
    rules->ApplyCameras("op", {{"B", "01"}});
    // Editing the current user's cameras calls applyCurrentUserCameras exactly once.
    EXPECT_EQ(events, std::vector<std::string>{"cameras"});
}

} // namespace
} // namespace k3

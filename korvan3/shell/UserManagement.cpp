/*
 * Checks and applies changes to the station's user accounts held in a TAuthorization. CheckNewUser
 * and MakeNewUser validate and build an account before AddUser stores it; TChangePassword needs a
 * successful Confirm before Apply writes a new password. TUserManagement reaches the accounts
 * through a function called on each use, gates changes on MayManageUsers, reports refusals in a
 * message box and lets the main window react through optional hooks, each tested before it is
 * called.
 */
#include "korvan3/shell/UserManagement.h"

#include "common/CodePage.h"
#include "common/K3Logger.h"
#include "korvan3/shell/ShellTexts.h"
#include "platform/MessageBox.h"

namespace k3 {

using namespace k3::platform;

namespace {

// Strips blanks, tabs and line ends from both ends: ' bob ' gives 'bob', and an all-blank string
// gives an empty one.
std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

} // namespace

// Measures the length after toAnsi conversion, not the UTF-8 length, against kUserTextLength.
bool TooLongForUsersFile(const std::string& text) { return toAnsi(text).size() > kUserTextLength; }

TNewUserCheck CheckNewUser(const TAuthorization& users, const std::string& login, const std::string& password,
                           const std::string& repetition) {
    // Checks run in this order and the first failure is returned; the two flags are true for a
    // login problem and for a password problem respectively.
    const std::string name = trimmed(login);
    if (name.empty()) return {TNewUserError::EmptyLogin, "Incorrect login!", true, false};
    // The passwords are compared as typed, untrimmed, while the login is trimmed before the
    // lookup.
    if (password != repetition) return {TNewUserError::PasswordMismatch, "password doesn`t match!", false, true};
    if (users.FindUser(name)) return {TNewUserError::UserExists, "User already exist", true, false};
    // The board serving takes what stands before the first "|" as the user.
    if (name.find('|') != std::string::npos)
        return {TNewUserError::BarInLogin, "A login cannot contain \"|\"", true, false};
    if (TooLongForUsersFile(name))
        return {TNewUserError::TooLong, "The login is longer than 20 characters", true, false};
    if (TooLongForUsersFile(trimmed(password)))
        return {TNewUserError::TooLong, "The password is longer than 20 characters", false, true};
    return {};
}

TK3User MakeNewUser(const std::string& login, const std::string& password, TNewUserRights rights,
                    const std::vector<TAllowCamRecord>& cams) {
    // New users are never administrators; login and password are stored trimmed.
    TK3User u;
    u.Login = trimmed(login);
    u.Pass = trimmed(password);
    u.admin = false;
    u.addNew = rights.addNew;
    u.addCam = rights.addCam;
    u.exit = rights.exit;
    u.minimize = rights.minimize;
    u.Cam = cams;
    return u;
}

TChangePassword::Result TChangePassword::Confirm(const std::string& oldPassword) {
    // A wrong old password also clears an earlier confirmation.
    confirmed_ = trimmed(oldPassword) == user_.Pass;
    return confirmed_ ? Result::Ok : Result::Wrong;
}

TChangePassword::Result TChangePassword::Apply(const std::string& newPassword, const std::string& repetition) {
    // Apply refuses until Confirm has succeeded; a mismatch is reported as Wrong before the length
    // is checked.
    if (!confirmed_) return Result::Wrong;
    if (trimmed(newPassword) != trimmed(repetition)) return Result::Wrong;
    if (TooLongForUsersFile(newPassword)) return Result::TooLong;
    users_.Edit(user_, [&](TK3User& u) { u.Pass = newPassword; });
    WriteLog("Users: the password of \"" + user_.Login + "\" was changed");
    return Result::Ok;
}

TUserManagement::TUserManagement(std::function<TAuthorization&()> users, Hooks hooks)
    : users_(std::move(users)), hooks_(std::move(hooks)) {}

void TUserManagement::notAllowed() const { MessageBox(shellText("s_NotAllowed"), "Korvan 3", MB_ICONWARNING); }

// Returns the state the check box should show: true when login stays or becomes on, false when it
// is off or the login attempt failed.
bool TUserManagement::SetAuthorizationBox(bool checked) {
    TAuthorization& u = users();
    if (!checked) {
        // With login on, only a logged-in administrator may switch it off; anyone else is refused
        // and the box stays checked.
        if (u.Authorization() && !(u.CurrentUser && u.CurrentUser->admin)) {
            notAllowed();
            return true;
        }
        if (hooks_.setAuthorization) hooks_.setAuthorization(false);
        u.SetAuthorization(false);
        WriteLog("Users: login switched off");
        return false;
    }
    if (u.Authorization()) return true;
    if (hooks_.showLockedCams) hooks_.showLockedCams(u.ShowLockedCams);
    if (u.users().empty()) {
        // An empty user list gets the administrator account first, so the login prompt has someone
        // to accept; the password comes from the hook when it is set.
        u.AddDefaultAdministrator(hooks_.defaultAdminPassword ? hooks_.defaultAdminPassword() : "tarvo");
        WriteLog("Users: no users yet; the administrator \"admin\" was created");
    }
    u.setActive = true;
    // Success needs the hook to exist, to answer true and to leave a current user.
    const bool ok = hooks_.askLogin && hooks_.askLogin() && u.CurrentUser;
    u.setActive = false;
    if (!ok) return false;
    u.SetAuthorization(true);
    if (hooks_.setAuthorization) hooks_.setAuthorization(true);
    if (hooks_.loggedIn) hooks_.loggedIn();
    WriteLog("Users: login switched on by \"" + u.CurrentUser->Login + "\"");
    // A non-administrator who switched login on has the settings window closed.
    if (!u.CurrentUser->admin && hooks_.closeSettings) hooks_.closeSettings();
    return true;
}

bool TUserManagement::MayManageUsers() const {
    const TAuthorization& u = users();
    // With login off anybody may manage users; with it on, an administrator or a user with the
    // add-new right.
    return !u.Authorization() || (u.CurrentUser && (u.CurrentUser->admin || u.CurrentUser->addNew));
}

bool TUserManagement::AddUser(TK3User user) {
    if (!MayManageUsers()) {
        notAllowed();
        return false;
    }
    WriteLog("Users: user \"" + user.Login + "\" added");
    users().AddUser(std::move(user));
    return true;
}

bool TUserManagement::DeleteUser(const std::string& login) {
    TAuthorization& u = users();
    const bool own = u.CurrentUser && u.CurrentUser->Login == login;
    // The administrator account and the user's own account are never deleted.
    if (login == TAuthorization::kAdminLogin || own || !MayManageUsers()) {
        notAllowed();
        return false;
    }
    const std::string del = shellText("s_Delete");
    const std::string caption = del + " " + shellText("s_Account");
    const std::string text = del + " : \"" + login + "\" ?";
    if (MessageBox(text, caption, MB_YESNO | MB_ICONWARNING) != IDYES) return false;
    if (!u.RemoveUser(login)) return false;
    WriteLog("Users: user \"" + login + "\" deleted");
    return true;
}

TUserRightsView TUserManagement::Select(const std::string& login) const {
    const TAuthorization& u = users();
    TUserRightsView v;
    const TK3User* sel = u.FindUser(login);
    const TK3User* cur = u.CurrentUser;
    // Counts as administrator when login is off.
    const bool curAdmin = !u.Authorization() || (cur && cur->admin);
    v.rightsEnabled = MayManageUsers();
    v.optionsEnabled = curAdmin;
    v.showLockedCams = u.ShowLockedCams;
    v.lock = u.ExtraLock();
    // For an unknown login only the window-wide fields above are filled.
    if (!sel) return v;
    v.selectedIsAdmin = sel->admin;
    // Anyone may change their own password; an administrator may change any.
    v.changePassEnabled = curAdmin || sel == cur;
    v.editCamerasEnabled = sel->addCam || curAdmin;
    v.addNew = sel->addNew;
    v.addCam = sel->addCam;
    v.exit = sel->exit;
    v.minimize = sel->minimize;
    v.autoLogin = u.AutoLogin && u.AutoLiginUser == sel->Login;
    return v;
}

bool TUserManagement::SetRight(const std::string& login, TRightBox box, bool value) {
    TAuthorization& u = users();
    TK3User* sel = u.FindUser(login);
    // An unknown login is refused silently, before the rights check that shows a message.
    if (!sel) return false;
    if (!MayManageUsers()) {
        notAllowed();
        return false;
    }
    u.Edit(*sel, [&](TK3User& x) {
        switch (box) {
        case rbAddNew: x.addNew = value; break;
        case rbAddCam: x.addCam = value; break;
        case rbExit: x.exit = value; break;
        case rbMinimize: x.minimize = value; break;
        }
    });
    return true;
}

void TUserManagement::SetShowLockedCams(bool value) {
    users().ShowLockedCams = value;
    if (hooks_.showLockedCams) hooks_.showLockedCams(value);
}

void TUserManagement::SetAutoLogin(const std::string& login, bool value) {
    TAuthorization& u = users();
    u.AutoLogin = value;
    // The login is stored even when auto-login is switched off.
    u.AutoLiginUser = login;
}

void TUserManagement::SetLock(bool value) { users().SetExtraLock(value); }

// Only checks rights; ToggleCamera and ApplyCameras make no check of their own.
bool TUserManagement::BeginEditCameras() {
    if (!MayManageUsers()) {
        notAllowed();
        return false;
    }
    return true;
}

void TUserManagement::ToggleCamera(const std::string& login, const std::string& server, const std::string& cam,
                                   bool marked) {
    TAuthorization& u = users();
    // A marked camera is added to the user's list, an unmarked one removed.
    if (TK3User* sel = u.FindUser(login))
        u.Edit(*sel, [&](TK3User& x) { marked ? x.AddCam_f(server, cam) : x.DelCam_f(server, cam); });
}

void TUserManagement::ApplyCameras(const std::string& login, const std::vector<TAllowCamRecord>& marked) {
    TAuthorization& u = users();
    TK3User* sel = u.FindUser(login);
    if (!sel) return;
    u.Edit(*sel, [&](TK3User& x) { x.Cam = marked; });
    // The camera tree shows what the logged-in user may see: it follows a
    // change of that user's list, never another user's.
    if (sel == u.CurrentUser && hooks_.applyCurrentUserCameras) hooks_.applyCurrentUserCameras();
}

} // namespace k3

// The rules of user management that the users page of the settings shows:
// switching login on and off, adding and deleting users, which boxes a
// current user may change, the rights of the selected user, the station's
// login options, passwords and allowed cameras. The checks of the new-user
// dialog live here too, so that every rule is tested without a window.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "korvan3/shell/Authorization.h"

namespace k3 {

// --- the new-user dialog's checks, in the order they are made ---
enum class TNewUserError { None, EmptyLogin, PasswordMismatch, UserExists, BarInLogin, TooLong };
struct TNewUserCheck {
    TNewUserError error = TNewUserError::None;
    std::string message;        // the box's text; empty when accepted
    bool loginRed = false;      // which fields turn red
    bool passwordsRed = false;
};
TNewUserCheck CheckNewUser(const TAuthorization& users, const std::string& login, const std::string& password,
                           const std::string& repetition);
// The user the dialog builds once the checks pass: trimmed login and
// password, not an administrator, the four rights, the cameras in tree order.
struct TNewUserRights {
    bool addNew = false, addCam = false, exit = false, minimize = false;
};
TK3User MakeNewUser(const std::string& login, const std::string& password, TNewUserRights rights,
                    const std::vector<TAllowCamRecord>& cams);

// Text longer than a field of the user file holds (20 characters); such text
// is refused at entry rather than cut silently.
bool TooLongForUsersFile(const std::string& text);

// --- the change-password dialog ---
class TChangePassword {
public:
    enum class Result { Ok, Wrong, TooLong };
    TChangePassword(TAuthorization& users, TK3User& user) : users_(users), user_(user) {}
    // The trimmed old password against the user's; Ok unlocks the new fields.
    Result Confirm(const std::string& oldPassword);
    bool confirmed() const { return confirmed_; }
    // Trimmed new password against its trimmed repetition; Ok stores the new
    // field's text as the password.
    Result Apply(const std::string& newPassword, const std::string& repetition);

private:
    TAuthorization& users_;
    TK3User& user_;
    bool confirmed_ = false;
};

// --- the users page ---
enum TRightBox { rbAddNew, rbAddCam, rbExit, rbMinimize };

// What the page shows for a selected user.
struct TUserRightsView {
    bool selectedIsAdmin = false;   // camera page and the boxes of addCam, exit, minimize hidden
    bool rightsEnabled = false;     // the four right boxes
    bool optionsEnabled = false;    // "show locked cam", "Auto login"
    bool changePassEnabled = false;
    bool editCamerasEnabled = false;
    bool addNew = false, addCam = false, exit = false, minimize = false;
    bool showLockedCams = false, lock = false, autoLogin = false;
};

class TUserManagement {
public:
    struct Hooks {
        // The login window (setActive is set); true for "OK".
        std::function<bool()> askLogin;
        // After a login: show it, report it, let the camera tree apply the user's cameras.
        std::function<void()> loggedIn;
        // The main window's flag (the user list's follows it here).
        std::function<void(bool)> setAuthorization;
        std::function<void(bool)> showLockedCams;
        // The camera tree applies the current user's cameras again.
        std::function<void()> applyCurrentUserCameras;
        // Closes the settings window (a user who is not an administrator switched login on).
        std::function<void()> closeSettings;
        // The default administrator's password (a station setting).
        std::function<std::string()> defaultAdminPassword;
    };
    // `users` answers the user list, creating it when it does not exist yet.
    TUserManagement(std::function<TAuthorization&()> users, Hooks hooks);

    // The "Enable" box changed to `checked`; answers the box's state afterwards.
    bool SetAuthorizationBox(bool checked);
    bool MayManageUsers() const;
    // "add": the dialog's user appended; false when refused.
    bool AddUser(TK3User u);
    // "delete": the refusals, then the Yes/No question; true when deleted.
    bool DeleteUser(const std::string& login);
    TUserRightsView Select(const std::string& login) const;
    // A right box of the selected user changed; false when refused.
    bool SetRight(const std::string& login, TRightBox box, bool value);
    void SetShowLockedCams(bool value);
    void SetAutoLogin(const std::string& login, bool value);
    void SetLock(bool value);
    // "Edit" of the allowed cameras pressed; false when refused.
    bool BeginEditCameras();
    void ToggleCamera(const std::string& login, const std::string& server, const std::string& cam, bool marked);
    // The marked cameras, in tree order, become the user's list.
    void ApplyCameras(const std::string& login, const std::vector<TAllowCamRecord>& marked);

private:
    TAuthorization& users() const { return users_(); }
    void notAllowed() const;
    std::function<TAuthorization&()> users_;
    Hooks hooks_;
};

} // namespace k3

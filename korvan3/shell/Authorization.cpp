/*
 * Loads the station's users and login options from the user file into a list of owned users, keeps
 * the logged-in user as a pointer into that list, and answers login, rights and per-camera checks
 * against it. The constructor loads the file and engages the desktop lock-down when the loaded
 * options ask for it; SetExtraLock, ReleaseLockDown and the destructor release it. Writers to the
 * list take lock_ exclusively, and CheckCam reads under the shared lock so streaming threads can
 * call it. When login is switched off, HasRight, IsAdministrator and CheckCam all answer allowed.
 */
#include "korvan3/shell/Authorization.h"

#include <mutex>

#include "common/IniFile.h"
#include "common/K3Logger.h"

namespace k3 {

// Starts from the struct's defaults, so a missing file or key keeps the default administrator
// password, while an absent lock-down command reads as empty and no command runs.
TAuthorizationSettings readAuthorizationSettings(const std::filesystem::path& programFolder) {
    TAuthorizationSettings s;
    const TIniFile ini(programFolder / TAuthorizationSettings::kFile);
    s.DefaultAdminPassword = ini.ReadString("Authorization", "DefaultAdminPassword", s.DefaultAdminPassword);
    s.StopDesktop = ini.ReadString("LockDown", "StopDesktop", "");
    s.RestoreDesktop = ini.ReadString("LockDown", "RestoreDesktop", "");
    return s;
}

TAuthorization::TAuthorization(std::filesystem::path usersFile, IDesktopLock* lock)
    : file_(std::move(usersFile)), lock_down_(lock) {
    // LoadUsers copies the lock-down flag only after an Ok load, so a missing or damaged file
    // never engages the lock-down here.
    LoadUsers(file_);
    if (FExtraLock && lock_down_) lock_down_->Engage();
}

TAuthorization::~TAuthorization() {
    if (FExtraLock && lock_down_) lock_down_->Release();
}

bool TAuthorization::LoadUsers(const std::filesystem::path& file) {
    // The file is parsed before the lock is taken, so reading it does not hold up camera checks on
    // other threads.
    TUsersLoadResult r = loadUsersFile(file);
    {
        std::unique_lock lk(lock_);
        // CurrentUser points into user_, so it is cleared before the old users are destroyed; a
        // failed load leaves no users and no one logged in.
        CurrentUser = nullptr;
        user_.clear();
        lastLoad_ = r.status;
        lastLoadWhy_ = r.why;
        if (r.status == TUsersLoad::Ok)
            for (auto& u : r.content.users) user_.push_back(std::make_unique<TK3User>(std::move(u)));
    }
    if (r.status == TUsersLoad::Damaged) {
        const auto aside = keepDamagedFileAside(file);
        WriteLog("Users: " + file.string() + " is damaged (" + r.why + "); no users" +
                 (aside ? ", kept as " + aside->string() : ", and it could not be moved aside"));
        // The aside file's name is added to the reason so the user interface can show where the
        // damaged file went.
        if (aside) lastLoadWhy_ += ", kept as " + aside->filename().string();
    }
    // On any status but Ok the station options keep their previous values.
    if (r.status != TUsersLoad::Ok) return false;
    AutoLogin = r.content.options.AutoLogin;
    AutoLiginUser = r.content.options.AutoLiginUser;
    ShowLockedCams = r.content.options.ShowLockedCams;
    FExtraLock = r.content.options.ExtraLock;
    return true;
}

bool TAuthorization::SaveUsers(const std::filesystem::path& file) {
    TUsersFileContent c;
    // The options are saved with the users, so a reload restores auto-login, its user,
    // ShowLockedCams and the lock-down flag.
    c.options = {AutoLogin, AutoLiginUser, ShowLockedCams, FExtraLock};
    c.users.reserve(user_.size());
    for (const auto& u : user_) c.users.push_back(*u);
    return saveUsersFile(file, c);
}

bool TAuthorization::SaveUsers() { return SaveUsers(file_); }

void TAuthorization::SetExtraLock(bool Value) {
    // The flag is stored even with no lock attached, so it is saved and engages the lock-down on a
    // later start.
    FExtraLock = Value;
    if (!lock_down_) return;
    if (Value) lock_down_->Engage();
    else lock_down_->Release();
}

void TAuthorization::ReleaseLockDown() {
    if (FExtraLock && lock_down_) lock_down_->Release();
    // After this, neither the destructor nor SetExtraLock touches the lock object.
    lock_down_ = nullptr;
}

bool TAuthorization::CheckUser(const std::string& Login, const std::string& Pass) const {
    return GetUser(Login, Pass) != nullptr;
}

TK3User* TAuthorization::GetUser(const std::string& Login, const std::string& Pass) const {
    // Linear search where the first match wins: with two users sharing login and password, the
    // earlier one is returned.
    for (const auto& u : user_)
        if (u->Login == Login && u->Pass == Pass) return u.get();
    return nullptr;
}

bool TAuthorization::LoginUser(const std::string& Login) {
    TK3User* u = FindUser(Login);
    if (!u) return false;
    CurrentUser = u;
    return true;
}

bool TAuthorization::Confirm(const std::string& Login, const std::string& Pass) {
    TK3User* u = GetUser(Login, Pass);
    if (!u) {
        WriteLog("Users: failed login as \"" + Login + "\"");
        return false;
    }
    // setActive is set only while CreateAndLogin shows the login window; it is cleared after one
    // success, so later confirmations check a pair without switching the user.
    if (setActive) {
        CurrentUser = u;
        setActive = false;
    }
    return true;
}

bool TAuthorization::CreateAndLogin(const std::function<bool()>& showLoginWindow) {
    if (AutoLogin && LoginUser(AutoLiginUser)) {
        WriteLog("Users: \"" + AutoLiginUser + "\" logged in automatically");
        return true;
    }
    // An automatic login that names no user falls through to the login window, with the cause
    // logged.
    if (AutoLogin) WriteLog("Users: the automatic login names no user (\"" + AutoLiginUser + "\"); asking for a login");
    setActive = true;
    // A missing callback gives false; OK from the window counts only if a confirmation actually
    // made a user current.
    const bool ok = showLoginWindow && showLoginWindow() && CurrentUser;
    setActive = false;
    return ok;
}

bool TAuthorization::HasRight(int kind) const {
    if (!Authorization()) return true;
    return CurrentUser && CurrentUser->Right(kind);
}

bool TAuthorization::IsAdministrator() const { return !Authorization() || (CurrentUser && CurrentUser->admin); }

bool TAuthorization::CheckCam(const std::string& UserName, const std::string& PassWord, const std::string& server,
                              const std::string& cam) const {
    // With login off, any client is allowed without looking at the list.
    if (!Authorization()) return true;
    // The shared lock is needed here because streaming threads call this while the user-interface
    // thread may be editing users.
    std::shared_lock lk(lock_);
    const TK3User* u = nullptr;
    for (const auto& x : user_)
        if (x->Login == UserName && x->Pass == PassWord) {
            u = x.get();
            break;
        }
    if (!u) return false;
    // Administrators pass every camera; others need the server and camera pair accepted by
    // CheckAllowed.
    return u->admin || u->CheckAllowed(server, cam);
}

TK3User* TAuthorization::FindUser(const std::string& Login) const {
    for (const auto& u : user_)
        if (u->Login == Login) return u.get();
    return nullptr;
}

TK3User& TAuthorization::AddUser(TK3User u) {
    std::unique_lock lk(lock_);
    // unique_ptr keeps each user's address fixed when the vector grows, so CurrentUser and the
    // reference returned here stay valid.
    user_.push_back(std::make_unique<TK3User>(std::move(u)));
    return *user_.back();
}

bool TAuthorization::RemoveUser(const std::string& Login) {
    std::unique_lock lk(lock_);
    for (auto it = user_.begin(); it != user_.end(); ++it) {
        if ((*it)->Login != Login) continue;
        // The current user is refused, since CurrentUser would otherwise point at a destroyed
        // user.
        if (it->get() == CurrentUser) return false;
        user_.erase(it);
        return true;
    }
    return false;
}

void TAuthorization::AddAllowedCamToUser(const std::string& server, const std::string& cam, TK3User& USER) {
    std::unique_lock lk(lock_);
    USER.Cam.emplace_back(server, cam);
}

TK3User& TAuthorization::AddDefaultAdministrator(const std::string& password) {
    TK3User u;
    u.Login = kAdminLogin;
    u.Pass = password;
    u.admin = true;
    u.addNew = true;
    return AddUser(std::move(u));
}

} // namespace k3

// TAuthorization: what the login window owns - the station's users, the
// logged-in user and the login options of "users.sec" - with the login
// checks, the rights checks and the camera check of the board serving.
//
// Threads: everything runs on the user-interface thread except CheckCam,
// which the streaming servers call from their threads. lock_ guards the user
// list and every field of its users: the user-interface thread changes them
// only under the exclusive lock (AddUser, RemoveUser, Edit, ...) and reads
// them without it; any other thread reads under the shared lock.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "korvan3/shell/IDesktopLock.h"
#include "korvan3/shell/K3User.h"
#include "korvan3/shell/UsersFile.h"

namespace k3 {

// Station settings of login and lock-down ("Settings/Authorization.ini"):
//   [Authorization] DefaultAdminPassword=tarvo   the first administrator's password
//   [LockDown] StopDesktop=... RestoreDesktop=...   shell commands run when the
//   lock-down is engaged and released (none by default)
struct TAuthorizationSettings {
    static constexpr const char* kFile = "Settings/Authorization.ini";
    std::string DefaultAdminPassword = "tarvo";
    std::string StopDesktop;
    std::string RestoreDesktop;
};
TAuthorizationSettings readAuthorizationSettings(const std::filesystem::path& programFolder);

class TAuthorization {
public:
    static constexpr const char* kFileName = "users.sec";
    static constexpr const char* kAdminLogin = "admin";

    // Loads the user file; engages the lock-down when the file has it on.
    explicit TAuthorization(std::filesystem::path usersFile, IDesktopLock* lock = nullptr);
    // Releases the lock-down when it is on; the stored flag stays, so the
    // next start engages it again.
    ~TAuthorization();
    TAuthorization(const TAuthorization&) = delete;
    TAuthorization& operator=(const TAuthorization&) = delete;

    // --- the user file ---
    // Clears the list, then reads. False for a missing or damaged file (no
    // users then); a damaged file is moved aside first (see lastLoadWhy()).
    bool LoadUsers(const std::filesystem::path& file);
    // False when the list is empty or the file cannot be written.
    bool SaveUsers(const std::filesystem::path& file);
    bool SaveUsers();
    TUsersLoad lastLoad() const { return lastLoad_; }
    const std::string& lastLoadWhy() const { return lastLoadWhy_; }
    const std::filesystem::path& usersFile() const { return file_; }

    // --- station options kept with the users ---
    bool AutoLogin = false;
    std::string AutoLiginUser;
    bool ShowLockedCams = true;
    bool ExtraLock() const { return FExtraLock; }
    // Stores the value and engages or releases the lock-down.
    void SetExtraLock(bool Value);
    // Releases the lock-down now and lets go of it (the stored flag stays):
    // the program's end, on the user-interface thread.
    void ReleaseLockDown();

    // --- login ---
    // The logged-in user (owned by the list), or null.
    TK3User* CurrentUser = nullptr;
    // The next successful confirmation makes its user current.
    bool setActive = false;
    // Login and password exactly as stored (letter case counts).
    bool CheckUser(const std::string& Login, const std::string& Pass) const;
    TK3User* GetUser(const std::string& Login, const std::string& Pass) const;
    // Makes the first user with this login current, without a password.
    bool LoginUser(const std::string& Login);
    // The login window's confirmation: true ("OK") when the pair is a user;
    // with setActive that user becomes current.
    bool Confirm(const std::string& Login, const std::string& Pass);
    // The start-up login: automatic login when set and its user exists,
    // else showLoginWindow (setActive set), which answers true for "OK".
    // True when a user is logged in.
    bool CreateAndLogin(const std::function<bool()>& showLoginWindow);

    // --- rights ---
    // Whether login is in use (the main settings' flag); without it every
    // check below answers "allowed".
    void SetAuthorization(bool on) { authorization_.store(on, std::memory_order_release); }
    bool Authorization() const { return authorization_.load(std::memory_order_acquire); }
    bool HasRight(int kind) const;
    // Login off, or the current user is an administrator.
    bool IsAdministrator() const;
    // The streaming servers' check of a remote client for one camera; any thread.
    bool CheckCam(const std::string& UserName, const std::string& PassWord, const std::string& server,
                  const std::string& cam) const;

    // --- the list (user-interface thread) ---
    const std::vector<std::unique_ptr<TK3User>>& users() const { return user_; }
    TK3User* FindUser(const std::string& Login) const;
    TK3User& AddUser(TK3User u);
    // Removes the first user with this login (never the current user).
    bool RemoveUser(const std::string& Login);
    // Changes a user's fields under the exclusive lock.
    template <typename F>
    void Edit(TK3User& u, F&& fn) {
        std::unique_lock lk(lock_);
        fn(u);
    }
    // Appends the pair to the user's list, duplicates included.
    void AddAllowedCamToUser(const std::string& server, const std::string& cam, TK3User& USER);
    // "admin" with the given password, administrator and user manager.
    TK3User& AddDefaultAdministrator(const std::string& password);

private:
    std::filesystem::path file_;
    IDesktopLock* lock_down_ = nullptr;
    bool FExtraLock = false;
    std::atomic<bool> authorization_{false};
    TUsersLoad lastLoad_ = TUsersLoad::Missing;
    std::string lastLoadWhy_;
    mutable std::shared_mutex lock_;   // guards user_ and every user's fields (see above)
    std::vector<std::unique_ptr<TK3User>> user_;
};

} // namespace k3

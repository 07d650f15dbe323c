// The main window's part of users and rights: the start-up login, the change
// of user, the rights checks of its commands, the camera rights applied to
// the camera tree, the users page, and the streaming servers' check of
// remote clients.
#include "korvan3/shell/MainForm.h"

#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/K3Logger.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/events/K3EventsLog.h"
#include "korvan3/shell/Authorization.h"
#include "korvan3/shell/DesktopLock.h"
#include "korvan3/shell/FormAuthirization.h"
#include "korvan3/shell/FormSettings.h"
#include "korvan3/shell/UserManagement.h"
#include "korvan3/shell/UsersPage.h"
#include "korvan3/sources/boardcommon/BoardServer.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/ProgramFolder.h"

namespace k3 {

using namespace k3::platform;

bool TForm1::HasRight(int kind) const {
    if (!FAuthorization) return true;
    return users_ && users_->CurrentUser && users_->CurrentUser->Right(kind);
}

bool TForm1::IsAdministrator() const {
    if (!FAuthorization) return true;
    return users_ && users_->CurrentUser && users_->CurrentUser->admin;
}

TAuthorization& TForm1::ensureUsers() {
    if (users_) return *users_;
    if (!desktopLock_) {
        if (options_.desktopLock) {
            desktopLock_ = options_.desktopLock();
        } else {
            const TAuthorizationSettings s = readAuthorizationSettings(programFolder());
            auto lock = std::make_unique<TDesktopLock>(
                TDesktopLockSettings{s.StopDesktop, s.RestoreDesktop, programPath("k3lockguard")});
            desktop_ = lock.get();
            desktopLock_ = std::move(lock);
        }
        if (desktop_) desktop_->addWindow(this);
    }
    users_ = std::make_shared<TAuthorization>(programFolder() / TAuthorization::kFileName, desktopLock_.get());
    users_->SetAuthorization(FAuthorization);
    installRemoteRights();
    return *users_;
}

void TForm1::installRemoteRights() {
    // The streaming servers ask from their own threads; they hold the user
    // list weakly, so a client arriving during shutdown finds none.
    std::weak_ptr<TAuthorization> weak = users_;
    TBoardServer::setRightsCheck([weak](const std::string& user, const std::string& password,
                                        const std::string& cam, const std::string& server,
                                        const std::string& shareUser, const std::string& sharePassword) {
        const auto users = weak.lock();
        if (users && users->Authorization()) return users->CheckCam(user, password, server, cam);
        // Login off: the share's own account (its settings page) admits a client.
        return user == shareUser && password == sharePassword;
    });
}

bool TForm1::runLoginWindow() {
    TFormAuthirization w(ensureUsers(), desktop_, nullptr);
    return w.Run();
}

bool TForm1::StartUpLogin() {
    TAuthorization& u = ensureUsers();
    u.SetAuthorization(true);
    if (u.users().empty()) {
        // Nobody could log in: as when login is switched on, the first
        // administrator is made and must log in - never silently.
        const std::string why = u.lastLoad() == TUsersLoad::Missing ? "there is no user file"
                                                                    : "the user file is damaged (" + u.lastLoadWhy() + ")";
        WriteLog("Users: login is on but " + why + "; the administrator \"admin\" with the default password is "
                 "created and must log in");
        u.AddDefaultAdministrator(readAuthorizationSettings(programFolder()).DefaultAdminPassword);
        MessageBox("No users are set up on this station (" + why + ").\nLog in as \"admin\" with the default "
                   "password and change it in the users page of the settings.",
                   "Korvan 3", MB_ICONWARNING);
    }
    if (!u.CreateAndLogin([this] { return runLoginWindow(); })) {
        WriteLog("Users: no login at start-up; the program ends");
        return false;
    }
    return true;
}

void TForm1::userLoggedIn(bool atRunTime) {
    const TK3User* cur = users_ ? users_->CurrentUser : nullptr;
    if (!cur) return;
    K3S.login = cur->Login;
    loginLabel_->setText(QString::fromStdString(cur->Login));
    WriteLog("Users: \"" + cur->Login + "\" logged in");
    AddSystemEvent(events::evUserLogin, cur->Login);
    applyUserCameras();
    if (atRunTime && !cur->admin && !cur->minimize) {
        // A user who may not leave the maximised state gets it now.
        if (isMinimized() || isHidden()) showNormal();
        applyMaximized();
    }
}

void TForm1::applyUserCameras() {
    if (!camTree_) return;
    const TK3User* cur = users_ ? users_->CurrentUser : nullptr;
    if (!FAuthorization) {
        camTree_->AssignUser([](const std::string&, const std::string&) { return true; });
        return;
    }
    camTree_->AssignUser([cur](const std::string& server, const std::string& cam) {
        return cur && (cur->admin || cur->CheckAllowed(server, cam));
    });
}

void TForm1::setAuthorization(bool on) {
    FAuthorization = on;
    K3S.Authorization = on;
    if (users_) users_->SetAuthorization(on);
    loginLabel_->setVisible(on);
    loginButton_->setVisible(on);
    if (!on) {
        // Without login every camera may be seen again.
        applyUserCameras();
        if (camTree_) camTree_->SetShowLockedCam(true);
    }
    ComponentPlace();
}

void TForm1::ChangeUser() {
    TAuthorization& u = ensureUsers();
    u.setActive = true;
    const bool ok = runLoginWindow();
    u.setActive = false;
    if (ok) userLoggedIn(true);
}

TUserManagement& TForm1::userRules() {
    if (!userRules_) {
        TUserManagement::Hooks h;
        h.askLogin = [this] { return runLoginWindow(); };
        h.loggedIn = [this] { userLoggedIn(true); };
        h.setAuthorization = [this](bool on) { setAuthorization(on); };
        h.showLockedCams = [this](bool v) { if (camTree_) camTree_->SetShowLockedCam(v); };
        h.applyCurrentUserCameras = [this] { applyUserCameras(); };
        // A user who is no administrator leaves the settings at once.
        h.closeSettings = [this] {
            for (QWidget* w : {usersDialog_, static_cast<QWidget*>(settingsForm_)})
                if (w && w->isVisible()) QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
        };
        h.defaultAdminPassword = [] { return readAuthorizationSettings(programFolder()).DefaultAdminPassword; };
        userRules_ = std::make_unique<TUserManagement>([this]() -> TAuthorization& { return ensureUsers(); }, std::move(h));
    }
    return *userRules_;
}

QWidget* TForm1::makeUsersPage() {
    auto sources = [this] {
        std::vector<TCamChoiceSource> out;
        if (!camTree_) return out;
        for (const auto& s : camTree_->ServerList()) {
            TCamChoiceSource src{s->Name, TCamTree::RowText(*s), {}};
            for (const auto& c : s->CamList)
                if (c->CType != TCamType::ctArchive) src.cams.emplace_back(c->Name, TCamTree::RowText(*c));
            out.push_back(std::move(src));
        }
        return out;
    };
    return new TUsersPage(userRules(), [this]() -> TAuthorization& { return ensureUsers(); }, sources);
}

void TForm1::saveUsers() {
    if (users_ && !users_->users().empty() && !users_->SaveUsers())
        WriteLog("Users could not be saved to " + users_->usersFile().string());
}

void TForm1::ShowUsersPage() {
    QDialog dlg(this);
    dlg.setObjectName("UsersDialog");
    dlg.setWindowTitle("Korvan 3");
    auto* layout = new QVBoxLayout(&dlg);
    layout->addWidget(makeUsersPage());
    dlg.resize(720, 420);
    usersDialog_ = &dlg;
    dlg.exec();
    usersDialog_ = nullptr;
    // The users are saved as the page is left, with the other settings.
    if (!closed_) SaveAllSettings();
}

void TForm1::closeUsers() {
    TBoardServer::setRightsCheck(nullptr);
    if (!users_) return;
    // The lock-down is released here, on the user-interface thread, however
    // long a streaming thread still holds the list.
    users_->ReleaseLockDown();
    users_.reset();
    if (desktop_) desktop_->removeWindow(this);
}

void TForm1::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    // A user without the right to minimise cannot leave the window minimised.
    if (e->type() == QEvent::WindowStateChange && isMinimized() && !HasRight(urMinimize))
        QMetaObject::invokeMethod(this, [this] { showNormal(); applyMaximized(); }, Qt::QueuedConnection);
}

} // namespace k3

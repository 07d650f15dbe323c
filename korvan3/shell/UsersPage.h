// TUsersPage: the users page of the station settings - switching login on
// and off, the user list with "add", "delete" and "change pass", the rights
// of the selected user, the station's login options and the cameras the
// selected user may see. Every rule is TUserManagement's; the page shows it.
// TFormChangePass is the change-password dialog.
#pragma once

#include <QDialog>
#include <QWidget>

#include <functional>
#include <vector>

#include "korvan3/shell/FormAddNewUser.h"
#include "korvan3/shell/UserManagement.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;

namespace k3 {

class TFormChangePass : public QDialog {
    Q_OBJECT
public:
    TFormChangePass(TAuthorization& users, TK3User& user, QWidget* parent = nullptr);

private:
    TChangePassword model_;
    QLineEdit* edtOld = nullptr;
    QLineEdit* edtNew = nullptr;
    QLineEdit* edtNew2 = nullptr;
    QPushButton* btnConfirm = nullptr;
    QPushButton* btnApply = nullptr;
};

class TUsersPage : public QWidget {
    Q_OBJECT
public:
    TUsersPage(TUserManagement& rules, std::function<TAuthorization&()> users,
               std::function<std::vector<TCamChoiceSource>()> sources, QWidget* parent = nullptr);
    // Fills the page from the user list (after it is shown or changed).
    void Refresh();
    std::string selectedLogin() const;
    // The page's texts in the language of the moment (also on a language
    // change while it is open).
    void ReloadLang();

protected:
    void changeEvent(QEvent* e) override;

private:
    void showSelected();
    void fillCameras(bool all);
    void editPressed();

    TUserManagement& rules_;
    std::function<TAuthorization&()> users_;
    std::function<std::vector<TCamChoiceSource>()> sources_;
    bool filling_ = false;
    bool editing_ = false;
    QCheckBox* chkEnable = nullptr;
    QListWidget* list_ = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnPass = nullptr;
    QCheckBox* chkRights[4] = {};   // add/edit users, add new cams, exit, minimaize
    QCheckBox* chkShowLocked = nullptr;
    QCheckBox* chkAutoLogin = nullptr;
    QCheckBox* chkLock = nullptr;
    QWidget* camsPage_ = nullptr;
    QTreeWidget* cams_ = nullptr;
    QPushButton* btnEdit = nullptr;
};

} // namespace k3

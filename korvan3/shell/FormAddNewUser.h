// TFormAddNewUser: the new-user dialog. Three pages - the login with the
// password twice, the four rights, and the sources with their cameras as a
// tree of check boxes - and "OK" with the checks of CheckNewUser.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

#include "korvan3/shell/K3User.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class QTreeWidget;

namespace k3 {

class TAuthorization;

// A source and its cameras (archive cameras left out) as the dialog lists them.
struct TCamChoiceSource {
    std::string name;
    std::string label;                // what the row shows
    std::vector<std::pair<std::string, std::string>> cams;   // name, row text
};

class TFormAddNewUser : public QDialog {
    Q_OBJECT
public:
    TFormAddNewUser(const TAuthorization& users, const std::vector<TCamChoiceSource>& sources,
                    QWidget* parent = nullptr);
    // "OK": the checks, then the user is built and the dialog accepted.
    void Confirm();
    // The user built by an accepted dialog.
    const TK3User& NewUser() const { return user_; }
    // The texts of page "AddNewUser" in the language of the moment (also on a
    // language change while the dialog is open).
    void ReloadLang();

protected:
    void changeEvent(QEvent* e) override;

private:
    void setRed(QLineEdit* e, bool red);

    const TAuthorization& users_;
    QTabWidget* pages_ = nullptr;
    QLineEdit* edtLogin = nullptr;
    QLineEdit* edtPass = nullptr;
    QLineEdit* edtPass2 = nullptr;
    QLabel* lblLogin_ = nullptr;
    QLabel* lblPass_ = nullptr;
    QLabel* lblPass2_ = nullptr;
    QCheckBox* chkUsers = nullptr;      // "Add/edit users"
    QCheckBox* chkCams = nullptr;       // "add new cams"
    QCheckBox* chkExit = nullptr;       // "exit"
    QCheckBox* chkMinimize = nullptr;   // "minimaize"
    QTreeWidget* tree_ = nullptr;
    TK3User user_;
};

} // namespace k3

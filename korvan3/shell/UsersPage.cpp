/*
 * Builds the change-password dialog and the users page, whose handlers pass each change to
 * TUserManagement (rules_) and then redraw from the user list that users_ returns. The redraw path
 * is Refresh, which fills the list and keeps the selected login, then showSelected, which sets the
 * boxes from rules_.Select, then fillCameras, which builds the camera tree. The flag filling_ is
 * held while this code itself sets boxes, rows or tree items, so the handlers ignore those changes
 * and the rules are not called back. The flag editing_ marks the camera tree's edit mode, where
 * cameras can be checked and the Edit button reads as Apply.
 */
#include "korvan3/shell/UsersPage.h"

#include <QCheckBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "korvan3/shell/ShellTexts.h"
#include "korvan3/shell/lang/ProgramTexts.h"
#include "platform/MessageBox.h"

namespace k3 {

namespace {
// fromStdString reads the std::string as UTF-8.
QString qs(const std::string& s) { return QString::fromStdString(s); }
QString mainSett(const char* key) { return LangText(QStringLiteral("MainSett"), QString::fromLatin1(key)); }
// Items show a label and keep their internal name under this role. In the camera tree, a top-level
// item holds the server's name and each child holds a camera's name.
constexpr int kNameRole = Qt::UserRole;
// A field is marked red with this sheet and cleared with an empty one.
const char* const kRed = "QLineEdit { background: rgb(255,120,120); }";
} // namespace

TFormChangePass::TFormChangePass(TAuthorization& users, TK3User& user, QWidget* parent)
    : QDialog(parent), model_(users, user) {
    setObjectName("FormChangePass");
    setWindowTitle("Korvan 3");
    auto* form = new QFormLayout(this);
    form->addRow(qs(shellText("s_Login")), new QLabel(qs(user.Login)));
    edtOld = new QLineEdit;
    edtOld->setObjectName("edtOld");
    edtOld->setEchoMode(QLineEdit::Password);
    form->addRow(qs(shellText("s_PassWord")), edtOld);
    btnConfirm = new QPushButton(qs(shellText("s_Confirm")));
    btnConfirm->setObjectName("btnConfirm");
    form->addRow(btnConfirm);
    // The new-password fields and Apply stay disabled until the old password is confirmed.
    edtNew = new QLineEdit;
    edtNew->setObjectName("edtNew");
    edtNew2 = new QLineEdit;
    edtNew2->setObjectName("edtNew2");
    for (QLineEdit* e : {edtNew, edtNew2}) {
        e->setEchoMode(QLineEdit::Password);
        e->setEnabled(false);
    }
    form->addRow(qs(shellText("s_NewPassWord")), edtNew);
    form->addRow(qs(shellText("s_ConfirmNewPassWord")), edtNew2);
    btnApply = new QPushButton(qs(shellText("s_Apply")));
    btnApply->setObjectName("btnApply");
    btnApply->setEnabled(false);
    form->addRow(btnApply);
    // A wrong old password only turns its field red. Once it is accepted, the old field and
    // Confirm are locked, so confirming happens once, and the new fields are opened.
    connect(btnConfirm, &QPushButton::clicked, this, [this] {
        if (model_.Confirm(edtOld->text().toStdString()) != TChangePassword::Result::Ok) {
            edtOld->setStyleSheet(kRed);
            return;
        }
        edtOld->setStyleSheet({});
        edtOld->setEnabled(false);
        btnConfirm->setEnabled(false);
        edtNew->setEnabled(true);
        edtNew2->setEnabled(true);
        btnApply->setEnabled(true);
    });
    connect(btnApply, &QPushButton::clicked, this, [this] {
        // Ok closes the dialog as accepted. TooLong marks only the new field and shows an error
        // box. Wrong, which means the two entries differ, marks both fields.
        switch (model_.Apply(edtNew->text().toStdString(), edtNew2->text().toStdString())) {
        case TChangePassword::Result::Ok:
            accept();
            break;
        case TChangePassword::Result::TooLong:
            edtNew->setStyleSheet(kRed);
            platform::MessageBox(shellText("s_PassTooLong"), "", platform::MB_ICONERROR);
            break;
        case TChangePassword::Result::Wrong:
            edtNew->setStyleSheet(kRed);
            edtNew2->setStyleSheet(kRed);
            break;
        }
    });
}

TUsersPage::TUsersPage(TUserManagement& rules, std::function<TAuthorization&()> users,
                       std::function<std::vector<TCamChoiceSource>()> sources, QWidget* parent)
    : QWidget(parent), rules_(rules), users_(std::move(users)), sources_(std::move(sources)) {
    setObjectName("UsersPage");
    auto* top = new QVBoxLayout(this);
    chkEnable = new QCheckBox;
    chkEnable->setObjectName("Enable");
    top->addWidget(chkEnable);
    auto* row = new QHBoxLayout;
    top->addLayout(row, 1);

    auto* left = new QVBoxLayout;
    list_ = new QListWidget;
    list_->setObjectName("users");
    left->addWidget(list_, 1);
    auto* buttons = new QHBoxLayout;
    btnAdd = new QPushButton;
    btnAdd->setObjectName("add");
    btnDelete = new QPushButton;
    btnDelete->setObjectName("delete");
    btnPass = new QPushButton;
    btnPass->setObjectName("change pass");
    for (QPushButton* b : {btnAdd, btnDelete, btnPass}) buttons->addWidget(b);
    left->addLayout(buttons);
    row->addLayout(left, 1);

    auto* mid = new QVBoxLayout;
    // The box order must match TRightBox (add new, add cam, exit, minimize), because the handlers
    // below cast the box index to that enum.
    const char* names[4] = {"add/edit users", "add new cams", "exit", "minimaize"};
    for (int i = 0; i < 4; ++i) {
        chkRights[i] = new QCheckBox;
        chkRights[i]->setObjectName(names[i]);
        mid->addWidget(chkRights[i]);
    }
    chkShowLocked = new QCheckBox;
    chkShowLocked->setObjectName("show locked cam");
    chkAutoLogin = new QCheckBox;
    chkAutoLogin->setObjectName("Auto login");
    chkLock = new QCheckBox;
    chkLock->setObjectName("LOCK");
    for (QCheckBox* c : {chkShowLocked, chkAutoLogin, chkLock}) mid->addWidget(c);
    mid->addStretch();
    row->addLayout(mid);

    camsPage_ = new QWidget;
    auto* camsLayout = new QVBoxLayout(camsPage_);
    camsLayout->setContentsMargins(0, 0, 0, 0);
    cams_ = new QTreeWidget;
    cams_->setObjectName("allowedCams");
    cams_->setHeaderHidden(true);
    cams_->setMinimumWidth(200);
    camsLayout->addWidget(cams_, 1);
    btnEdit = new QPushButton;
    btnEdit->setObjectName("Edit");
    camsLayout->addWidget(btnEdit);
    row->addWidget(camsPage_, 1);

    // The rules may refuse or change the switch, so the box is set to their answer with filling_
    // held, which keeps setChecked from coming back into this handler. Refresh then redraws
    // whatever the switch changed.
    connect(chkEnable, &QCheckBox::toggled, this, [this](bool on) {
        if (filling_) return;
        const bool now = rules_.SetAuthorizationBox(on);
        filling_ = true;
        chkEnable->setChecked(now);
        filling_ = false;
        Refresh();
    });
    ReloadLang();
    // Refresh's clear and addItem move the current row. Those moves are ignored here, and Refresh
    // calls showSelected itself.
    connect(list_, &QListWidget::currentRowChanged, this, [this] {
        if (!filling_) showSelected();
    });
    connect(btnAdd, &QPushButton::clicked, this, [this] {
        // The permission is checked before the dialog opens, so a user who may not manage users
        // never sees it.
        if (!rules_.MayManageUsers()) {
            platform::MessageBox(shellText("s_NotAllowed"), "Korvan 3", platform::MB_ICONWARNING);
            return;
        }
        TFormAddNewUser dlg(users_(), sources_(), this);
        if (dlg.exec() == QDialog::Accepted && rules_.AddUser(dlg.NewUser())) {
            Refresh();
            // AddUser appends, so after Refresh the new user is the last row.
            list_->setCurrentRow(list_->count() - 1);
        }
    });
    connect(btnDelete, &QPushButton::clicked, this, [this] {
        const int at = list_->currentRow();
        if (at < 0) return;
        if (rules_.DeleteUser(selectedLogin())) {
            Refresh();
            // The row above the deleted one is selected. Deleting row 3 selects row 2, and
            // deleting row 0 selects row 0, which is the user that followed.
            list_->setCurrentRow(std::max(0, at - 1));
        }
    });
    connect(btnPass, &QPushButton::clicked, this, [this] {
        // If no user matches the selected login, nothing opens.
        if (TK3User* u = users_().FindUser(selectedLogin())) {
            TFormChangePass dlg(users_(), *u, this);
            dlg.exec();
        }
    });
    for (int i = 0; i < 4; ++i)
        connect(chkRights[i], &QCheckBox::toggled, this, [this, i](bool on) {
            if (filling_) return;
            // On a refusal, showSelected sets the boxes back to the user's stored rights.
            if (!rules_.SetRight(selectedLogin(), static_cast<TRightBox>(i), on)) showSelected();
        });
    connect(chkShowLocked, &QCheckBox::toggled, this, [this](bool on) {
        if (!filling_) rules_.SetShowLockedCams(on);
    });
    connect(chkAutoLogin, &QCheckBox::toggled, this, [this](bool on) {
        if (!filling_) rules_.SetAutoLogin(selectedLogin(), on);
    });
    connect(chkLock, &QCheckBox::toggled, this, [this](bool on) {
        if (!filling_) rules_.SetLock(on);
    });
    connect(btnEdit, &QPushButton::clicked, this, &TUsersPage::editPressed);
    connect(cams_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) {
        // Changes are ignored while the tree is being filled, outside edit mode, and on server
        // items, which have no parent. Each check is passed on at once, with the server's name
        // taken from the parent item.
        if (filling_ || !editing_ || !item->parent()) return;
        rules_.ToggleCamera(selectedLogin(), item->parent()->data(0, kNameRole).toString().toStdString(),
                            item->data(0, kNameRole).toString().toStdString(), item->checkState(0) == Qt::Checked);
    });
    Refresh();
}

// The Edit button's text follows editing_, so a language change during an edit keeps it reading as
// Apply.
void TUsersPage::ReloadLang() {
    chkEnable->setText(mainSett("s_u_enable"));
    btnAdd->setText(mainSett("s_u_add"));
    btnDelete->setText(mainSett("s_u_delete"));
    btnPass->setText(mainSett("s_u_change_pass"));
    // The rights read as in the new-user dialog.
    const char* rights[4] = {"s_a_Users", "s_a_cams", "s_a_exite", "s_a_minimaize"};
    // These sections and keys are shared with the new-user dialog, so the boxes read the same
    // there.
    for (int i = 0; i < 4; ++i) chkRights[i]->setText(LangText(QStringLiteral("AddNewUser"), QString::fromLatin1(rights[i])));
    chkShowLocked->setText(mainSett("s_u_show_locked"));
    chkAutoLogin->setText(mainSett("s_u_auto_login"));
    chkLock->setText(mainSett("s_u_lock"));
    btnEdit->setText(editing_ ? qs(shellText("s_Apply")) : mainSett("s_edit"));
}

void TUsersPage::changeEvent(QEvent* e) {
    // Only a language change re-reads the texts. The base handler still runs for every event.
    if (e->type() == QEvent::LanguageChange) ReloadLang();
    QWidget::changeEvent(e);
}

// The item's text is the login, as Refresh adds it. The result is empty when no row is selected.
std::string TUsersPage::selectedLogin() const {
    const QListWidgetItem* it = list_->currentItem();
    return it ? it->text().toStdString() : std::string();
}

// The selection is kept by login. If users A, B, C are listed with B selected, B is at row 1
// again; a login that is gone falls back to row 0.
void TUsersPage::Refresh() {
    TAuthorization& u = users_();
    const std::string keep = selectedLogin();
    filling_ = true;
    chkEnable->setChecked(u.Authorization());
    list_->clear();
    int select = 0;
    for (const auto& user : u.users()) {
        if (user->Login == keep) select = list_->count();
        list_->addItem(qs(user->Login));
    }
    if (list_->count()) list_->setCurrentRow(select);
    filling_ = false;
    // A refill always leaves camera edit mode.
    editing_ = false;
    showSelected();
}

void TUsersPage::showSelected() {
    const TUserRightsView v = rules_.Select(selectedLogin());
    filling_ = true;
    const bool values[4] = {v.addNew, v.addCam, v.exit, v.minimize};
    for (int i = 0; i < 4; ++i) {
        chkRights[i]->setChecked(values[i]);
        chkRights[i]->setEnabled(v.rightsEnabled);
        // For an administrator only the first box (add/edit users) stays visible, and the camera
        // page is hidden below.
        chkRights[i]->setVisible(i == 0 || !v.selectedIsAdmin);
    }
    chkShowLocked->setChecked(v.showLockedCams);
    chkAutoLogin->setChecked(v.autoLogin);
    chkLock->setChecked(v.lock);
    for (QCheckBox* c : {chkShowLocked, chkAutoLogin, chkLock}) c->setEnabled(v.optionsEnabled);
    btnPass->setEnabled(v.changePassEnabled);
    // Delete is enabled whenever a row is selected. The rules decide on the press.
    btnDelete->setEnabled(!selectedLogin().empty());
    camsPage_->setVisible(!v.selectedIsAdmin);
    btnEdit->setEnabled(v.editCamerasEnabled);
    btnEdit->setText(mainSett("s_edit"));
    // Edit mode is left here, and the tree is rebuilt showing only the allowed cameras.
    editing_ = false;
    filling_ = false;
    fillCameras(false);
}

// With `all` false, only the selected user's allowed cameras appear, and they are not
// user-checkable. With `all` true, every camera appears, checkable, with the allowed ones checked.
// With no user selected, nothing counts as allowed.
void TUsersPage::fillCameras(bool all) {
    filling_ = true;
    cams_->clear();
    const TK3User* sel = users_().FindUser(selectedLogin());
    for (const auto& s : sources_()) {
        auto* src = new QTreeWidgetItem({qs(s.label)});
        src->setData(0, kNameRole, qs(s.name));
        for (const auto& [name, text] : s.cams) {
            const bool allowed = sel && sel->CheckAllowed(s.name, name);
            if (!all && !allowed) continue;
            auto* cam = new QTreeWidgetItem(src, {qs(text)});
            cam->setData(0, kNameRole, qs(name));
            if (all) cam->setFlags(cam->flags() | Qt::ItemIsUserCheckable);
            cam->setCheckState(0, allowed ? Qt::Checked : Qt::Unchecked);
        }
        // A server with no camera left to show gets no item. In view mode, this hides servers with
        // none of the user's cameras.
        if (src->childCount()) cams_->addTopLevelItem(src);
        else delete src;
    }
    cams_->expandAll();
    filling_ = false;
}

// The button has two states: the first press asks the rules and opens edit mode, and the second
// press collects the checked cameras and applies them.
void TUsersPage::editPressed() {
    if (!editing_) {
        if (!rules_.BeginEditCameras()) return;
        editing_ = true;
        btnEdit->setText(qs(shellText("s_Apply")));
        fillCameras(true);
        return;
    }
    // The marked cameras in tree order become the user's list.
    std::vector<TAllowCamRecord> marked;
    // Top-level items follow the order of sources_ and children follow each source's cameras, so
    // `marked` is in tree order.
    for (int i = 0; i < cams_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* src = cams_->topLevelItem(i);
        for (int k = 0; k < src->childCount(); ++k)
            if (src->child(k)->checkState(0) == Qt::Checked)
                marked.emplace_back(src->data(0, kNameRole).toString().toStdString(),
                                    src->child(k)->data(0, kNameRole).toString().toStdString());
    }
    rules_.ApplyCameras(selectedLogin(), marked);
    // This leaves edit mode and shows the user's list as the rules now hold it.
    showSelected();
}

} // namespace k3

/*
 * Builds the new-user dialog: a tab widget with a login page, a page of four rights check boxes,
 * and a tree of sources with their cameras. The constructor creates every widget with empty texts
 * and fills them through ReloadLang, which runs again on each language change. On OK, Confirm
 * checks the entries with CheckNewUser against the given user list and turns the offending fields
 * red. If the check passes, it gathers the ticked cameras, builds the user with MakeNewUser,
 * stores it for NewUser and accepts. Cancel rejects without building a user.
 */
#include "korvan3/shell/FormAddNewUser.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QLabel>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "korvan3/shell/Authorization.h"
#include "korvan3/shell/UserManagement.h"
#include "korvan3/shell/lang/ProgramTexts.h"
#include "platform/MessageBox.h"

namespace k3 {

namespace {
QString qs(const std::string& s) { return QString::fromStdString(s); }
// Each key is looked up on the "AddNewUser" page of the language texts.
QString text(const char* key) { return LangText(QStringLiteral("AddNewUser"), QString::fromLatin1(key)); }
// The item keeps the internal name of its source or camera in this role, apart from the label the
// row shows.
constexpr int kNameRole = Qt::UserRole;
} // namespace

TFormAddNewUser::TFormAddNewUser(const TAuthorization& users, const std::vector<TCamChoiceSource>& sources,
                                 QWidget* parent)
    : QDialog(parent), users_(users) {
    setObjectName("FormAddNewUser");
    setWindowTitle("Korvan 3");
    auto* layout = new QVBoxLayout(this);
    pages_ = new QTabWidget(this);
    layout->addWidget(pages_);

    auto* userPage = new QWidget;
    auto* form = new QFormLayout(userPage);
    edtLogin = new QLineEdit;
    edtLogin->setObjectName("edtLogin");
    edtPass = new QLineEdit;
    edtPass->setObjectName("edtPass");
    edtPass->setEchoMode(QLineEdit::Password);
    edtPass2 = new QLineEdit;
    edtPass2->setObjectName("edtPass2");
    edtPass2->setEchoMode(QLineEdit::Password);
    lblLogin_ = new QLabel;
    lblPass_ = new QLabel;
    lblPass2_ = new QLabel;
    form->addRow(lblLogin_, edtLogin);
    form->addRow(lblPass_, edtPass);
    form->addRow(lblPass2_, edtPass2);
    // Tab titles are set later in ReloadLang by index (0 user, 1 rights, 2 cams), so the order of
    // addTab here must stay the same.
    pages_->addTab(userPage, QString());

    auto* rightsPage = new QWidget;
    auto* rights = new QVBoxLayout(rightsPage);
    chkUsers = new QCheckBox;
    chkUsers->setObjectName("Add/edit users");
    chkCams = new QCheckBox;
    chkCams->setObjectName("add new cams");
    chkExit = new QCheckBox;
    chkExit->setObjectName("exit");
    chkMinimize = new QCheckBox;
    chkMinimize->setObjectName("minimaize");
    // The check boxes keep the same order as the rights passed to MakeNewUser in Confirm: users,
    // cams, exit, minimize.
    for (QCheckBox* c : {chkUsers, chkCams, chkExit, chkMinimize}) rights->addWidget(c);
    rights->addStretch();
    pages_->addTab(rightsPage, QString());

    tree_ = new QTreeWidget;
    tree_->setObjectName("cams");
    tree_->setHeaderHidden(true);
    tree_->setFixedWidth(200);
    for (const auto& s : sources) {
        auto* src = new QTreeWidgetItem(tree_, {qs(s.label)});
        src->setData(0, kNameRole, qs(s.name));
        // With ItemIsAutoTristate the source box follows its cameras: all ticked shows checked,
        // some ticked shows partial, and ticking the source ticks every camera under it.
        src->setFlags(src->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
        src->setCheckState(0, Qt::Unchecked);
        for (const auto& [name, text] : s.cams) {
            auto* cam = new QTreeWidgetItem(src, {qs(text)});
            cam->setData(0, kNameRole, qs(name));
            cam->setFlags(cam->flags() | Qt::ItemIsUserCheckable);
            cam->setCheckState(0, Qt::Unchecked);
        }
    }
    // Every source starts expanded, so all cameras are visible without clicking.
    tree_->expandAll();
    pages_->addTab(tree_, QString());

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    box->button(QDialogButtonBox::Ok)->setObjectName("ok");
    layout->addWidget(box);
    connect(box, &QDialogButtonBox::accepted, this, &TFormAddNewUser::Confirm);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // ReloadLang runs last because it writes to the tabs, labels and check boxes created above.
    ReloadLang();
}

void TFormAddNewUser::ReloadLang() {
    pages_->setTabText(0, text("s_user"));
    pages_->setTabText(1, text("s_rights"));
    pages_->setTabText(2, text("s_cams"));
    lblLogin_->setText(text("s_Login"));
    lblPass_->setText(text("s_PassWord"));
    lblPass2_->setText(text("s_PassWord2"));
    chkUsers->setText(text("s_a_Users"));
    chkCams->setText(text("s_a_cams"));
    chkExit->setText(text("s_a_exite"));
    chkMinimize->setText(text("s_a_minimaize"));
}

void TFormAddNewUser::changeEvent(QEvent* e) {
    // The texts are reloaded before the base class sees the event.
    if (e->type() == QEvent::LanguageChange) ReloadLang();
    QDialog::changeEvent(e);
}

void TFormAddNewUser::setRed(QLineEdit* e, bool red) {
    // An empty style sheet restores the default look, so a field that turned red in a failed check
    // returns to normal once it passes.
    e->setStyleSheet(red ? "QLineEdit { background: rgb(255,120,120); }" : QString());
}

void TFormAddNewUser::Confirm() {
    const std::string login = edtLogin->text().toStdString();
    const std::string pass = edtPass->text().toStdString();
    // CheckNewUser gets both password entries and the existing users. Its result says which fields
    // to mark and, on error, the message to show.
    const TNewUserCheck check = CheckNewUser(users_, login, pass, edtPass2->text().toStdString());
    setRed(edtLogin, check.loginRed);
    setRed(edtPass, check.passwordsRed);
    setRed(edtPass2, check.passwordsRed);
    // On error the dialog goes to the user page so the red fields can be seen, and it stays open.
    // Only a clean check reaches accept.
    if (check.error != TNewUserError::None) {
        pages_->setCurrentIndex(0);
        platform::MessageBox(check.message, "", platform::MB_ICONERROR);
        return;
    }
    // The marked cameras by their names, as the camera check compares them.
    std::vector<TAllowCamRecord> cams;
    // Only camera rows are read, not the tristate source box. For example, source A with camera 1
    // ticked and camera 2 unticked yields the single record (A, 1), built from the stored names
    // rather than the labels.
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* src = tree_->topLevelItem(i);
        for (int k = 0; k < src->childCount(); ++k) {
            const QTreeWidgetItem* cam = src->child(k);
            if (cam->checkState(0) == Qt::Checked)
                cams.emplace_back(src->data(0, kNameRole).toString().toStdString(),
                                  cam->data(0, kNameRole).toString().toStdString());
        }
    }
    // The rights go in the same order as the check boxes: users, cams, exit, minimize.
    user_ = MakeNewUser(login, pass,
                        {chkUsers->isChecked(), chkCams->isChecked(), chkExit->isChecked(), chkMinimize->isChecked()},
                        cams);
    // user_ is set before accept, so NewUser is ready once the dialog has ended accepted.
    accept();
}

} // namespace k3

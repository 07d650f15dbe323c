// The camera tree menu's items for ZELK relay servers: adding a camera to
// the server, deleting a server camera, sending the station's users, moving
// the control port and rebooting the server's machine.
#include "korvan3/shell/MainForm.h"
#include "korvan3/shell/ZelkPrompts.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>

#include "korvan3/core/CamTree.h"
#include "korvan3/shell/Authorization.h"
#include "korvan3/shell/K3User.h"
#include "korvan3/shell/ShellTexts.h"
#include "korvan3/sources/zelk/ZELKCamServer.h"
#include "platform/MessageBox.h"

namespace k3 {

// The camera to add: caption, address, account, protocol and port.
bool askZelkCamera(QWidget* parent, TZELKServer& server) {
    // Modal dialog. It returns false only when cancelled, and then the server is not contacted.
    // After OK it returns true even when AddCam refuses, showing a warning instead.
    QDialog d(parent);
    d.setObjectName("FormZelkAddCam");
    d.setWindowTitle(shellQText("s_zelk_add_cam_title").arg(QString::fromStdString(server.SLabel())));
    auto* form = new QFormLayout(&d);
    auto* caption = new QLineEdit(&d);
    auto* address = new QLineEdit(&d);
    auto* user = new QLineEdit(&d);
    auto* pass = new QLineEdit(&d);
    pass->setEchoMode(QLineEdit::Password);
    auto* protocol = new QComboBox(&d);
    // AddCam receives the protocol's position in kProtocolNames, so index 6 preselects the seventh
    // name.
    for (const char* p : zelk::kProtocolNames) protocol->addItem(p);
    protocol->setCurrentIndex(6);   // Onvif
    auto* port = new QSpinBox(&d);
    port->setRange(1, 65535);
    port->setValue(554);
    const std::pair<QWidget*, const char*> fields[] = {{caption, "edt_Caption"}, {address, "edt_URL"},
                                                       {user, "edt_Login"},      {pass, "edt_pass"},
                                                       {protocol, "cb_Protocol"}, {port, "se_Port"}};
    for (const auto& [w, name] : fields) w->setObjectName(name);
    form->addRow(shellQText("s_CamName"), caption);
    form->addRow(shellQText("s_device_address"), address);
    form->addRow(shellQText("s_device_user"), user);
    form->addRow(shellQText("s_device_password"), pass);
    form->addRow(shellQText("s_protocol"), protocol);
    form->addRow(shellQText("s_Port"), port);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    if (d.exec() != QDialog::Accepted) return false;
    // Only the address is trimmed; the caption, account and password are sent as typed.
    if (!server.AddCam(caption->text().toStdString(), address->text().trimmed().toStdString(),
                       user->text().toStdString(), pass->text().toStdString(), protocol->currentIndex(),
                       port->value()))
        platform::MessageBox(shellText("s_zelk_refused_field"), "Korvan 3", platform::MB_ICONWARNING);
    return true;
}

// The ZELK server comes from the camera's Server when cam is a TZSIPCam, otherwise from server. If
// neither is a TZELKServer, no item is added.
void TForm1::addZelkItems(QMenu* menu, TCamServer* server, TCam* cam, bool mayAdd) {
    auto* zelkCam = dynamic_cast<TZSIPCam*>(cam);
    auto* zelk = dynamic_cast<TZELKServer*>(zelkCam ? zelkCam->Server : server);
    if (!zelk) return;
    // Run only on what is still in the tree.
    auto onServer = [this, zelk](std::function<void(TZELKServer&)> fn) {
        return [this, zelk, fn] {
            if (camTree_->ContainsServer(zelk) && HasRight(urAddCam)) fn(*zelk);
        };
    };
    menu->addSeparator();
    QList<QAction*> items;
    if (zelkCam) {
        items << menu->addAction(shellQText("s_zelk_delete_cam"), this,
                                 [this, zelk, zelkCam] {
                                     // The camera too is checked against the tree before it is
                                     // deleted.
                                     if (camTree_->ContainsCam(zelkCam) && HasRight(urAddCam)) zelk->DelCams({zelkCam});
                                 });
    }
    items << menu->addAction(shellQText("s_zelk_add_cam"), this,
                             onServer([this](TZELKServer& s) { askZelkCamera(this, s); }));
    // Each user is sent with login, password and the list of allowed cameras, and admin forces on
    // the two flags otherwise taken from addNew and addCam. The warning appears only when no user
    // was accepted: one accepted out of three shows none. It also appears when there is no user
    // list.
    items << menu->addAction(shellQText("s_zelk_send_users"), this, onServer([this](TZELKServer& s) {
        int sent = 0;
        if (users_)
            for (const auto& u : users_->users()) {
                zelk::TZelkUser z{u->Login, u->Pass, u->admin || u->addNew, u->admin || u->addCam, {}};
                for (const auto& allowed : u->Cam) z.allowedCams.push_back(allowed.cam);
                sent += s.AddUser(z) ? 1 : 0;
            }
        if (sent == 0) platform::MessageBox(shellText("s_zelk_no_user_sent"), "Korvan 3", platform::MB_ICONWARNING);
    }));
    items << menu->addAction(shellQText("s_zelk_change_port"), this, onServer([this](TZELKServer& s) {
        bool ok = false;
        // The dialog is prefilled with the current port and limited to 1..65535; cancelling it
        // leaves the port unchanged.
        const int port = QInputDialog::getInt(this, "Korvan 3", shellQText("s_zelk_new_port"),
                                              static_cast<int>(s.port), 1, 65535, 1, &ok);
        if (ok) s.SetPort(static_cast<std::uint16_t>(port));
    }));
    items << menu->addAction(shellQText("s_zelk_reboot"), this, onServer([](TZELKServer& s) { s.Reload(0); }));
    // mayAdd only enables or greys out the items; the rights checks inside the actions still run
    // when one is triggered.
    for (QAction* a : items) a->setEnabled(mayAdd);
}

} // namespace k3

/*
 * Edits one camera source chosen by Fill, kept as the raw pointer server_, which most handlers
 * check through alive() before touching it. The constructor builds four tabs and connects their
 * controls: name display, state check, sharing and the relay-server buttons act at once, the
 * connection fields only when applyConnection runs, and the label only on Save. filling_ is raised
 * while Fill or shareTicked set a checkbox from code, so the toggled handlers skip those changes.
 * Fill shows tabs 1 to 3 by the kind of source found with dynamic_cast; for a relay server
 * fillZelk also installs callbacks that refresh its lists, and Fill clears them before the frame
 * switches to another source.
 */
#include "korvan3/shell/FrameServerSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "common/K3Logger.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/shell/SettingsControls.h"
#include "korvan3/shell/SettingsTexts.h"
#include "korvan3/sources/boardcommon/BoardServer.h"
#include "korvan3/sources/zelk/ZELKCamServer.h"
#include "korvan3/sources/zelk/ZELKProtocol.h"
#include "korvan3/sources/zplay/ZPlayCam.h"
#include "korvan3/sources/zplay/ZPlayCamServer.h"
#include "platform/MessageBox.h"

namespace k3 {

namespace {
QString qs(const std::string& s) { return QString::fromStdString(s); }
// Every text of this frame comes from the "ServerSettings" section, so ReloadLang can simply set
// them all again.
QString text(const char* key) { return settingsText("ServerSettings", key); }
// Start value of each port field, and what the share page shows when the board server has no
// positive port.
constexpr int kDefaultPort = 553;
// One role with two meanings: the camera handle string in zelkCams_ and the admin flag (bool) in
// zelkUsers_.
constexpr int kHandleRole = Qt::UserRole;

using settingscontrols::named;
using settingscontrols::passwordField;
using settingscontrols::setFormLabel;

QSpinBox* portField(const char* name) {
    auto* s = new QSpinBox;
    s->setObjectName(name);
    // This range fits the 16-bit cast in the relay-port handler and the unsigned cast in
    // applyConnection.
    s->setRange(1, 65535);
    s->setValue(kDefaultPort);
    return s;
}

// The account of a new user of the relay server.
std::optional<zelk::TZelkUser> askZelkUser(QWidget* parent) {
    QDialog d(parent);
    d.setObjectName("FormZelkAddUser");
    d.setWindowTitle("Korvan 3");
    auto* form = new QFormLayout(&d);
    auto* login = named(new QLineEdit, "edtLogin");
    auto* pass = passwordField("edtPass");
    auto* admin = named(new QCheckBox(text("s_admin")), "chkAdmin");
    form->addRow(text("s_login"), login);
    form->addRow(text("s_password"), pass);
    form->addRow(admin);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    // Cancel, or a login that is empty once trimmed, yields no user, so the caller adds nothing.
    if (d.exec() != QDialog::Accepted || login->text().trimmed().isEmpty()) return std::nullopt;
    // The login is stored trimmed and the password exactly as typed; the one admin tick fills both
    // flag fields.
    return zelk::TZelkUser{login->text().trimmed().toStdString(), pass->text().toStdString(), admin->isChecked(),
                           admin->isChecked(), {}};
}
} // namespace

// The combo box lists these in this order, so an index of cbCamType is an index into this array.
const char* const TFrameServerSettings::kCamTypes[9] = {"Sony2",     "Apix2",  "Panasonic",
                                                        "HikVision2", "Dahua", "Dahua2",
                                                        "Onvif",     "Korvan(HikVision)", "Korvan(Dahua)"};

// Tabs are added in the order general, Connection, Share board, ZELK SERVER; ReloadLang and Fill
// address them by the indexes 0 to 3, so the order of addTab calls must stay.
TFrameServerSettings::TFrameServerSettings(TSettingsHost& host, QWidget* parent) : QWidget(parent), host_(host) {
    setObjectName("FrameServerSettings");
    auto* top = new QVBoxLayout(this);
    pages_ = named(new QTabWidget, "serverPages");
    top->addWidget(pages_);

    // general
    general_ = new QWidget;
    auto* g = new QFormLayout(general_);
    edtLabel = named(new QLineEdit, "edtLabel");
    edtLabel->setMaxLength(20);
    chkShowName = named(new QCheckBox, "chkShowName");
    chkCheckState = named(new QCheckBox, "chkCheckState");
    // Each row gets an empty label that ReloadLang fills, so the captions follow the language.
    g->addRow(new QLabel, edtLabel);
    g->addRow(chkShowName);
    g->addRow(chkCheckState);
    pages_->addTab(general_, {});

    // Connection
    connection_ = new QWidget;
    auto* c = new QFormLayout(connection_);
    edtAddress = named(new QLineEdit, "edtAddress");
    sePort = portField("sePort");
    edtLogin = named(new QLineEdit, "edtLogin");
    edtPassword = passwordField("edtPassword");
    rbTcp = named(new QRadioButton("TCP"), "rbTcp");
    rbUdp = named(new QRadioButton("UDP"), "rbUdp");
    auto* transport = new QHBoxLayout;
    transport->addWidget(rbTcp);
    transport->addWidget(rbUdp);
    cbCamType = named(new QComboBox, "cbCamType");
    for (const char* t : kCamTypes) cbCamType->addItem(t);
    btnApply = named(new QPushButton, "btnApply");
    for (QWidget* w : std::initializer_list<QWidget*>{edtAddress, sePort, edtLogin, edtPassword}) c->addRow(new QLabel, w);
    c->addRow(transport);
    c->addRow(new QLabel, cbCamType);
    c->addRow(btnApply);
    pages_->addTab(connection_, {});

    // Share board
    share_ = new QWidget;
    auto* sh = new QFormLayout(share_);
    edtShareLogin = named(new QLineEdit, "edtShareLogin");
    edtSharePassword = passwordField("edtSharePassword");
    seSharePort = portField("seSharePort");
    chkShare = named(new QCheckBox, "chkShare");
    for (QWidget* w : std::initializer_list<QWidget*>{edtShareLogin, edtSharePassword, seSharePort}) sh->addRow(new QLabel, w);
    sh->addRow(chkShare);
    pages_->addTab(share_, {});

    // ZELK SERVER: GENERAL, CAMS, SECURITY
    zelk_ = new QTabWidget;
    zelk_->setObjectName("zelkPages");
    auto* zg = new QWidget;
    auto* zgf = new QFormLayout(zg);
    seZelkPort = portField("seZelkPort");
    edtZelkName = named(new QLineEdit, "edtZelkName");
    edtZelkAddress = named(new QLineEdit, "edtZelkAddress");
    lblZelkVersion = named(new QLabel, "lblZelkVersion");
    btnZelkPort = named(new QPushButton, "btnZelkPort");
    btnZelkName = named(new QPushButton, "btnZelkName");
    btnZelkAddress = named(new QPushButton, "btnZelkAddress");
    btnZelkReboot = named(new QPushButton, "btnZelkReboot");
    // The field stretches and the button keeps its size, one field and its apply button per row.
    auto row = [](QWidget* field, QWidget* button) {
        auto* r = new QHBoxLayout;
        r->addWidget(field, 1);
        r->addWidget(button);
        return r;
    };
    // Rows 0 to 3 carry the labels that ReloadLang finds by row number; the reboot button spans
    // row 4 and has no label.
    zgf->addRow(new QLabel, row(seZelkPort, btnZelkPort));
    zgf->addRow(new QLabel, row(edtZelkName, btnZelkName));
    zgf->addRow(new QLabel, row(edtZelkAddress, btnZelkAddress));
    zgf->addRow(new QLabel, lblZelkVersion);
    zgf->addRow(btnZelkReboot);
    // zelk_ is stored as a plain QWidget, hence the casts back to QTabWidget here and in
    // ReloadLang.
    static_cast<QTabWidget*>(zelk_)->addTab(zg, {});
    auto* zc = new QWidget;
    auto* zcl = new QVBoxLayout(zc);
    zelkCams_ = named(new QListWidget, "zelkCams");
    btnZelkAddCam = named(new QPushButton, "btnZelkAddCam");
    btnZelkDelCam = named(new QPushButton, "btnZelkDelCam");
    zcl->addWidget(zelkCams_, 1);
    auto* zcb = new QHBoxLayout;
    zcb->addWidget(btnZelkAddCam);
    zcb->addWidget(btnZelkDelCam);
    zcl->addLayout(zcb);
    static_cast<QTabWidget*>(zelk_)->addTab(zc, {});
    auto* zs = new QWidget;
    auto* zsl = new QVBoxLayout(zs);
    zelkUsers_ = named(new QListWidget, "zelkUsers");
    btnZelkAddUser = named(new QPushButton, "btnZelkAddUser");
    btnZelkDelUser = named(new QPushButton, "btnZelkDelUser");
    chkZelkAdmin = named(new QCheckBox, "chkZelkAdmin");
    chkZelkAdmin->setEnabled(false);   // a property of the selected user, as the server reports it
    zsl->addWidget(zelkUsers_, 1);
    zsl->addWidget(chkZelkAdmin);
    auto* zsb = new QHBoxLayout;
    zsb->addWidget(btnZelkAddUser);
    zsb->addWidget(btnZelkDelUser);
    zsl->addLayout(zsb);
    static_cast<QTabWidget*>(zelk_)->addTab(zs, {});
    pages_->addTab(zelk_, {});

    // At once.
    connect(chkShowName, &QCheckBox::toggled, this, [this](bool on) {
        if (filling_ || !alive()) return;
        // The tree is redrawn so the name display changes at once.
        server_->ShowName = on;
        host_.camTree->Draw();
    });
    connect(chkCheckState, &QCheckBox::toggled, this, [this](bool on) {
        if (!filling_ && alive()) server_->SetCheckState(on);
    });
    connect(btnApply, &QPushButton::clicked, this, [this] { applyConnection(); });
    connect(chkShare, &QCheckBox::toggled, this, [this](bool on) {
        // Without the guard, Fill ticking the box for a running board server would call
        // shareTicked and restart it with the field values.
        if (!filling_) shareTicked(on);
    });
    // Wraps a relay-server action so that, at click time, it runs only if the shown source still
    // exists and is a relay server; otherwise the click does nothing.
    auto onZelk = [this](std::function<void(TZELKServer&)> fn) {
        return [this, fn] {
            if (auto* z = alive() ? dynamic_cast<TZELKServer*>(server_) : nullptr) fn(*z);
        };
    };
    connect(btnZelkPort, &QPushButton::clicked, this,
            onZelk([this](TZELKServer& z) { z.SetPort(static_cast<std::uint16_t>(seZelkPort->value())); }));
    connect(btnZelkName, &QPushButton::clicked, this, onZelk([this](TZELKServer& z) {
                // A refused name leaves the field as typed and only shows the warning; the same
                // holds for the address below.
                if (!z.SetName(edtZelkName->text().trimmed().toStdString()))
                    platform::MessageBox(text("s_zelk_refused").toStdString(),
                                         "Korvan 3", platform::MB_ICONWARNING);
            }));
    connect(btnZelkAddress, &QPushButton::clicked, this, onZelk([this](TZELKServer& z) {
                if (!z.SetIPAddr(edtZelkAddress->text().trimmed().toStdString()))
                    platform::MessageBox(text("s_zelk_refused").toStdString(),
                                         "Korvan 3", platform::MB_ICONWARNING);
            }));
    connect(btnZelkReboot, &QPushButton::clicked, this, onZelk([](TZELKServer& z) { z.Reload(0); }));
    connect(btnZelkAddCam, &QPushButton::clicked, this, onZelk([this](TZELKServer& z) {
                // The dialog for a new camera belongs to the host; without one the button does
                // nothing.
                if (host_.addZelkCamera) host_.addZelkCamera(z);
            }));
    connect(btnZelkDelCam, &QPushButton::clicked, this, onZelk([this](TZELKServer& z) {
                // Ticked items are matched to the server's cameras by handle, so an item whose
                // camera the server no longer lists is passed over.
                std::vector<TZSIPCam*> ticked;
                for (int i = 0; i < zelkCams_->count(); ++i) {
                    if (zelkCams_->item(i)->checkState() != Qt::Checked) continue;
                    const std::string handle = zelkCams_->item(i)->data(kHandleRole).toString().toStdString();
                    for (TZSIPCam* cam : z.serverCams())
                        if (cam->Handle_s == handle) ticked.push_back(cam);
                }
                // DelCams is called only when at least one ticked item matched.
                if (!ticked.empty()) z.DelCams(ticked);
            }));
    connect(btnZelkAddUser, &QPushButton::clicked, this, onZelk([this](TZELKServer& z) {
                // The dialog runs its own event loop, so the source is checked again before z is
                // used; a user the server accepts is followed by a fresh user list request.
                if (auto user = askZelkUser(this); user && alive()) {
                    if (z.AddUser(*user)) z.GetUserList();
                }
            }));
    connect(btnZelkDelUser, &QPushButton::clicked, this, onZelk([this](TZELKServer& z) {
                QListWidgetItem* item = zelkUsers_->currentItem();
                if (!item) return;
                // The record is rebuilt from the item's name and the admin flag held in
                // kHandleRole; if the server refuses, the list stays as it is.
                if (!z.DelUserLis({TUserRecord{item->text().toStdString(), item->data(kHandleRole).toBool()}}))
                    return;
                // The server reports no list without users, so the item goes
                // now; the list that follows puts back a user that stayed.
                delete item;
                z.GetUserList();
            }));
    connect(zelkUsers_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // With no current item the box is cleared; it only mirrors the flag, as it is disabled.
        chkZelkAdmin->setChecked(item && item->data(kHandleRole).toBool());
    });
    ReloadLang();
}

// Hidden tabs get their texts too, so they are right when Fill shows them again.
void TFrameServerSettings::ReloadLang() {
    pages_->setTabText(0, text("s_tab_general"));
    pages_->setTabText(1, text("s_tab_connection"));
    pages_->setTabText(2, text("s_tab_share"));
    pages_->setTabText(3, text("s_tab_zelk"));
    auto* z = static_cast<QTabWidget*>(zelk_);
    z->setTabText(0, text("s_general"));
    z->setTabText(1, text("s_cams"));
    z->setTabText(2, text("s_security"));
    setFormLabel(edtLabel, text("s_server_label"));
    chkShowName->setText(text("s_show_name"));
    chkCheckState->setText(text("s_check_state"));
    setFormLabel(edtAddress, text("s_address"));
    setFormLabel(sePort, text("s_port"));
    setFormLabel(edtLogin, text("s_login"));
    setFormLabel(edtPassword, text("s_password"));
    setFormLabel(cbCamType, text("s_cam_type"));
    btnApply->setText(text("s_apply"));
    setFormLabel(edtShareLogin, text("s_login"));
    setFormLabel(edtSharePassword, text("s_password"));
    setFormLabel(seSharePort, text("s_port"));
    chkShare->setText(text("s_share"));
    QWidget* zg = z->widget(0);
    // A row whose label slot holds no QLabel is left as it is.
    auto zelkLabel = [&](int row, const QString& t) {
        auto* form = static_cast<QFormLayout*>(zg->layout());
        if (auto* item = form->itemAt(row, QFormLayout::LabelRole))
            if (auto* l = qobject_cast<QLabel*>(item->widget())) l->setText(t);
    };
    zelkLabel(0, text("s_port"));
    zelkLabel(1, text("s_name"));
    zelkLabel(2, text("s_address"));
    zelkLabel(3, text("s_version"));
    // The three apply buttons of the relay server's general page share one text.
    for (QPushButton* b : {btnZelkPort, btnZelkName, btnZelkAddress}) b->setText(text("s_zelk_apply"));
    btnZelkReboot->setText(text("s_reboot"));
    btnZelkAddCam->setText(text("s_ADD"));
    btnZelkDelCam->setText(text("s_DELETE"));
    btnZelkAddUser->setText(text("s_ADD"));
    btnZelkDelUser->setText(text("s_DEL"));
    chkZelkAdmin->setText(text("s_admin"));
}

// server_ may point to a source the tree has since removed; this returns false then, and also when
// no source or no camera tree is set.
bool TFrameServerSettings::alive() const {
    return server_ && host_.camTree && host_.camTree->ContainsServer(server_);
}

void TFrameServerSettings::Fill(TCamServer* server) {
    // The relay server of the previous filling no longer reports to this frame.
    if (auto* old = alive() ? dynamic_cast<TZELKServer*>(server_) : nullptr) {
        old->OnGetUserList = nullptr;
        old->OnCamListUpdate = nullptr;
    }
    server_ = server;
    // With no valid source the whole frame is disabled and the fields keep their previous values.
    setEnabled(alive());
    if (!alive()) return;
    // Raised so the setChecked calls below reach no toggled handler's action.
    filling_ = true;
    edtLabel->setText(qs(server->SLabel()));
    chkShowName->setChecked(server->ShowName);
    chkCheckState->setChecked(server->CheckState());

    auto* ip = dynamic_cast<TZPlayCamServer*>(server);
    auto* zelk = dynamic_cast<TZELKServer*>(server);
    auto* boards = dynamic_cast<TBoardServer*>(server);
    pages_->setTabVisible(1, ip != nullptr);
    pages_->setTabVisible(2, boards != nullptr);
    pages_->setTabVisible(3, zelk != nullptr);
    if (ip) {
        edtAddress->setText(qs(ip->URL()));
        sePort->setValue(static_cast<int>(ip->port));
        edtLogin->setText(qs(ip->userName));
        edtPassword->setText(qs(ip->passWord));
        // Transport is read from the first camera only: Protocol 2 ticks UDP, anything else or no
        // camera ticks TCP, matching the 2 and 1 that applyConnection writes.
        const bool udp = !ip->CamList.empty() && ip->cam(0).Protocol == 2;
        rbUdp->setChecked(udp);
        rbTcp->setChecked(!udp);
        // Relay servers speak TCP to their control port; the camera type is per device.
        rbTcp->setEnabled(!zelk);
        rbUdp->setEnabled(!zelk);
        cbCamType->setEnabled(!zelk);
    }
    if (boards) {
        edtShareLogin->setText(qs(boards->UserName));
        edtSharePassword->setText(qs(boards->PassWord));
        // Example: a Port of 0 shows 553 in the field.
        seSharePort->setValue(boards->Port > 0 ? boards->Port : kDefaultPort);
        chkShare->setChecked(boards->Server());
    }
    // Lowered before fillZelk, which sets no guarded checkbox.
    filling_ = false;
    if (zelk) fillZelk();
}

void TFrameServerSettings::fillZelk() {
    // Only reached for a relay server: from Fill after its cast, and from OnCamListUpdate after
    // alive().
    auto* z = dynamic_cast<TZELKServer*>(server_);
    seZelkPort->setValue(static_cast<int>(z->port));
    edtZelkName->setText(qs(z->SLabel()));
    edtZelkAddress->setText(qs(z->URL()));
    lblZelkVersion->setText(qs(z->Version + " " + z->VDate));
    // The list is rebuilt, so ticks made before a server update are lost.
    zelkCams_->clear();
    for (TZSIPCam* cam : z->serverCams()) {
        // Shows the caption, or the camera name when the caption is empty.
        auto* item = new QListWidgetItem(qs(cam->Caption.empty() ? cam->Name : cam->Caption), zelkCams_);
        item->setData(kHandleRole, qs(cam->Handle_s));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    // The lists follow the server's replies while the frame shows it.
    z->OnCamListUpdate = [this](TZELKServer* s) {
        // A reply from a server other than the one shown is ignored.
        if (s == server_ && alive()) fillZelk();
    };
    z->OnGetUserList = [this](TZELKServer* s, const std::vector<TUserRecord>& users) {
        // Replies from any other server leave the list alone; the items store the admin flag for
        // chkZelkAdmin and user deletion.
        if (s != server_) return;
        zelkUsers_->clear();
        for (const TUserRecord& u : users) {
            auto* item = new QListWidgetItem(qs(u.Name), zelkUsers_);
            item->setData(kHandleRole, u.Admin);
        }
    };
    // The reply arrives through OnGetUserList, which must therefore be set first.
    z->GetUserList();
}

void TFrameServerSettings::Save() {
    if (!alive()) return;
    const std::string label = edtLabel->text().toStdString();
    // Comparing first avoids redrawing the tree when the label is unchanged.
    if (label != server_->SLabel()) {
        server_->SetSLabel(label);
        host_.camTree->Draw();
    }
}

void TFrameServerSettings::applyConnection() {
    auto* ip = alive() ? dynamic_cast<TZPlayCamServer*>(server_) : nullptr;
    if (!ip) return;
    const std::string address = edtAddress->text().trimmed().toStdString();
    const std::string login = edtLogin->text().toStdString();
    const std::string password = edtPassword->text().toStdString();
    const auto port = static_cast<std::uint32_t>(sePort->value());
    // A field that cannot stand in an address is refused before anything
    // changes, so the running connection keeps its parameters.
    const bool blank = address.empty() || address.find_first_of(" \t") != std::string::npos;
    const bool breaks = (address + login + password).find_first_of("\r\n") != std::string::npos;
    if (blank || breaks) {
        platform::MessageBox(text("s_bad_connection").toStdString(),
                             "Korvan 3", platform::MB_ICONWARNING);
        return;
    }
    // A relay server takes all four values through SetNewParams and skips the transport and
    // per-camera steps, as its transport controls are disabled.
    if (auto* zelk = dynamic_cast<TZELKServer*>(ip)) {
        zelk->SetNewParams(address, login, password, port);
        WriteLog("Settings: relay server " + zelk->Name + " now at " + address + ":" + std::to_string(port));
        return;
    }
    // The server fields are set before the loop so each camera's update_uri sees the new values.
    ip->SetURL(address);
    ip->port = port;
    ip->userName = login;
    ip->passWord = password;
    const std::uint8_t protocol = rbUdp->isChecked() ? 2 : 1;
    // Every stream of the device reconnects with the new parameters.
    for (const auto& c : ip->CamList)
        if (auto* cam = dynamic_cast<TZPlayCam*>(c.get())) {
            cam->Protocol = protocol;
            cam->update_uri(cam->uri);
        }
    WriteLog("Settings: IP device " + ip->Name + " now at " + address + ":" + std::to_string(port));
    // Redraws the tree after the change.
    host_.camTree->Draw();
}

void TFrameServerSettings::shareTicked(bool on) {
    auto* boards = alive() ? dynamic_cast<TBoardServer*>(server_) : nullptr;
    if (!boards) return;
    // Unticking stops the serving; the fields are not stored then.
    if (!on) {
        boards->SetServer(false);
        return;
    }
    // Fields are stored before SetServer(true) so the server starts with them.
    boards->UserName = edtShareLogin->text().toStdString();
    boards->PassWord = edtSharePassword->text().toStdString();
    boards->Port = seSharePort->value();
    boards->SetServer(true);
    if (!boards->Server()) {
        // Not started (the port is taken, ...): the box says so.
        filling_ = true;
        chkShare->setChecked(false);
        filling_ = false;
    }
}

} // namespace k3

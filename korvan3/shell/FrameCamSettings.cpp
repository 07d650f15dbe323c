/*
 * Builds a tabbed panel that edits one camera. Fill loads a TCam into the controls while filling_
 * is set. Some controls change the camera at once through their signal handlers, and Save writes
 * the rest. Handlers check alive() before touching cam_, so a camera that has left the camera tree
 * is left alone. The two plan grids edit private copies (recPlanCopy_, detPlanCopy_), which
 * commitPlans and commitDetPlan write back under the camera tree lock; these also run before plans
 * are copied to the cameras ticked in the settings tree. The add-ons page lists the station's
 * camera add-ons, lets the host draw the chosen one's settings into a native child window, and
 * turns that add-on's detector on or off.
 */
#include "korvan3/shell/FrameCamSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>

#include "common/K3Logger.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/core/CameraTreeLock.h"
#include "korvan3/core/RecordControl.h"
#include "korvan3/addons/AddonHost.h"
#include "korvan3/detection/Addon.h"
#include "korvan3/detection/Detector.h"
#include "korvan3/detection/PlanningDiagramView.h"
#include "korvan3/shell/FormSettings.h"
#include "korvan3/shell/SettingsControls.h"
#include "korvan3/shell/SettingsTexts.h"
#include "korvan3/sources/boardcommon/BoardCam.h"
#include "korvan3/sources/netboard/NetBoardClientCam.h"
#include "korvan3/sources/zelk/ZELKCamServer.h"
#include "korvan3/sources/zplay/ZPlayCam.h"
#include "platform/MessageBox.h"

namespace k3 {

namespace {
QString qs(const std::string& s) { return QString::fromStdString(s); }
// Looks up a translated text in the CamSettings section of the settings texts.
QString text(const char* key) { return settingsText("CamSettings", key); }
using settingscontrols::named;
using settingscontrols::setFormLabel;
// Bytes per MiB, used to convert between the file-size spin box and the camera's limit in bytes.
constexpr std::int64_t kMB = 1048576;
// Shown when the camera is not a board camera; the frame-rate box is then disabled.
constexpr int kDefaultFrameRate = 12;
// Index of the add-ons tab, the sixth tab added in the constructor; switching to any other tab
// hides the add-on's panel.
constexpr int kAddonPage = 5;
constexpr int kAddonRole = Qt::UserRole;   // the add-on's index in the station's list

// The resolutions as the boards name them (the "х" of the first two is Cyrillic).
const char* const kResolutions[] = {"4CIF  (704\u0445576)", "2CIF  (704\u0445288)", "DCIF  (528x384)",
                                    "CIF    (352x288)", "QCIF (176x144)"};
} // namespace

// Builds the six tabs in a fixed order. ReloadLang's setTabText indices, kAddonPage and Fill's
// setTabVisible(1) all depend on that order. Tab and label texts stay empty until ReloadLang runs
// at the end.
TFrameCamSettings::TFrameCamSettings(TSettingsHost& host, TSettingTree& tree, QWidget* parent)
    : QWidget(parent), host_(host), tree_(tree) {
    setObjectName("FrameCamSettings");
    auto* top = new QVBoxLayout(this);
    pages_ = named(new QTabWidget, "camPages");
    top->addWidget(pages_);

    // main
    auto* mainPage = new QWidget;
    auto* m = new QFormLayout(mainPage);
    edtCaption = named(new QLineEdit, "edtCaption");
    // The edit itself refuses captions longer than 20 characters.
    edtCaption->setMaxLength(20);
    chkShowName = named(new QCheckBox, "chkShowName");
    cbResolution = named(new QComboBox, "cbResolution");
    for (const char* r : kResolutions) cbResolution->addItem(QString::fromUtf8(r));
    seFrameRate = named(new QSpinBox, "seFrameRate");
    seFrameRate->setRange(1, 30);
    seFrameRate->setValue(kDefaultFrameRate);
    chkTransmit = named(new QCheckBox, "chkTransmit");
    cbStreamType = named(new QComboBox, "cbStreamType");
    // Two placeholder items whose texts come from ReloadLang; the item index 0 or 1 is the stream
    // type passed to SetStreamType.
    cbStreamType->addItems({QString(), QString()});
    chkSubChannel = named(new QCheckBox, "chkSubChannel");
    // The empty labels get their texts through setFormLabel in ReloadLang.
    m->addRow(new QLabel, edtCaption);
    m->addRow(chkShowName);
    m->addRow(new QLabel, cbResolution);
    m->addRow(new QLabel, seFrameRate);
    m->addRow(chkTransmit);
    m->addRow(new QLabel, cbStreamType);
    m->addRow(chkSubChannel);
    pages_->addTab(mainPage, {});

    // connection
    connection_ = new QWidget;
    auto* c = new QFormLayout(connection_);
    edtUri = named(new QLineEdit, "edtUri");
    btnApplyUri = named(new QPushButton, "btnApplyUri");
    c->addRow(new QLabel, edtUri);
    c->addRow(btnApplyUri);
    pages_->addTab(connection_, {});

    // Write
    auto* writePage = new QWidget;
    auto* w = new QFormLayout(writePage);
    seFileSize = named(new QSpinBox, "seFileSize");
    // These limits keep Save's MiB-to-bytes product in range (see kMaxFileMB).
    seFileSize->setRange(kMinFileMB, kMaxFileMB);
    seAfterRec = named(new QSpinBox, "seAfterRec");
    seAfterRec->setRange(0, kMaxAfterRecS);
    chkBuffered = named(new QCheckBox, "chkBuffered");
    seBuffer = named(new QSpinBox, "seBuffer");
    seBuffer->setRange(1, kMaxBufferS);   // the ring holds at least one second
    w->addRow(new QLabel, seFileSize);
    w->addRow(new QLabel, seAfterRec);
    w->addRow(chkBuffered);
    w->addRow(new QLabel, seBuffer);
    pages_->addTab(writePage, {});

    // Detection
    auto* detPage = new QWidget;
    auto* d = new QVBoxLayout(detPage);
    detectors_ = named(new QListWidget, "detectors");
    detectors_->setMaximumHeight(90);
    chkDetEnabled = named(new QCheckBox, "chkDetEnabled");
    detPlan_ = new TPlanningDiagramView;
    detPlan_->setObjectName("detPlan");
    // The grid edits detPlanCopy_ in place; nothing reaches the detector until commitDetPlan
    // copies it back.
    detPlan_->AssignData(&detPlanCopy_);
    detPlan_->SetFields({"Plan", "Beep", "Record", "Mark"}, 3);
    btnCopyDet = named(new QPushButton, "btnCopyDet");
    d->addWidget(detectors_);
    d->addWidget(chkDetEnabled);
    d->addWidget(detPlan_, 1);
    d->addWidget(btnCopyDet);
    pages_->addTab(detPage, {});

    // record plan
    auto* planPage = new QWidget;
    auto* p = new QVBoxLayout(planPage);
    recPlan_ = new TPlanningDiagramView;
    recPlan_->setObjectName("recPlan");
    // The record grid edits recPlanCopy_, which only commitPlans writes to the camera.
    recPlan_->AssignData(&recPlanCopy_);
    recPlan_->SetFields({"Record"}, 0);
    btnCopyRec = named(new QPushButton, "btnCopyRec");
    p->addWidget(recPlan_, 1);
    p->addWidget(btnCopyRec);
    pages_->addTab(planPage, {});

    // -=ADDONS=-: the station's camera add-ons that offer themselves here;
    // the chosen one shows its own settings in the panel below the list and
    // is attached to the camera ("activate") or detached ("deactivate").
    auto* addonPage = new QWidget;
    auto* a = new QVBoxLayout(addonPage);
    addons_ = named(new QListWidget, "addons");
    addons_->setMaximumHeight(110);
    addons_->setIconSize(QSize(16, 16));
    lblAddon = named(new QLabel, "lblAddon");
    addonPanel_ = named(new QWidget, "addonPanel");
    // The add-on builds its widgets into the panel's native window.
    addonPanel_->setAttribute(Qt::WA_NativeWindow);
    addonPanel_->setAutoFillBackground(true);
    btnActivate = named(new QPushButton, "btnActivate");
    btnDeactivate = named(new QPushButton, "btnDeactivate");
    a->addWidget(addons_);
    a->addWidget(lblAddon);
    a->addWidget(addonPanel_, 1);
    auto* ab = new QHBoxLayout;
    ab->addWidget(btnActivate);
    ab->addWidget(btnDeactivate);
    a->addLayout(ab);
    pages_->addTab(addonPage, {});
    // Row changes made while Fill or fillAddons repopulate the list are ignored, so clearing and
    // refilling neither shows nor hides an add-on.
    connect(addons_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!filling_) addonChosen(row);
    });
    connect(btnActivate, &QPushButton::clicked, this, [this] { attachAddon(true); });
    connect(btnDeactivate, &QPushButton::clicked, this, [this] { attachAddon(false); });
    // Leaving the add-ons tab calls hideAddon, which has the add-on host leave its settings.
    connect(pages_, &QTabWidget::currentChanged, this, [this](int page) {
        if (page != kAddonPage) hideAddon();
    });

    // At once.
    connect(chkShowName, &QCheckBox::toggled, this, [this](bool on) {
        // filling_ keeps Fill's own setChecked from writing back, and alive() skips a camera no
        // longer in the tree.
        if (filling_ || !alive()) return;
        cam_->ShowName = on;
        // Redraws the camera tree so the changed name display appears.
        host_.camTree->Draw();
    });
    connect(cbResolution, &QComboBox::currentIndexChanged, this, [this](int i) {
        // The combo index is passed on as the resolution code; an index of -1, as when the combo
        // is emptied, is ignored.
        if (!filling_ && alive() && i >= 0) cam_->SetResolution(static_cast<std::uint8_t>(i));
    });
    connect(chkTransmit, &QCheckBox::toggled, this, [this](bool on) {
        // Only board cameras take the transmit switch; for other cameras the cast yields null and
        // the tick is dropped.
        if (auto* b = alive() && !filling_ ? dynamic_cast<TBoardCam*>(cam_) : nullptr) b->SetTransmit(on);
    });
    connect(cbStreamType, &QComboBox::currentIndexChanged, this, [this](int i) {
        // Only net-board client cameras take a stream type; the index is passed straight through.
        if (auto* n = alive() && !filling_ ? dynamic_cast<TNetBoardClientCam*>(cam_) : nullptr)
            n->SetStreamType(static_cast<std::uint8_t>(i));
    });
    connect(chkSubChannel, &QCheckBox::toggled, this, [this](bool on) {
        // Toggling the sub-channel can add or remove a camera, so the tree is told through
        // onCamerasChanged.
        auto* b = alive() && !filling_ ? dynamic_cast<TBoardCam*>(cam_) : nullptr;
        if (!b) return;
        b->SetSubChannel(on);
        // The source gained or lost a camera: the tree shows it.
        if (onCamerasChanged) onCamerasChanged();
    });
    connect(btnApplyUri, &QPushButton::clicked, this, [this] {
        auto* z = alive() ? dynamic_cast<TZPlayCam*>(cam_) : nullptr;
        if (!z) return;
        const std::string uri = edtUri->text().trimmed().toStdString();
        // An empty address, or one containing a space, tab or line break, is refused with a
        // warning.
        if (uri.empty() || uri.find_first_of(" \t\r\n") != std::string::npos) {
            // The running connection keeps its address.
            platform::MessageBox(text("s_bad_uri").toStdString(),
                                 "Korvan 3", platform::MB_ICONWARNING);
            return;
        }
        // Only this camera reconnects.
        z->update_uri(uri);
        WriteLog("Settings: camera " + z->ServerName + " " + z->Name + " reconnects to " + z->MaskedURI());
    });
    connect(chkBuffered, &QCheckBox::toggled, this, [this](bool on) {
        // Only the user's ticks reach bufferTicked; Fill's own setChecked is ignored.
        if (!filling_) bufferTicked(on);
    });
    // Not guarded by filling_: Fill relies on this signal, sent after filling_ is cleared, to load
    // the first detector's plan.
    connect(detectors_, &QListWidget::currentRowChanged, this, [this](int row) { detectorChosen(row); });
    connect(chkDetEnabled, &QCheckBox::toggled, this, [this](bool on) {
        // The remembered row is bounds-checked against the camera's DetList before it is indexed.
        if (filling_ || !alive() || detRow_ < 0 || detRow_ >= static_cast<int>(cam_->DetList.size())) return;
        cam_->DetList[static_cast<std::size_t>(detRow_)]->SetEnabled(on);
        // Refills the add-on list so the bold mark of an add-on detector follows its new enabled
        // state.
        fillAddons();
    });
    connect(btnCopyRec, &QPushButton::clicked, this, [this] { copyRecPlan(); });
    connect(btnCopyDet, &QPushButton::clicked, this, [this] { copyDetPlan(); });
    // Sets all texts once every control exists.
    ReloadLang();
}

// The tab indices here follow the order in which the constructor adds the tabs; inserting a tab
// means shifting them.
void TFrameCamSettings::ReloadLang() {
    pages_->setTabText(0, text("s_tab_main"));
    pages_->setTabText(1, text("s_tab_connection"));
    pages_->setTabText(2, text("s_tab_write"));
    pages_->setTabText(3, text("s_tab_detection"));
    pages_->setTabText(4, text("s_tab_rec_plan"));
    pages_->setTabText(5, text("s_tab_addons"));
    btnActivate->setText(text("s_activate"));
    btnDeactivate->setText(text("s_deactivate"));
    setFormLabel(edtCaption, text("s_cam_label"));
    chkShowName->setText(text("s_show_name"));
    setFormLabel(cbResolution, text("s_resolution"));
    setFormLabel(seFrameRate, text("s_frame_rate"));
    chkTransmit->setText(text("s_transmit"));
    setFormLabel(cbStreamType, text("s_stream_type"));
    chkSubChannel->setText(text("s_sub_channel"));
    cbStreamType->setItemText(0, text("s_main_channel"));
    cbStreamType->setItemText(1, text("s_sub_channel_item"));
    setFormLabel(edtUri, text("s_address"));
    btnApplyUri->setText(text("s_apply"));
    setFormLabel(seFileSize, text("s_max_file"));
    setFormLabel(seAfterRec, text("s_after_rec"));
    chkBuffered->setText(text("s_buffered"));
    setFormLabel(seBuffer, text("s_buffer_time"));
    chkDetEnabled->setText(text("s_enable"));
    for (QPushButton* b : {btnCopyDet, btnCopyRec}) b->setText(text("s_copy_to_selected"));
    // The grids' hints.
    const auto planText = [](const std::string& key) {
        return settingsText("PlanningDiagram", key.c_str()).toStdString();
    };
    // Both grids re-translate their hints from the PlanningDiagram section.
    detPlan_->ReloadLang(planText);
    recPlan_->ReloadLang(planText);
}

// A camera counts as alive only while cam_ is set, a camera tree exists and that tree still
// contains the camera.
bool TFrameCamSettings::alive() const { return cam_ && host_.camTree && host_.camTree->ContainsCam(cam_); }

void TFrameCamSettings::Fill(TCam* cam) {
    // The camera is stored even when dead, so alive() stays false and the whole panel stays
    // disabled until another camera is filled.
    cam_ = cam;
    setEnabled(alive());
    if (!alive()) return;
    // While filling_ is set, the signal handlers ignore the changes made below.
    filling_ = true;
    edtCaption->setText(qs(cam->Caption));
    chkShowName->setChecked(cam->ShowName);
    // The resolution code is capped at the last item; with five items, a code of 7 selects index
    // 4.
    cbResolution->setCurrentIndex(std::min<int>(cam->Resolution(), cbResolution->count() - 1));
    auto* board = dynamic_cast<TBoardCam*>(cam);
    auto* net = dynamic_cast<TNetBoardClientCam*>(cam);
    auto* ip = dynamic_cast<TZPlayCam*>(cam);
    cbResolution->setEnabled(board != nullptr);
    seFrameRate->setEnabled(board != nullptr);
    // A board frame rate outside 1..30 is clamped to the spin range, so 50 shows as 30.
    seFrameRate->setValue(board ? std::clamp(board->frRate(), 1, 30) : kDefaultFrameRate);
    chkTransmit->setEnabled(board != nullptr);
    chkTransmit->setChecked(board && board->Transmit());
    // A camera that is itself a sub-stream cannot toggle the sub-channel.
    chkSubChannel->setEnabled(board && !board->IsSubStream());
    chkSubChannel->setChecked(board && board->SubChannel());
    cbStreamType->setEnabled(net != nullptr);
    // Stream types above 1 show as the second item.
    cbStreamType->setCurrentIndex(net ? std::min<int>(net->StreamType(), 1) : 0);
    // A relay server's camera takes its address from the server.
    pages_->setTabVisible(1, ip && !dynamic_cast<TZSIPCam*>(cam));
    edtUri->setText(ip ? qs(ip->uri) : QString());
    // The byte limit is shown in MiB and clamped to the spin range: 10485760 bytes shows as 10,
    // and 1048576 bytes shows as kMinFileMB (5).
    seFileSize->setValue(static_cast<int>(std::clamp<std::int64_t>(cam->FileLim() / kMB, kMinFileMB, kMaxFileMB)));
    // AfterRecValue is in milliseconds and the box shows whole seconds, so 2500 shows as 2.
    seAfterRec->setValue(std::clamp(cam->AfterRecValue / 1000, 0, kMaxAfterRecS));
    chkBuffered->setChecked(cam->Buffered());
    {
        // bufferingTime is read under the recorder's lock. filledBuffer_ keeps the length shown so
        // Save can tell whether the user changed it.
        std::lock_guard lock(cam->Recorder().lock());
        filledBuffer_ = std::clamp(cam->bufferingTime, 1, kMaxBufferS);
    }
    seBuffer->setValue(filledBuffer_);
    {
        // The plan is copied under the same camera tree lock that commitPlans takes when writing
        // it back.
        std::lock_guard lock(CameraTreeLock());
        recPlanCopy_ = cam->RecPlan;
    }
    recPlan_->Draw();
    // Entries that are not TDetector are listed as "?", so list rows still match DetList indices.
    detectors_->clear();
    for (const auto& det : cam->DetList) {
        auto* t = dynamic_cast<TDetector*>(det.get());
        detectors_->addItem(t ? qs(t->DetectorName()) : QString("?"));
    }
    // detRow_ is reset before the row changes below. Otherwise commitDetPlan, reached through
    // detectorChosen, would write the previous camera's grid copy into this camera's detector at
    // that row.
    detRow_ = -1;
    fillAddons();
    // The operator chooses the add-on whose settings to show.
    addons_->setCurrentRow(-1);
    lblAddon->clear();
    btnActivate->setEnabled(false);
    btnDeactivate->setEnabled(false);
    // filling_ is cleared before the first detector is chosen, so its handlers run normally.
    filling_ = false;
    // Choosing row 0 sends currentRowChanged and so calls detectorChosen. With no detectors the
    // row stays -1 and no signal is sent, so detectorChosen(-1) is called directly to clear the
    // grid.
    detectors_->setCurrentRow(cam->DetList.empty() ? -1 : 0);
    if (cam->DetList.empty()) detectorChosen(-1);
}

// addonHost is an optional callable in the host; when it is unset there is no add-on host.
addons::TAddonHost* TFrameCamSettings::addonHost() const { return host_.addonHost ? host_.addonHost() : nullptr; }

// Searches the camera's detectors for a TAddon whose ID equals the add-on's index in the host.
// Returns null for a dead camera or when nothing matches.
TAddon* TFrameCamSettings::addonDetector(std::int32_t addon) const {
    if (!alive()) return nullptr;
    for (const auto& d : cam_->DetList)
        if (auto* det = dynamic_cast<TAddon*>(d.get()); det && det->ID == addon) return det;
    return nullptr;
}

// Rebuilds the list from the add-on host, taking only camera add-ons flagged ShowInSettings. Each
// item stores the add-on's host index, because list rows and host indices can differ.
void TFrameCamSettings::fillAddons() {
    const int keep = addons_->currentRow();
    // filling_ is saved and restored rather than cleared, because Fill calls this while it is
    // already filling.
    const bool wasFilling = filling_;
    filling_ = true;
    addons_->clear();
    addons::TAddonHost* host = addonHost();
    // alive() and host are part of the loop condition, so a dead camera or a missing host leaves
    // the list empty.
    for (std::size_t i = 0; alive() && host && i < host->size(); ++i) {
        const addons::TAddonLibrary* addon = host->at(i);
        if (!addon || addon->DeviceType != TDeviceType::dtCam || !addon->ShowInSettings) continue;
        auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(addon->ico)), qs(addon->Name), addons_);
        item->setData(kAddonRole, static_cast<int>(i));
        // The attached ones are marked.
        const TAddon* det = addonDetector(static_cast<std::int32_t>(i));
        QFont f = item->font();
        // Bold marks an add-on whose detector on this camera exists and is enabled.
        f.setBold(det && det->Enabled());
        item->setFont(f);
    }
    // Keeps the previous row, capped at the new last row: keep 4 with three items gives row 2, and
    // an empty list gives -1. These changes do not call addonChosen because filling_ is set.
    addons_->setCurrentRow(std::min(keep, addons_->count() - 1));
    filling_ = wasFilling;
    btnActivate->setEnabled(addons_->currentRow() >= 0);
    btnDeactivate->setEnabled(addons_->currentRow() >= 0);
}

// Shows the chosen add-on's name and description in the label. The host then draws the add-on's
// own settings into addonPanel_'s native window.
void TFrameCamSettings::addonChosen(int row) {
    btnActivate->setEnabled(row >= 0);
    btnDeactivate->setEnabled(row >= 0);
    addons::TAddonHost* host = addonHost();
    if (!alive() || !host || row < 0) {
        hideAddon();
        lblAddon->clear();
        return;
    }
    // The stored host index, not the row, identifies the add-on in the host.
    const std::int32_t index = addons_->item(row)->data(kAddonRole).toInt();
    const addons::TAddonLibrary* addon = host->at(static_cast<std::size_t>(index));
    if (!addon) return;
    lblAddon->setText(QString("%1(%2)").arg(qs(addon->Name), qs(addon->Description)));
    // The detection page shows the add-on detector's plan.
    for (std::size_t d = 0; d < cam_->DetList.size(); ++d)
        if (cam_->DetList[d].get() == addonDetector(index)) detectors_->setCurrentRow(static_cast<int>(d));
    // The panel's background and text colours are handed to the add-on so its widgets match the
    // panel.
    const QPalette& p = addonPanel_->palette();
    host->ChooseInSettings(index, cam_, static_cast<K3WND>(addonPanel_->winId()),
                           addons::AddonColor(p.color(QPalette::Window)),
                           addons::AddonColor(p.color(QPalette::WindowText)));
    // addonShown_ makes hideAddon call LeaveSettings only once for each add-on shown.
    addonShown_ = true;
}

void TFrameCamSettings::hideAddon() {
    if (!addonShown_) return;
    addonShown_ = false;
    if (addons::TAddonHost* host = addonHost()) host->LeaveSettings();
}

// Does nothing when no add-on row is chosen or the camera has no detector for that add-on.
void TFrameCamSettings::attachAddon(bool on) {
    const int row = addons_->currentRow();
    TAddon* det = row >= 0 ? addonDetector(addons_->item(row)->data(kAddonRole).toInt()) : nullptr;
    if (!det) return;
    // The detector plan keeps the detector on (or off) whenever the plan
    // checker looks: the schedule layer of the whole week follows the
    // button, the reactions stay as planned. Edits of the plan shown on the
    // detection page are taken first.
    commitDetPlan();
    // When the changed detector is also the one on the detection page, that page's copy and check
    // box are refreshed too. Otherwise a later commitDetPlan would write the old copy back over
    // the new schedule.
    const bool onDetectionPage = detRow_ >= 0 && cam_->DetList[static_cast<std::size_t>(detRow_)].get() == det;
    {
        std::lock_guard lock(CameraTreeLock());
        det->Plan.fillLayer(planbit::kSchedule, on);
        if (onDetectionPage) detPlanCopy_ = det->Plan;
    }
    det->save();
    det->SetEnabled(on);
    if (onDetectionPage) {
        detPlan_->Draw();
        // filling_ keeps the check box handler from calling SetEnabled and fillAddons a second
        // time.
        filling_ = true;
        chkDetEnabled->setChecked(det->Enabled());
        filling_ = false;
    }
    // Refills the list so the bold mark follows the new state.
    fillAddons();
}

// Commits the previously shown detector's grid before switching, so its edits are kept. It then
// loads the chosen detector's plan into detPlanCopy_.
void TFrameCamSettings::detectorChosen(int row) {
    commitDetPlan();
    detRow_ = row;
    // An out-of-range row or an entry that is not a TDetector gives null. The check box and copy
    // button are then disabled and the grid shows an empty plan.
    auto* det = alive() && row >= 0 && row < static_cast<int>(cam_->DetList.size())
                    ? dynamic_cast<TDetector*>(cam_->DetList[static_cast<std::size_t>(row)].get())
                    : nullptr;
    filling_ = true;
    chkDetEnabled->setEnabled(det != nullptr);
    chkDetEnabled->setChecked(det && det->Enabled());
    filling_ = false;
    btnCopyDet->setEnabled(det != nullptr);
    if (det) {
        std::lock_guard lock(CameraTreeLock());
        detPlanCopy_ = det->Plan;
    } else {
        detPlanCopy_ = {};
    }
    detPlan_->Draw();
}

// Writes detPlanCopy_ to the detector at detRow_ under the tree lock. The detector is saved only
// if its plan differed, so switching rows without edits saves nothing.
void TFrameCamSettings::commitDetPlan() {
    if (!alive() || detRow_ < 0 || detRow_ >= static_cast<int>(cam_->DetList.size())) return;
    auto* det = dynamic_cast<TDetector*>(cam_->DetList[static_cast<std::size_t>(detRow_)].get());
    if (!det) return;
    bool changed = false;
    {
        std::lock_guard lock(CameraTreeLock());
        changed = det->Plan != detPlanCopy_;
        det->Plan = detPlanCopy_;
    }
    if (changed) det->save();
}

// Writes the record grid's copy to the camera, then the shown detector's grid.
void TFrameCamSettings::commitPlans() {
    if (!alive()) return;
    {
        // The plan checker reads the plans under the tree lock.
        std::lock_guard lock(CameraTreeLock());
        cam_->RecPlan = recPlanCopy_;
    }
    commitDetPlan();
}

// Commits first so the shown edits are what gets copied. Targets are the cameras ticked in the
// settings tree, minus this camera and any camera no longer in the camera tree.
void TFrameCamSettings::copyRecPlan() {
    if (!alive()) return;
    commitPlans();
    int copied = 0;
    {
        std::lock_guard lock(CameraTreeLock());
        for (TCam* target : tree_.checkedCams())
            if (target != cam_ && host_.camTree->ContainsCam(target)) {
                target->RecPlan = cam_->RecPlan;   // the 336 bytes, every layer
                ++copied;
            }
    }
    WriteLog("Settings: record plan of " + cam_->EventSender() + " copied to " + std::to_string(copied) + " cameras");
}

// Copies the grid to the detector at the same list position on each ticked camera. Cameras with
// fewer detectors, or whose entry there is not a TDetector, are skipped.
void TFrameCamSettings::copyDetPlan() {
    if (!alive() || detRow_ < 0) return;
    commitDetPlan();
    std::vector<TDetector*> changed;
    {
        std::lock_guard lock(CameraTreeLock());
        for (TCam* target : tree_.checkedCams()) {
            if (target == cam_ || !host_.camTree->ContainsCam(target)) continue;
            if (detRow_ >= static_cast<int>(target->DetList.size())) continue;
            if (auto* det = dynamic_cast<TDetector*>(target->DetList[static_cast<std::size_t>(detRow_)].get())) {
                det->Plan = detPlanCopy_;
                changed.push_back(det);
            }
        }
    }
    // The collected detectors are saved after the tree lock is released.
    for (TDetector* det : changed) det->save();
}

// Turning buffering on first sets the ring length from the spin box under the recorder's lock;
// turning it off leaves bufferingTime as it is.
void TFrameCamSettings::bufferTicked(bool on) {
    if (!alive()) return;
    if (on) {
        std::lock_guard lock(cam_->Recorder().lock());
        cam_->bufferingTime = seBuffer->value();
    }
    cam_->SetBuffered(on);
    // Records the length now in effect, so Save does not restart the ring for an unchanged value.
    filledBuffer_ = seBuffer->value();
}

void TFrameCamSettings::Save() {
    // The add-on panel is hidden even when the camera is gone.
    hideAddon();
    if (!alive()) return;
    TCam* cam = cam_;
    cam->Caption = edtCaption->text().toStdString();
    // Converts MiB back to bytes in 64 bits; 4095 x 1048576 = 4293918720.
    cam->SetFileLim(static_cast<std::int64_t>(seFileSize->value()) * kMB);
    // Converts seconds back to milliseconds.
    cam->AfterRecValue = seAfterRec->value() * 1000;
    // Only a running ring whose length differs from filledBuffer_ is restarted; a ring that is off
    // keeps its stored length.
    if (cam->Buffered() && seBuffer->value() != filledBuffer_) {
        // A ring of another length: off, then on again with the new length.
        cam->SetBuffered(false);
        {
            std::lock_guard lock(cam->Recorder().lock());
            cam->bufferingTime = seBuffer->value();
        }
        cam->SetBuffered(true);
        filledBuffer_ = seBuffer->value();
    }
    // The board frame rate is written only when it differs from the camera's current rate.
    if (auto* board = dynamic_cast<TBoardCam*>(cam); board && board->frRate() != seFrameRate->value())
        board->SetfrRate(seFrameRate->value());
    commitPlans();
    // Redraws the camera in the tree after the changes.
    host_.camTree->DrawCam(cam, TClipPart::cpAllCam);
}

} // namespace k3

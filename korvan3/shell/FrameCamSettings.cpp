#include "korvan3/shell/FrameCamSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <mutex>

#include "common/K3Logger.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/core/CameraTreeLock.h"
#include "korvan3/core/RecordControl.h"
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
QString text(const char* key, const char* builtIn) { return settingsText("CamSettings", key, builtIn); }
using settingscontrols::named;
using settingscontrols::setFormLabel;
constexpr std::int64_t kMB = 1048576;
constexpr int kDefaultFrameRate = 12;

// The resolutions as the boards name them (the "х" of the first two is Cyrillic).
const char* const kResolutions[] = {"4CIF  (704\u0445576)", "2CIF  (704\u0445288)", "DCIF  (528x384)",
                                    "CIF    (352x288)", "QCIF (176x144)"};
} // namespace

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
    edtCaption->setMaxLength(20);
    chkShowName = named(new QCheckBox, "chkShowName");
    cbResolution = named(new QComboBox, "cbResolution");
    for (const char* r : kResolutions) cbResolution->addItem(QString::fromUtf8(r));
    seFrameRate = named(new QSpinBox, "seFrameRate");
    seFrameRate->setRange(1, 30);
    seFrameRate->setValue(kDefaultFrameRate);
    chkTransmit = named(new QCheckBox, "chkTransmit");
    cbStreamType = named(new QComboBox, "cbStreamType");
    cbStreamType->addItems({"Main channel", "Sub Channel"});
    chkSubChannel = named(new QCheckBox, "chkSubChannel");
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
    recPlan_->AssignData(&recPlanCopy_);
    recPlan_->SetFields({"Record"}, 0);
    btnCopyRec = named(new QPushButton, "btnCopyRec");
    p->addWidget(recPlan_, 1);
    p->addWidget(btnCopyRec);
    pages_->addTab(planPage, {});

    // -=ADDONS=-: the camera's add-on detectors (every detector after the
    // built-in one), attached and detached at once.
    auto* addonPage = new QWidget;
    auto* a = new QVBoxLayout(addonPage);
    addons_ = named(new QListWidget, "addons");
    btnActivate = named(new QPushButton, "btnActivate");
    btnDeactivate = named(new QPushButton, "btnDeactivate");
    a->addWidget(addons_, 1);
    auto* ab = new QHBoxLayout;
    ab->addWidget(btnActivate);
    ab->addWidget(btnDeactivate);
    a->addLayout(ab);
    pages_->addTab(addonPage, {});
    auto attach = [this](bool on) {
        const int row = addons_->currentRow();
        if (!alive() || row < 0 || row + 1 >= static_cast<int>(cam_->DetList.size())) return;
        cam_->DetList[static_cast<std::size_t>(row + 1)]->SetEnabled(on);
        fillAddons();
    };
    connect(btnActivate, &QPushButton::clicked, this, [attach] { attach(true); });
    connect(btnDeactivate, &QPushButton::clicked, this, [attach] { attach(false); });

    // At once.
    connect(chkShowName, &QCheckBox::toggled, this, [this](bool on) {
        if (filling_ || !alive()) return;
        cam_->ShowName = on;
        host_.camTree->Draw();
    });
    connect(cbResolution, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!filling_ && alive() && i >= 0) cam_->SetResolution(static_cast<std::uint8_t>(i));
    });
    connect(chkTransmit, &QCheckBox::toggled, this, [this](bool on) {
        if (auto* b = alive() && !filling_ ? dynamic_cast<TBoardCam*>(cam_) : nullptr) b->SetTransmit(on);
    });
    connect(cbStreamType, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (auto* n = alive() && !filling_ ? dynamic_cast<TNetBoardClientCam*>(cam_) : nullptr)
            n->SetStreamType(static_cast<std::uint8_t>(i));
    });
    connect(chkSubChannel, &QCheckBox::toggled, this, [this](bool on) {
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
        if (uri.empty() || uri.find_first_of(" \t\r\n") != std::string::npos) {
            // The running connection keeps its address.
            platform::MessageBox(text("s_bad_uri", "The address was not changed: it is empty or holds a blank or a "
                                                   "line break").toStdString(),
                                 "Korvan 3", platform::MB_ICONWARNING);
            return;
        }
        // Only this camera reconnects.
        z->update_uri(uri);
        WriteLog("Settings: camera " + z->ServerName + " " + z->Name + " reconnects to " + z->MaskedURI());
    });
    connect(chkBuffered, &QCheckBox::toggled, this, [this](bool on) {
        if (!filling_) bufferTicked(on);
    });
    connect(detectors_, &QListWidget::currentRowChanged, this, [this](int row) { detectorChosen(row); });
    connect(chkDetEnabled, &QCheckBox::toggled, this, [this](bool on) {
        if (filling_ || !alive() || detRow_ < 0 || detRow_ >= static_cast<int>(cam_->DetList.size())) return;
        cam_->DetList[static_cast<std::size_t>(detRow_)]->SetEnabled(on);
        fillAddons();
    });
    connect(btnCopyRec, &QPushButton::clicked, this, [this] { copyRecPlan(); });
    connect(btnCopyDet, &QPushButton::clicked, this, [this] { copyDetPlan(); });
    ReloadLang();
}

void TFrameCamSettings::ReloadLang() {
    pages_->setTabText(0, text("s_tab_main", "main"));
    pages_->setTabText(1, text("s_tab_connection", "connection"));
    pages_->setTabText(2, text("s_tab_write", "Write"));
    pages_->setTabText(3, text("s_tab_detection", "Detection"));
    pages_->setTabText(4, text("s_tab_rec_plan", "record plan"));
    pages_->setTabText(5, text("s_tab_addons", "-=ADDONS=-"));
    btnActivate->setText(text("s_activate", "activate"));
    btnDeactivate->setText(text("s_deactivate", "deactivate"));
    setFormLabel(edtCaption, text("s_cam_label", "Cam label"));
    chkShowName->setText(text("s_show_name", "Showe Name"));
    setFormLabel(cbResolution, text("s_resolution", "Resolution"));
    setFormLabel(seFrameRate, text("s_frame_rate", "FRAME RATE (1-30)"));
    chkTransmit->setText(text("s_transmit", "Transmision"));
    setFormLabel(cbStreamType, text("s_stream_type", "stream type"));
    chkSubChannel->setText(text("s_sub_channel", "SubChannel"));
    setFormLabel(edtUri, text("s_address", "Address"));
    btnApplyUri->setText(text("s_apply", "Apply"));
    setFormLabel(seFileSize, text("s_max_file", "Max file size (MB)"));
    setFormLabel(seAfterRec, text("s_after_rec", "After RecTime(MDD)"));
    chkBuffered->setText(text("s_buffered", "Buffered"));
    setFormLabel(seBuffer, text("s_buffer_time", "before RecTime(buffer)"));
    chkDetEnabled->setText(text("s_enable", "ENABLED"));
    for (QPushButton* b : {btnCopyDet, btnCopyRec}) b->setText(text("s_copy_to_selected", "copy to all selected"));
    // The grids' hints.
    const auto planText = [](const std::string& key) {
        static const std::map<std::string, const char*> builtIn = {{"s_eventType", "Event type"},
                                                                   {"s_select", "Set"},
                                                                   {"s_deselect", "Clear"},
                                                                   {"s_apply_to_all", "Apply to the whole week"}};
        const auto it = builtIn.find(key);
        return settingsText("PlanningDiagram", key.c_str(), it == builtIn.end() ? key.c_str() : it->second).toStdString();
    };
    detPlan_->ReloadLang(planText);
    recPlan_->ReloadLang(planText);
}

bool TFrameCamSettings::alive() const { return cam_ && host_.camTree && host_.camTree->ContainsCam(cam_); }

void TFrameCamSettings::Fill(TCam* cam) {
    cam_ = cam;
    setEnabled(alive());
    if (!alive()) return;
    filling_ = true;
    edtCaption->setText(qs(cam->Caption));
    chkShowName->setChecked(cam->ShowName);
    cbResolution->setCurrentIndex(std::min<int>(cam->Resolution(), cbResolution->count() - 1));
    auto* board = dynamic_cast<TBoardCam*>(cam);
    auto* net = dynamic_cast<TNetBoardClientCam*>(cam);
    auto* ip = dynamic_cast<TZPlayCam*>(cam);
    cbResolution->setEnabled(board != nullptr);
    seFrameRate->setEnabled(board != nullptr);
    seFrameRate->setValue(board ? std::clamp(board->frRate(), 1, 30) : kDefaultFrameRate);
    chkTransmit->setEnabled(board != nullptr);
    chkTransmit->setChecked(board && board->Transmit());
    chkSubChannel->setEnabled(board && !board->IsSubStream());
    chkSubChannel->setChecked(board && board->SubChannel());
    cbStreamType->setEnabled(net != nullptr);
    cbStreamType->setCurrentIndex(net ? std::min<int>(net->StreamType(), 1) : 0);
    // A relay server's camera takes its address from the server.
    pages_->setTabVisible(1, ip && !dynamic_cast<TZSIPCam*>(cam));
    edtUri->setText(ip ? qs(ip->uri) : QString());
    seFileSize->setValue(static_cast<int>(std::clamp<std::int64_t>(cam->FileLim() / kMB, kMinFileMB, kMaxFileMB)));
    seAfterRec->setValue(std::clamp(cam->AfterRecValue / 1000, 0, kMaxAfterRecS));
    chkBuffered->setChecked(cam->Buffered());
    {
        std::lock_guard lock(cam->Recorder().lock());
        filledBuffer_ = std::clamp(cam->bufferingTime, 1, kMaxBufferS);
    }
    seBuffer->setValue(filledBuffer_);
    {
        std::lock_guard lock(CameraTreeLock());
        recPlanCopy_ = cam->RecPlan;
    }
    recPlan_->Draw();
    detectors_->clear();
    for (const auto& det : cam->DetList) {
        auto* t = dynamic_cast<TDetector*>(det.get());
        detectors_->addItem(t ? qs(t->DetectorName()) : QString("?"));
    }
    detRow_ = -1;
    fillAddons();
    filling_ = false;
    detectors_->setCurrentRow(cam->DetList.empty() ? -1 : 0);
    if (cam->DetList.empty()) detectorChosen(-1);
}

void TFrameCamSettings::fillAddons() {
    const int keep = addons_->currentRow();
    addons_->clear();
    if (!alive()) return;
    for (std::size_t i = 1; i < cam_->DetList.size(); ++i) {
        auto* t = dynamic_cast<TDetector*>(cam_->DetList[i].get());
        const QString name = t ? qs(t->DetectorName()) : QString("?");
        auto* item = new QListWidgetItem(name, addons_);
        // The attached ones are marked.
        QFont f = item->font();
        f.setBold(cam_->DetList[i]->Enabled());
        item->setFont(f);
    }
    addons_->setCurrentRow(std::min(keep, addons_->count() - 1));
}

void TFrameCamSettings::detectorChosen(int row) {
    commitDetPlan();
    detRow_ = row;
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

void TFrameCamSettings::commitPlans() {
    if (!alive()) return;
    {
        // The plan checker reads the plans under the tree lock.
        std::lock_guard lock(CameraTreeLock());
        cam_->RecPlan = recPlanCopy_;
    }
    commitDetPlan();
}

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
    for (TDetector* det : changed) det->save();
}

void TFrameCamSettings::bufferTicked(bool on) {
    if (!alive()) return;
    if (on) {
        std::lock_guard lock(cam_->Recorder().lock());
        cam_->bufferingTime = seBuffer->value();
    }
    cam_->SetBuffered(on);
    filledBuffer_ = seBuffer->value();
}

void TFrameCamSettings::Save() {
    if (!alive()) return;
    TCam* cam = cam_;
    cam->Caption = edtCaption->text().toStdString();
    cam->SetFileLim(static_cast<std::int64_t>(seFileSize->value()) * kMB);
    cam->AfterRecValue = seAfterRec->value() * 1000;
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
    if (auto* board = dynamic_cast<TBoardCam*>(cam); board && board->frRate() != seFrameRate->value())
        board->SetfrRate(seFrameRate->value());
    commitPlans();
    host_.camTree->DrawCam(cam, TClipPart::cpAllCam);
}

} // namespace k3

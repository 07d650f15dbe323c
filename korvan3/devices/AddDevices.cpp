// AddIPCam and AddBoard of the camera tree.
#include "korvan3/devices/AddDevices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>

#include "korvan3/core/CamTree.h"
#include "korvan3/devices/AddBoardForm.h"
#include "korvan3/devices/AddIPCamForm.h"
#include "korvan3/devices/OnvifClass.h"
#include "korvan3/events/K3EventsLog.h"
#include "korvan3/sources/zelk/ZELKCamServer.h"
#include "korvan3/sources/zplay/ZPlayCamServer.h"
#include "platform/MessageBox.h"

namespace k3 {

namespace {

std::string str(const QString& s) { return s.toStdString(); }

// Warns that the selected device kind cannot be created on this station and returns null, so a
// caller can return its result directly.
TCamServer* notAvailable(const TFormAddIpCam& dialog) {
    platform::MessageBox(str(dialog.cb_Device->currentText()) + ": not available on this station", "Korvan 3",
                         platform::MB_ICONWARNING);
    return nullptr;
}

} // namespace

TDeviceAdders& deviceAdders() {
    // A function-local static is built on first use and shared by every caller, so the drivers
    // that fill it and the dialog see the same two adders.
    static TDeviceAdders adders;
    return adders;
}

TCamServer* CreateFromAddDialog(TCamTree& tree, const TFormAddIpCam& d) {
    const TDeviceAdders& adders = deviceAdders();
    // The address is trimmed of surrounding blanks; login, password and caption are taken as
    // typed.
    const std::string address = str(d.edt_URL->text().trimmed());
    const std::string user = str(d.edt_Login->text());
    const std::string pass = str(d.edt_pass->text());
    const std::string caption = str(d.edt_Caption->text());
    const auto port = static_cast<std::uint32_t>(d.se_Port->value());
    TCamServer* created = nullptr;
    std::string subType = str(d.cb_Device_Sub_Type->currentText());
    switch (d.kind()) {
    case TFormAddIpCam::kIpDevice:
        created = AddIPDevice(tree, caption, address, d.chk_SubStream->isChecked(), d.chk_MainStream->isChecked(),
                              d.se_ChannelCount->value(), port, static_cast<std::uint8_t>(d.cb_Protocol->currentIndex()),
                              subType, user, pass);
        break;
    case TFormAddIpCam::kCustomRtsp:
        // Custom RTSP devices and ZELK servers carry no sub-type, so the event raised below gets
        // an empty one for them.
        subType.clear();
        created = AddCustomRtspDevice(tree, str(d.edt_Custom_Name->text()), str(d.edt_rtsp_uri->text().trimmed()),
                                      static_cast<std::uint8_t>(d.cb_Protocol->currentIndex()));
        break;
    case TFormAddIpCam::kNetBoard:
        if (!adders.AddNetClient) return notAvailable(d);
        // Dahua network boards map to btNetVec; any other sub-kind, such as Hikvision, maps to
        // btNetHik.
        created = adders.AddNetClient(tree, address, caption, pass, user, port,
                                      d.subKind() == TFormAddIpCam::skNetDahua ? TBoardType::btNetVec
                                                                               : TBoardType::btNetHik);
        break;
    case TFormAddIpCam::kDvr:
        if (!adders.AddDVR) return notAvailable(d);
        // The DVR type is the sub-kind's offset from skDvrDahua: Dahua gives 4 - 4 = 0 and
        // Hikvision gives 5 - 4 = 1, the numbering AddDVR expects.
        created = adders.AddDVR(tree, caption, address, d.subKind() - TFormAddIpCam::skDvrDahua, port, pass, user);
        break;
    case TFormAddIpCam::kZelkServer:
        subType.clear();
        created = AddZELKServer(tree, caption, address, user, pass, port);
        break;
    default: return nullptr;
    }
    // The event is raised only when a source was created, while the redraw happens either way; an
    // unknown kind returned above without a redraw.
    if (created) AddIpCameraEvent(str(d.cb_Device->currentText()), subType);
    tree.DrawAsync();
    return created;
}

TCamServer* AddIPCam(TCamTree& tree, TFormAddIpCam& dialog) {
    // The dialog is reused between calls, so the previous run's ONVIF flag and error text are
    // reset before it opens again.
    dialog.OnvifSearch = false;
    dialog.ErrorMsg.clear();
    const int result = dialog.exec();
    // This is checked before the result because the ONVIF button closes the dialog through
    // reject().
    if (dialog.OnvifSearch) {
        RunOnvifSearch(tree, dialog.parentWidget(), str(dialog.edt_Login->text()), str(dialog.edt_pass->text()));
        return nullptr;
    }
    return result == QDialog::Accepted ? CreateFromAddDialog(tree, dialog) : nullptr;
}

void AddBoard(TCamTree& tree, TFormAddBoard& dialog) {
    // Clearing the list and Result keeps an earlier run's check marks and OK from counting, so the
    // operator must search again.
    dialog.chklst1->clear();
    dialog.Result = false;
    dialog.exec();
    if (!dialog.Result) return;
    // Both makers may be checked, and then both board sources are added.
    if (dialog.checked("HIKVISION")) tree.addBord("DS40xx", "Boards", TBoardType::btDS40xx);
    if (dialog.checked("DAHUA")) tree.addBord("VEC", "VEC boards", TBoardType::btVEC);
}

} // namespace k3

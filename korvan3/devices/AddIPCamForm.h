// TFormAddIpCam: the add-device dialog. One form for every kind of source
// that is reached over the network: IP devices from the device catalogue,
// custom RTSP devices, network boards of other workstations, DVRs and ZELK
// servers. It only collects values; the camera tree creates the source from
// them (AddDevices.h). The control names are the ones the language files and
// the tests address.
#pragma once

#include <QDialog>

#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace k3 {

class TFormAddIpCam : public QDialog {
    Q_OBJECT
public:
    // Kind numbers of cb_Device's items.
    enum Kind : int { kIpDevice = 1, kNetBoard = 2, kZelkServer = 4, kDvr = 5, kCustomRtsp = 6 };
    // Sub-kind numbers of cb_Device_Sub_Type's items.
    enum SubKind : int {
        skCatalogue = 1, skNetDahua = 2, skNetHikvision = 3, skDvrDahua = 4, skDvrHikvision = 5,
    };

    explicit TFormAddIpCam(QWidget* parent = nullptr);

    int kind() const;      // of the selected device kind
    int subKind() const;   // of the selected sub-kind, 0 when none

    // Takes the current language's texts: title, labels, buttons and the
    // device kinds' names; the choices and values entered stay.
    void ReloadLang();

    // Why OK was refused (the text shown in the warning box).
    std::string ErrorMsg;
    // Set when the dialog was closed by the ONVIF search button: the caller
    // runs the search (and creates nothing from the dialog).
    bool OnvifSearch = false;

    // --- panels, top to bottom, and their controls ---
    QWidget* pnl_Device;
    QLabel* lbl4;
    QComboBox* cb_Device;
    QWidget* pnl_Custom_IP;
    QLineEdit* edt_rtsp_uri;
    QLineEdit* edt_Custom_Name;
    QWidget* pnl_IP_PORT;
    QLineEdit* edt_URL;
    QSpinBox* se_Port;
    QSpinBox* se_port2;
    QWidget* pnl_Device_type;
    QLabel* lbl7;
    QComboBox* cb_Device_Sub_Type;
    QWidget* pnl_Protocol_channel_Count;
    QComboBox* cb_Protocol;
    QLabel* lbl9;
    QSpinBox* se_ChannelCount;
    QCheckBox* chk_MainStream;
    QCheckBox* chk_SubStream;
    QWidget* pnl_Login_pass;
    QLineEdit* edt_Login;
    QLineEdit* edt_pass;
    QLineEdit* edt_Caption;
    QWidget* pnl_Buttons;
    QPushButton* btn1;   // OK
    QPushButton* btn2;   // cancel
    QPushButton* btn3;   // ONVIF search

    // Address check colours of edt_URL.
    static constexpr unsigned kReachableColor = 0x00FF00;
    static constexpr unsigned kUnreachableColor = 0xFF0000;
    static constexpr int kEchoTimeoutMs = 5;

signals:
    // The address check of edt_URL finished (reachable or not).
    void addressChecked(bool reachable);

private:
    // The labels of fields that have no component name of their own.
    QLabel* lblRtsp_;
    QLabel* lblName_;
    QLabel* lblAddress_;
    QLabel* lblPort_;
    QLabel* lblProtocol_;
    QLabel* lblUser_;
    QLabel* lblPassword_;
    QLabel* lblCaption_;

    void cb_DeviceChange();
    void cb_Device_Sub_TypeChange();
    void checkAddress();
    void btn1Click();
    void arrange();
};

} // namespace k3

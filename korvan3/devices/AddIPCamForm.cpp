// TFormAddIpCam: panels per device kind, sub-kind ports, the address check
// and the OK check.
#include "korvan3/devices/AddIPCamForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>
#include <QVBoxLayout>

#include "korvan3/core/Pinger.h"
#include "korvan3/shell/ShellTexts.h"
#include "korvan3/sources/zplay/DeviceCatalogue.h"
#include "korvan3/sources/zplay/ZPlayCamServer.h"
#include "platform/MessageBox.h"

namespace k3 {

namespace {

// Makes an empty named panel owned by the parent; the caller gives it its layout.
QWidget* panel(QWidget* parent, const char* name) {
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    return w;
}

// Sets the object name and hands the widget back, so a control can be created, named and stored in
// one expression.
template <class W>
W* named(W* w, const char* name) {
    w->setObjectName(name);
    return w;
}

} // namespace

TFormAddIpCam::TFormAddIpCam(QWidget* parent) : QDialog(parent) {
    setObjectName("FormAddIpCam");
    // Only a title is requested for the frame, without the default system buttons, so the dialog
    // is meant to end through its own buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* top = new QVBoxLayout(this);
    top->setSizeConstraint(QLayout::SetFixedSize);   // sized to the visible panels

    pnl_Device = panel(this, "pnl_Device");
    {
        auto* l = new QFormLayout(pnl_Device);
        // Zero margins on each panel leave the spacing between panels to the outer layout.
        l->setContentsMargins(0, 0, 0, 0);
        lbl4 = named(new QLabel(pnl_Device), "lbl4");
        cb_Device = named(new QComboBox(pnl_Device), "cb_Device");
        l->addRow(lbl4, cb_Device);
    }
    pnl_Custom_IP = panel(this, "pnl_Custom_IP");
    {
        auto* l = new QFormLayout(pnl_Custom_IP);
        l->setContentsMargins(0, 0, 0, 0);
        edt_rtsp_uri = named(new QLineEdit("rtsp://", pnl_Custom_IP), "edt_rtsp_uri");
        edt_Custom_Name = named(new QLineEdit(pnl_Custom_IP), "edt_Custom_Name");
        lblRtsp_ = new QLabel(pnl_Custom_IP);
        lblName_ = new QLabel(pnl_Custom_IP);
        l->addRow(lblRtsp_, edt_rtsp_uri);
        l->addRow(lblName_, edt_Custom_Name);
    }
    pnl_IP_PORT = panel(this, "pnl_IP_PORT");
    {
        auto* l = new QFormLayout(pnl_IP_PORT);
        l->setContentsMargins(0, 0, 0, 0);
        edt_URL = named(new QLineEdit("192.168.1.", pnl_IP_PORT), "edt_URL");
        se_Port = named(new QSpinBox(pnl_IP_PORT), "se_Port");
        se_port2 = named(new QSpinBox(pnl_IP_PORT), "se_port2");
        // Both port boxes cover 0 to 65535, which also keeps the unsigned port conversion in
        // CreateFromAddDialog in range.
        for (QSpinBox* s : {se_Port, se_port2}) s->setRange(0, 65535);
        auto* ports = new QHBoxLayout;
        ports->addWidget(se_Port);
        ports->addWidget(se_port2);
        lblAddress_ = new QLabel(pnl_IP_PORT);
        lblPort_ = new QLabel(pnl_IP_PORT);
        l->addRow(lblAddress_, edt_URL);
        l->addRow(lblPort_, ports);
        // The second port box starts hidden, and cb_DeviceChange hides it again for every kind.
        se_port2->hide();
    }
    pnl_Device_type = panel(this, "pnl_Device_type");
    {
        auto* l = new QFormLayout(pnl_Device_type);
        l->setContentsMargins(0, 0, 0, 0);
        lbl7 = named(new QLabel(pnl_Device_type), "lbl7");
        cb_Device_Sub_Type = named(new QComboBox(pnl_Device_type), "cb_Device_Sub_Type");
        // These two items carry no sub-kind number, so subKind() reads 0 for them; the first
        // cb_DeviceChange at the end of the constructor replaces them with the device catalogue.
        cb_Device_Sub_Type->addItem("Dahua");
        cb_Device_Sub_Type->addItem("Hikvision");
        l->addRow(lbl7, cb_Device_Sub_Type);
    }
    pnl_Protocol_channel_Count = panel(this, "pnl_Protocol_channel_Count");
    {
        auto* l = new QFormLayout(pnl_Protocol_channel_Count);
        l->setContentsMargins(0, 0, 0, 0);
        cb_Protocol = named(new QComboBox(pnl_Protocol_channel_Count), "cb_Protocol");
        // The protocol's index is what the sources receive: 0 AUTO, 1 TCP, 2 UDP, 3 HTTP.
        cb_Protocol->addItems({"AUTO", "TCP", "UDP", "HTTP"});
        lbl9 = named(new QLabel(pnl_Protocol_channel_Count), "lbl9");
        se_ChannelCount = named(new QSpinBox(pnl_Protocol_channel_Count), "se_ChannelCount");
        se_ChannelCount->setRange(0, 255);
        chk_MainStream = named(new QCheckBox(pnl_Protocol_channel_Count), "chk_MainStream");
        chk_SubStream = named(new QCheckBox(pnl_Protocol_channel_Count), "chk_SubStream");
        lblProtocol_ = new QLabel(pnl_Protocol_channel_Count);
        l->addRow(lblProtocol_, cb_Protocol);
        l->addRow(lbl9, se_ChannelCount);
        auto* streams = new QHBoxLayout;
        streams->addWidget(chk_MainStream);
        streams->addWidget(chk_SubStream);
        l->addRow(streams);
    }
    pnl_Login_pass = panel(this, "pnl_Login_pass");
    {
        auto* l = new QFormLayout(pnl_Login_pass);
        l->setContentsMargins(0, 0, 0, 0);
        edt_Login = named(new QLineEdit(pnl_Login_pass), "edt_Login");
        edt_pass = named(new QLineEdit(pnl_Login_pass), "edt_pass");
        edt_pass->setEchoMode(QLineEdit::Password);
        edt_Caption = named(new QLineEdit(pnl_Login_pass), "edt_Caption");
        lblUser_ = new QLabel(pnl_Login_pass);
        lblPassword_ = new QLabel(pnl_Login_pass);
        lblCaption_ = new QLabel(pnl_Login_pass);
        l->addRow(lblUser_, edt_Login);
        l->addRow(lblPassword_, edt_pass);
        l->addRow(lblCaption_, edt_Caption);
    }
    pnl_Buttons = panel(this, "pnl_Buttons");
    {
        auto* l = new QHBoxLayout(pnl_Buttons);
        l->setContentsMargins(0, 0, 0, 0);
        btn1 = named(new QPushButton("OK", pnl_Buttons), "btn1");
        btn2 = named(new QPushButton(pnl_Buttons), "btn2");
        btn3 = named(new QPushButton("ONVIF", pnl_Buttons), "btn3");
        for (QPushButton* b : {btn1, btn2, btn3}) {
            b->setAutoDefault(false);
            l->addWidget(b);
        }
    }
    // The panels are stacked in this order, and hidden ones take no room.
    for (QWidget* p : {pnl_Device, pnl_Custom_IP, pnl_IP_PORT, pnl_Device_type, pnl_Protocol_channel_Count,
                       pnl_Login_pass, pnl_Buttons})
        top->addWidget(p);
    setMinimumWidth(270);

    // Each item carries its Kind number as data, with empty text until ReloadLang names it; kind()
    // reads that data, so the order of the items does not matter.
    for (int k : {kIpDevice, kCustomRtsp, kNetBoard, kDvr, kZelkServer}) cb_Device->addItem(QString(), k);
    // ReloadLang ends with arrange(), which needs the panels already in the layout.
    ReloadLang();

    connect(cb_Device, &QComboBox::currentIndexChanged, this, [this] { cb_DeviceChange(); });
    connect(cb_Device_Sub_Type, &QComboBox::currentIndexChanged, this, [this] { cb_Device_Sub_TypeChange(); });
    connect(edt_URL, &QLineEdit::editingFinished, this, [this] { checkAddress(); });
    connect(btn1, &QPushButton::clicked, this, [this] { btn1Click(); });
    connect(btn2, &QPushButton::clicked, this, [this] { reject(); });
    connect(btn3, &QPushButton::clicked, this, [this] {
        OnvifSearch = true;
        reject();
    });
    // Enter in the password field presses OK.
    connect(edt_pass, &QLineEdit::returnPressed, this, [this] { btn1Click(); });
    // Adding the first item already made index 0 current, so this call emits nothing;
    // cb_DeviceChange is therefore called directly to set up the panels and defaults for IP
    // devices.
    cb_Device->setCurrentIndex(0);
    cb_DeviceChange();
}

void TFormAddIpCam::ReloadLang() {
    setWindowTitle(shellQText("s_add_device"));
    const std::pair<QLabel*, const char*> labels[] = {
        {lbl4, "s_Device"},          {lbl7, "s_Device_type"},      {lbl9, "s_Channel_Count"},
        {lblRtsp_, "s_rtsp_address"}, {lblName_, "s_device_name"},  {lblAddress_, "s_device_address"},
        {lblPort_, "s_Port"},        {lblProtocol_, "s_protocol"}, {lblUser_, "s_device_user"},
        {lblPassword_, "s_device_password"}, {lblCaption_, "s_ServerName"},
    };
    for (const auto& [label, key] : labels) label->setText(shellQText(key));
    chk_MainStream->setText(shellQText("s_main_stream"));
    chk_SubStream->setText(shellQText("s_sub_stream"));
    btn2->setText(shellQText("s_Cancel_button"));
    // The kinds' names in place: relabelling is no change of kind, which
    // would reset the values entered.
    for (int i = 0; i < cb_Device->count(); ++i) {
        // Items are matched by their kind number, not by their position.
        switch (cb_Device->itemData(i).toInt()) {
        case kIpDevice: cb_Device->setItemText(i, shellQText("s_IP_Device_RTSP")); break;
        case kCustomRtsp: cb_Device->setItemText(i, shellQText("s_Custom_RTSP_Device")); break;
        case kNetBoard: cb_Device->setItemText(i, shellQText("s_Korvan_Network_Board")); break;
        case kDvr: cb_Device->setItemText(i, shellQText("s_DVR")); break;
        case kZelkServer: cb_Device->setItemText(i, shellQText("s_ZELK_Server")); break;
        default: break;
        }
    }
    // The form is refitted because new texts may change the widths.
    arrange();
}

// This is the data of the current item; toInt gives 0 when nothing is selected.
int TFormAddIpCam::kind() const { return cb_Device->currentData().toInt(); }

int TFormAddIpCam::subKind() const {
    // An empty sub-kind list yields 0, and so do items added without data, such as the two placed
    // in the constructor.
    return cb_Device_Sub_Type->currentIndex() < 0 ? 0 : cb_Device_Sub_Type->currentData().toInt();
}

void TFormAddIpCam::cb_DeviceChange() {
    const int k = kind();
    // Panels by kind: custom RTSP shows only its own panel, ZELK servers show address, port and
    // login but no sub-kind, and protocol, channel and stream controls are for IP devices only.
    pnl_Device_type->setVisible(k != kZelkServer && k != kCustomRtsp);
    pnl_IP_PORT->setVisible(k != kCustomRtsp);
    pnl_Login_pass->setVisible(k != kCustomRtsp);
    se_port2->hide();
    pnl_Custom_IP->setVisible(k == kCustomRtsp);
    pnl_Protocol_channel_Count->setVisible(k == kIpDevice);

    // The blocker lasts until the method returns, so it also covers the refill done inside
    // fillSubKinds, which then calls the sub-kind handler itself.
    const QSignalBlocker quiet(cb_Device_Sub_Type);   // one sub-kind change below, not one per item
    auto fillSubKinds = [this](const std::vector<std::pair<QString, int>>& items) {
        cb_Device_Sub_Type->clear();
        for (const auto& [name, number] : items) cb_Device_Sub_Type->addItem(name, number);
        cb_Device_Sub_Type->setCurrentIndex(0);
        cb_Device_Sub_TypeChange();
    };
    switch (k) {
    case kIpDevice: {
        // IP device defaults are both streams, TCP (index 1), one channel and port 554, and they
        // overwrite whatever was entered before the switch.
        chk_MainStream->setChecked(true);
        chk_SubStream->setChecked(true);
        cb_Protocol->setCurrentIndex(1);
        se_ChannelCount->setValue(1);
        se_Port->setValue(554);
        std::vector<std::string> names;
        ListIPDevices(names);
        std::vector<std::pair<QString, int>> items;
        // Every catalogue name carries skCatalogue, so the sub-kind handler tells the models apart
        // by their text.
        for (const auto& n : names) items.emplace_back(QString::fromStdString(n), skCatalogue);
        fillSubKinds(items);
        break;
    }
    case kNetBoard: fillSubKinds({{"Dahua", skNetDahua}, {"Hikvision", skNetHikvision}}); break;
    // ZELK servers, like custom RTSP, keep the previous sub-kind list, whose panel is hidden for
    // them.
    case kZelkServer: se_Port->setValue(554); break;
    case kDvr: fillSubKinds({{"Dahua", skDvrDahua}, {"Hikvision", skDvrHikvision}}); break;
    default: break;
    }
    arrange();
}

void TFormAddIpCam::cb_Device_Sub_TypeChange() {
    // Network boards and DVRs get a default port from the sub-kind: Dahua board 5060, Hikvision
    // board 5050, Dahua DVR 37777 and Hikvision DVR 8000. Catalogue devices keep the port and show
    // the channel count only for multi-channel models.
    switch (subKind()) {
    case skCatalogue: {
        const bool multi = IsMultiChannelDevice(cb_Device_Sub_Type->currentText().toStdString());
        lbl9->setVisible(multi);
        se_ChannelCount->setVisible(multi);
        break;
    }
    case skNetDahua: se_Port->setValue(5060); break;
    case skNetHikvision: se_Port->setValue(5050); break;
    case skDvrDahua: se_Port->setValue(37777); break;
    case skDvrHikvision: se_Port->setValue(8000); break;
    default: break;
    }
    arrange();
}

void TFormAddIpCam::arrange() {
    // The layout stacks the visible panels from the top; the fixed-size
    // constraint shrinks the form to them.
    if (layout()) layout()->activate();
    adjustSize();
}

void TFormAddIpCam::checkAddress() {
    // The echo runs off the user-interface thread; the colour is applied
    // here only if the dialog still exists and the address was not changed.
    const QString address = edt_URL->text().trimmed();
    // The guarded pointer becomes null if the dialog is destroyed while the echo runs.
    QPointer<TFormAddIpCam> self(this);
    // The address is captured by value, so the worker never reads the line edit.
    QThread* worker = QThread::create([self, address] {
        const bool reachable = IcmpEcho(address.toStdString(), kEchoTimeoutMs);
        // Queued onto the application object, the result is handled on the user-interface thread,
        // where the widgets may be used.
        QMetaObject::invokeMethod(qApp, [self, address, reachable] {
            // When the field was changed from one address to another during the echo, the first
            // address's result colours nothing.
            if (!self || self->edt_URL->text().trimmed() != address) return;
            const unsigned rgb = reachable ? kReachableColor : kUnreachableColor;
            // The colour is written as six hex digits with leading zeros, so 0x00FF00 gives
            // #00ff00.
            self->edt_URL->setStyleSheet(QString("QLineEdit { background-color: #%1; }")
                                             .arg(rgb, 6, 16, QLatin1Char('0')));
            emit self->addressChecked(reachable);
        }, Qt::QueuedConnection);
    });
    // The thread is deleted once its function returns, since nothing else keeps the pointer.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void TFormAddIpCam::btn1Click() {
    ErrorMsg.clear();
    if (kind() == kCustomRtsp) {
        // For custom RTSP the name is checked first, and only a named device has its URI checked,
        // which must yield a host; other kinds are accepted without checks.
        if (edt_Custom_Name->text().trimmed().isEmpty()) ErrorMsg = shellText("s_Name_cannot_be_empty");
        else if (rtspHost(edt_rtsp_uri->text().trimmed().toStdString()).empty())
            ErrorMsg = shellText("s_not_rtsp_address");
    }
    if (!ErrorMsg.empty()) {
        // After the warning the dialog stays open, so the operator can correct the field.
        platform::MessageBox(ErrorMsg, "Korvan 3", platform::MB_ICONWARNING);
        return;
    }
    accept();
}

} // namespace k3

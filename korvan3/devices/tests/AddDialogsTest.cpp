// The add-device dialog's panels, ports and checks per device kind, its
// address check, and the board dialog's search, driven through their
// widgets. Creation from them through the main window is in
// korvan3/shell/tests/MainFormDevicesTest.cpp.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include "korvan3/core/Pinger.h"
#include "korvan3/devices/AddBoardForm.h"
#include "korvan3/devices/AddIPCamForm.h"
#include "platform/MessageBox.h"
#include "platform/ProgramFolder.h"
#include "platform/qt/QtPlatform.h"
#include "testsupport/QtTestApp.h"
#include "testsupport/TempDir.h"

namespace k3 {
namespace {

// Registers a global environment so the Qt application and the Qt platform exist before any test
// here creates a widget; gtest takes ownership of the environment object.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(
    new k3::testing::QtApplicationEnvironment([] { platform::installQtPlatform(true); }));

// Each test gets a fresh temporary program folder and a message-box handler that records every
// box's text instead of showing it.
class AddDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setProgramFolder(k3::testing::makeTempDir("k3home"));
        // The handler in place before is kept so TearDown can put it back. Every box is answered
        // with IDOK, so no test waits on a modal box, and its text lands in boxes for the checks.
        previous = platform::setMessageBoxHandler([this](const std::string& text, const std::string&, unsigned) {
            boxes.push_back(text);
            return platform::IDOK;
        });
    }
    // Puts back the handler saved in SetUp, so the lambda that captures this fixture is not called
    // once the fixture is gone.
    void TearDown() override { platform::setMessageBoxHandler(previous); }
    // Picks a device kind by its visible text. A text that is not in the list fails through
    // ASSERT, which returns only from this helper, so the calling test keeps running.
    void selectKind(TFormAddIpCam& d, const QString& text) {
        const int i = d.cb_Device->findText(text);
        ASSERT_GE(i, 0) << text.toStdString();
        d.cb_Device->setCurrentIndex(i);
    }
    std::vector<std::string> boxes;
    platform::MessageBoxHandler previous;
};

TEST_F(AddDialogsTest, EachKindShowsItsPanelsAndDefaults) {
    TFormAddIpCam d;
    d.show();
    QStringList kinds;
    for (int i = 0; i < d.cb_Device->count(); ++i) kinds << d.cb_Device->itemText(i);
    EXPECT_EQ(kinds, QStringList({"IP Device (RTSP)", "Custom RTSP Device", "Korvan Network Board",
                                  "DVR (Digital Video Recorder)", "ZELK Server"}));
    EXPECT_EQ(d.kind(), TFormAddIpCam::kIpDevice);
    EXPECT_EQ(d.edt_URL->text(), "192.168.1.");
    EXPECT_EQ(d.edt_rtsp_uri->text(), "rtsp://");
    EXPECT_EQ(d.edt_pass->echoMode(), QLineEdit::Password);

    // One row per kind. number is what kind() must return. The bools are the expected visibility
    // of the custom, address/port, device-type, protocol/channel and login panels. An empty
    // subKinds skips the sub-kind check, and port -1 skips the port check.
    struct Case {
        QString kind;
        int number;
        bool custom, ipPort, type, protocol, login;
        QStringList subKinds;
        int port;
    };
    // IP Device comes last, so the dialog is left on that kind for the default checks after the
    // loop.
    const Case cases[] = {
        {"Korvan Network Board", 2, false, true, true, false, true, {"Dahua", "Hikvision"}, 5060},
        {"DVR (Digital Video Recorder)", 5, false, true, true, false, true, {"Dahua", "Hikvision"}, 37777},
        {"ZELK Server", 4, false, true, false, false, true, {}, 554},
        {"Custom RTSP Device", 6, true, false, false, false, false, {}, -1},
        {"IP Device (RTSP)", 1, false, true, true, true, true,
         {"Rezevora", "Dahua", "Dahua DVR", "HikVision", "HikVision DVR"}, 554},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind.toStdString());
        // The port is set to 1 before each switch, so the expected port can only come from the
        // kind change and not from the kind before it.
        d.se_Port->setValue(1);
        selectKind(d, c.kind);
        EXPECT_EQ(d.kind(), c.number);
        EXPECT_TRUE(d.pnl_Device->isVisible());
        EXPECT_EQ(d.pnl_Custom_IP->isVisible(), c.custom);
        EXPECT_EQ(d.pnl_IP_PORT->isVisible(), c.ipPort);
        EXPECT_FALSE(d.se_port2->isVisible());
        EXPECT_EQ(d.pnl_Device_type->isVisible(), c.type);
        EXPECT_EQ(d.pnl_Protocol_channel_Count->isVisible(), c.protocol);
        EXPECT_EQ(d.pnl_Login_pass->isVisible(), c.login);
        EXPECT_TRUE(d.pnl_Buttons->isVisible());
        if (!c.subKinds.isEmpty()) {
            QStringList items;
            for (int i = 0; i < d.cb_Device_Sub_Type->count(); ++i) items << d.cb_Device_Sub_Type->itemText(i);
            EXPECT_EQ(items, c.subKinds);
            EXPECT_EQ(d.cb_Device_Sub_Type->currentIndex(), 0);
        }
        if (c.port >= 0) {
            EXPECT_EQ(d.se_Port->value(), c.port);
        }
        // Panels stack from the top: each visible panel below the one before.
        int bottom = -1;
        // The panels in top-to-bottom order. bottom holds the last pixel row of the previous
        // visible panel: a panel at y 0 with height 30 leaves bottom at 29, so the next visible
        // panel must start at y 30 or lower.
        for (QWidget* p : {d.pnl_Device, d.pnl_Custom_IP, d.pnl_IP_PORT, d.pnl_Device_type,
                           d.pnl_Protocol_channel_Count, d.pnl_Login_pass, d.pnl_Buttons}) {
            if (!p->isVisible()) continue;
            EXPECT_GT(p->y(), bottom) << p->objectName().toStdString();
            bottom = p->y() + p->height() - 1;
        }
        // The last visible panel, the buttons, must end inside the dialog.
        EXPECT_LE(bottom, d.height());
    }
    // The IP device kind's defaults.
    EXPECT_TRUE(d.chk_MainStream->isChecked());
    EXPECT_TRUE(d.chk_SubStream->isChecked());
    EXPECT_EQ(d.cb_Protocol->currentText(), "TCP");
    EXPECT_EQ(d.se_ChannelCount->value(), 1);
}

// For the DVR and board kinds, changing the sub-kind sets the port. For the IP device kind, only
// the DVR sub-kinds show the channel count and its label.
TEST_F(AddDialogsTest, SubKindsSetTheirPortsAndChannelCount) {
    TFormAddIpCam d;
    d.show();
    struct Case { QString kind, sub; int port; };
    // The cases alternate sub-kinds, so each setCurrentIndex moves to a different entry and the
    // combo box reports a change. Re-selecting the same kind leaves the sub-kind where the
    // previous case put it.
    const Case cases[] = {
        {"DVR (Digital Video Recorder)", "Hikvision", 8000}, {"DVR (Digital Video Recorder)", "Dahua", 37777},
        {"Korvan Network Board", "Hikvision", 5050}, {"Korvan Network Board", "Dahua", 5060},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.kind + " " + c.sub).toStdString());
        selectKind(d, c.kind);
        // The port is reset after the kind is picked, so the expected value must come from the
        // sub-kind change alone.
        d.se_Port->setValue(1);
        d.cb_Device_Sub_Type->setCurrentIndex(d.cb_Device_Sub_Type->findText(c.sub));
        EXPECT_EQ(d.se_Port->value(), c.port);
    }
    // The channel count is offered only for devices of several channels.
    selectKind(d, "IP Device (RTSP)");
    for (const auto& [sub, multi] : {std::pair{"Dahua", false}, {"Dahua DVR", true}, {"HikVision DVR", true},
                                     {"Rezevora", false}}) {
        d.cb_Device_Sub_Type->setCurrentIndex(d.cb_Device_Sub_Type->findText(sub));
        EXPECT_EQ(d.se_ChannelCount->isVisible(), multi) << sub;
        EXPECT_EQ(d.lbl9->isVisible(), multi) << sub;
    }
}

// The custom kind is checked twice: first for a blank name, then for an address that does not use
// rtsp. The dialog stays open with result 0 until both pass.
TEST_F(AddDialogsTest, CustomDeviceNeedsANameAndAnRtspAddress) {
    TFormAddIpCam d;
    d.show();
    selectKind(d, "Custom RTSP Device");
    // A name of spaces only counts as empty.
    d.edt_Custom_Name->setText("   ");
    d.edt_rtsp_uri->setText("rtsp://127.0.0.1:8554/cam");
    QTest::mouseClick(d.btn1, Qt::LeftButton);
    EXPECT_EQ(d.ErrorMsg, "Name cannot be empty");
    // The same text also went out as a message box, recorded by the fixture's handler.
    EXPECT_EQ(boxes, std::vector<std::string>{"Name cannot be empty"});
    EXPECT_TRUE(d.isVisible()) << "the dialog stays open";
    EXPECT_EQ(d.result(), 0);

    d.edt_Custom_Name->setText("Gate");
    // The name now passes, so it is the address check that fails.
    d.edt_rtsp_uri->setText("http://127.0.0.1/cam");
    QTest::mouseClick(d.btn1, Qt::LeftButton);
    EXPECT_EQ(d.ErrorMsg, "Not an RTSP address");
    EXPECT_TRUE(d.isVisible());

    d.edt_rtsp_uri->setText("rtsp://127.0.0.1:8554/cam");
    QTest::mouseClick(d.btn1, Qt::LeftButton);
    // A successful check leaves ErrorMsg empty.
    EXPECT_TRUE(d.ErrorMsg.empty());
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

// Return in the password field accepts the dialog and leaves OnvifSearch false. btn3 rejects the
// dialog yet sets OnvifSearch.
TEST_F(AddDialogsTest, EnterInThePasswordPressesOkAndOnvifButtonCancels) {
    TFormAddIpCam d;
    d.show();
    QTest::keyClick(d.edt_pass, Qt::Key_Return);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_FALSE(d.OnvifSearch);

    // Shown again because the accept closed it.
    d.show();
    QTest::mouseClick(d.btn3, Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_TRUE(d.OnvifSearch);
}

// editingFinished starts the reachability check. The addressChecked signal carries the answer, and
// the spy's wait runs the event loop for up to five seconds.
TEST_F(AddDialogsTest, AddressCheckColoursTheFieldOffTheUserInterfaceThread) {
    TFormAddIpCam d;
    d.show();
    QSignalSpy checked(&d, &TFormAddIpCam::addressChecked);
    d.edt_URL->setText("127.0.0.1");
    // Emitted by hand because setText alone does not emit editingFinished; Qt emits it only on
    // Return or on focus loss.
    emit d.edt_URL->editingFinished();
    ASSERT_TRUE(checked.wait(5000));
    const bool reachable = checked.at(0).at(0).toBool();
    // Whether loopback answers depends on the machine's ICMP permissions;
    // the colour must match the answer either way.
    EXPECT_EQ(reachable, IcmpEcho("127.0.0.1", 100));
    // Green marks a reachable address, red one that is not.
    EXPECT_TRUE(d.edt_URL->styleSheet().contains(reachable ? "#00ff00" : "#ff0000"))
        << d.edt_URL->styleSheet().toStdString();
}

// TFormAddBoard asks its two callbacks on each search. The lambdas read hik and dahua by
// reference, so flipping them changes what the next btn1 click finds.
TEST_F(AddDialogsTest, BoardSearchListsTheMakersFound) {
    bool hik = true, dahua = false;
    TFormAddBoard d([&] { return hik; }, [&] { return dahua; });
    d.show();
    QTest::mouseClick(d.btn1, Qt::LeftButton);
    ASSERT_EQ(d.chklst1->count(), 1);
    EXPECT_EQ(d.chklst1->item(0)->text(), "HIKVISION");
    // Found entries start unchecked; checked() reads the item's check state by its text.
    EXPECT_FALSE(d.checked("HIKVISION"));
    d.chklst1->item(0)->setCheckState(Qt::Checked);
    EXPECT_TRUE(d.checked("HIKVISION"));
    EXPECT_TRUE(boxes.empty());

    hik = false;
    dahua = true;
    QTest::mouseClick(d.btn1, Qt::LeftButton);
    ASSERT_EQ(d.chklst1->count(), 1);
    EXPECT_EQ(d.chklst1->item(0)->text(), "DAHUA");

    // With neither maker found, the list is emptied and a "Boards not found" box appears. The
    // earlier searches raised no box at all.
    dahua = false;
    QTest::mouseClick(d.btn1, Qt::LeftButton);
    EXPECT_EQ(d.chklst1->count(), 0);
    EXPECT_EQ(boxes, std::vector<std::string>{"Boards not found"});

    // btn2 leaves Result true and btn3 leaves it false.
    QTest::mouseClick(d.btn2, Qt::LeftButton);
    EXPECT_TRUE(d.Result);
    d.show();
    QTest::mouseClick(d.btn3, Qt::LeftButton);
    EXPECT_FALSE(d.Result);
}

} // namespace
} // namespace k3

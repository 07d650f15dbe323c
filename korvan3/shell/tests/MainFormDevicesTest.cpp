// Adding sources as an operator does, through the real main window: the
// camera tree's "Add device..." opens the add-device dialog, whose OK creates
// a custom RTSP camera (which plays) or an IP device from the catalogue with
// its channels and sub-streams; "Add board..." opens the board dialog, whose
// search finds the simulated capture boards of this PC; the dialog's ONVIF
// search finds a camera on loopback (or takes the helper's canned devices).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <sstream>

#include "korvan3/controls/GraphicButton.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/core/view/CamTreeView.h"
#include "korvan3/liveview/K3MultiScreen.h"
#include "korvan3/liveview/OneScreen.h"
#include "korvan3/shell/CategoryPanels.h"
#include "korvan3/shell/MainForm.h"
#include "korvan3/sources/zelk/ZELKCamServer.h"
#include "korvan3/sources/zplay/ZPlayCam.h"
#include "korvan3/sources/zplay/ZPlayCamServer.h"
#include "platform/MessageBox.h"
#include "platform/qt/QtPlatform.h"
#include "rtspserver/RtspTestServer.h"
#include "MainFormTestSupport.h"
#include "TestHome.h"
#include "testsupport/QtTestApp.h"
#include "onvif/testing/OnvifSimProcess.h"
#include "zelk/testing/ZelkSimProcess.h"

namespace k3 {
namespace {

namespace fs = std::filesystem;

// Creates the Qt application and installs the Qt platform once, before any test in this file runs.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(
    new k3::testing::QtApplicationEnvironment([] { platform::installQtPlatform(true); }));

using test::slurp;
using test::waitFor;

// A standalone fixture that owns a temporary home, a captured message-box stream and the main
// window for each test.
class MainFormDevicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        home = test::makeTempHome();
        // Every message box is recorded and answered with OK, so no box blocks a test; the
        // previous handler is kept for TearDown.
        previous = platform::setMessageBoxHandler([this](const std::string& text, const std::string&, unsigned) {
            boxes.push_back(text);
            return platform::IDOK;
        });
    }
    void TearDown() override {
        // The window is destroyed while the recording handler is still installed, so boxes raised
        // during destruction are captured too.
        form.reset();
        platform::setMessageBoxHandler(previous);
    }
    TForm1& start() {
        // The window starts without a splash screen and without the startup threads.
        TForm1::Options options;
        options.showSplash = false;
        options.startThreads = false;
        form = std::make_unique<TForm1>(options);
        form->resize(1280, 800);
        form->show();
        // Expands the camera tree panel so that its view has a size and its rows can be clicked.
        form->panelGroup()->expand(form->CamTreePanel);
        // Lets the show, resize and expand take effect before the first click.
        QApplication::processEvents();
        return *form;
    }
    // Opens the camera tree's menu on its empty area (or on a row counted
    // from the top) and chooses the item; `dialog`, when given, answers the
    // modal window that the item opens.
    void chooseFromTreeMenu(const QString& item, const std::function<void(QDialog&)>& dialog, int row = -1) {
        // Clearing the selection makes a click on the empty area open the tree's general menu.
        if (row < 0) form->camTree()->ClearSelection();
        // The empty area is ten pixels above the view's bottom edge; a row is hit at row *
        // kRowHeight + 10.
        const int y = row < 0 ? form->camTreeView()->height() - 10 : row * TCamTreeView::kRowHeight + 10;
        QTest::mouseClick(form->camTreeView(), Qt::RightButton, {}, QPoint(80, y));
        QMenu* menu = nullptr;
        // The menu pops up after the click, so the test waits for it to become the active popup.
        ASSERT_TRUE(waitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }));
        QStringList items;
        for (QAction* a : menu->actions()) items << a->text();
        // On the empty area the menu must hold exactly the two add items, in that order.
        if (row < 0) ASSERT_EQ(items, QStringList({"Add board...", "Add device..."}));
        ASSERT_TRUE(items.contains(item)) << items.join("|").toStdString();
        // With no dialog to answer, the wait below only needs the modal window to be gone.
        bool answered = !dialog;
        if (dialog)
            QTimer::singleShot(0, [&] {
                ASSERT_TRUE(waitFor([] { return qobject_cast<QDialog*>(QApplication::activeModalWidget()); }));
                dialog(*qobject_cast<QDialog*>(QApplication::activeModalWidget()));
                answered = true;
            });
        QAction* a = menu->actions().at(items.indexOf(item));
        // Clicks the action's own rectangle, as a user would, rather than triggering the action
        // directly.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
        // Done only when the answer has run and no modal window is left open.
        ASSERT_TRUE(waitFor([&] { return answered && !QApplication::activeModalWidget(); }));
    }
    template <class W>
    static W* child(QDialog& d, const char* name) {
        W* w = d.template findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // findText gives -1 for a missing entry, so the test fails here instead of quietly clearing
    // the choice.
    static void selectText(QComboBox* box, const QString& text) {
        const int i = box->findText(text);
        ASSERT_GE(i, 0) << text.toStdString();
        box->setCurrentIndex(i);
    }

    // A fresh temporary folder that serves as the station's home for each test.
    fs::path home;
    // Texts of the message boxes in the order they appeared.
    std::vector<std::string> boxes;
    platform::MessageBoxHandler previous;
    std::unique_ptr<TForm1> form;
};

TEST_F(MainFormDevicesTest, AddDeviceCreatesACustomRtspCameraThatPlays) {
    testing::RtspTestServer server;
    ASSERT_TRUE(server.start()) << server.error();
    TForm1& f = start();
    ASSERT_TRUE(f.camTree()->ServerList().empty());

    // A blank name is refused in the open dialog; then the real one.
    chooseFromTreeMenu("Add device...", [&](QDialog& d) {
        selectText(child<QComboBox>(d, "cb_Device"), "Custom RTSP Device");
        // A name of only spaces is refused with a message, and the dialog stays open for another
        // try.
        child<QLineEdit>(d, "edt_Custom_Name")->setText("  ");
        child<QLineEdit>(d, "edt_rtsp_uri")->setText(QString::fromStdString(server.url()));
        QTest::mouseClick(child<QPushButton>(d, "btn1"), Qt::LeftButton);
        EXPECT_TRUE(d.isVisible());
        // The surrounding spaces are trimmed, so the source is named "Gate".
        child<QLineEdit>(d, "edt_Custom_Name")->setText(" Gate ");
        QTest::mouseClick(child<QPushButton>(d, "btn1"), Qt::LeftButton);
    });
    EXPECT_EQ(boxes, std::vector<std::string>{"Name cannot be empty"});
    ASSERT_EQ(f.camTree()->ServerList().size(), 1u);
    auto* source = dynamic_cast<TZPlayCamServer*>(f.camTree()->ServerList().front().get());
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->Name, "Gate");
    // URL() returns the host only, not the full stream address.
    EXPECT_EQ(source->URL(), "127.0.0.1");
    ASSERT_EQ(source->CamList.size(), 1u);
    TCam& cam = *source->CamList.front();
    // Play() without a cell puts the camera in the first cell.
    cam.Play();
    TOneScreen* cell = f.ms->screens().front();
    EXPECT_EQ(cell->PlayedCam(), &cam);
    EXPECT_TRUE(waitFor([&] { return cell->surface().frameCount() >= 3; }, 20000)) << "no live picture";
}

TEST_F(MainFormDevicesTest, AddDeviceCreatesAnIpDeviceWithItsChannelsAndSubStreams) {
    TForm1& f = start();
    chooseFromTreeMenu("Add device...", [&](QDialog& d) {
        // The catalogue entry, channel count, protocol, account and caption all come from the
        // dialog's fields.
        selectText(child<QComboBox>(d, "cb_Device"), "IP Device (RTSP)");
        selectText(child<QComboBox>(d, "cb_Device_Sub_Type"), "HikVision DVR");
        child<QLineEdit>(d, "edt_URL")->setText("127.0.0.1");
        child<QSpinBox>(d, "se_ChannelCount")->setValue(3);
        selectText(child<QComboBox>(d, "cb_Protocol"), "UDP");
        child<QLineEdit>(d, "edt_Login")->setText("viewer");
        child<QLineEdit>(d, "edt_pass")->setText("secret");
        child<QLineEdit>(d, "edt_Caption")->setText("Yard DVR");
        QTest::mouseClick(child<QPushButton>(d, "btn1"), Qt::LeftButton);
    });
    // The dialog keeps its values; a second device of the same address with
    // main streams only.
    chooseFromTreeMenu("Add device...", [&](QDialog& d) {
        // The dialog reopens with the values it had last time.
        EXPECT_EQ(child<QLineEdit>(d, "edt_URL")->text(), "127.0.0.1");
        selectText(child<QComboBox>(d, "cb_Device_Sub_Type"), "Dahua");
        // With sub-streams off, the second device ends up with the single camera "01".
        child<QCheckBox>(d, "chk_SubStream")->setChecked(false);
        QTest::mouseClick(child<QPushButton>(d, "btn1"), Qt::LeftButton);
    });
    const auto& list = f.camTree()->ServerList();
    ASSERT_EQ(list.size(), 2u);
    auto* dvr = dynamic_cast<TZPlayCamServer*>(list[0].get());
    ASSERT_NE(dvr, nullptr);
    // The source is named after its address, and the dialog's caption becomes its label.
    EXPECT_EQ(dvr->Name, "127.0.0.1");
    EXPECT_EQ(dvr->SLabel(), "Yard DVR");
    EXPECT_EQ(dvr->userName, "viewer");
    EXPECT_EQ(dvr->port, 554u);
    std::vector<std::string> names;
    for (const auto& c : dvr->CamList) names.push_back(c->Name);
    // Three channels with sub-streams give a main camera 0N and a sub camera 0Na per channel.
    EXPECT_EQ(names, (std::vector<std::string>{"01", "01a", "02", "02a", "03", "03a"}));
    // The UDP choice is stored on each camera as Protocol 2.
    EXPECT_EQ(dvr->cam(0).Protocol, 2);
    auto* single = dynamic_cast<TZPlayCamServer*>(list[1].get());
    ASSERT_NE(single, nullptr);
    // A second source at the same address is named with a "(1)" suffix.
    EXPECT_EQ(single->Name, "127.0.0.1(1)");
    ASSERT_EQ(single->CamList.size(), 1u);
    EXPECT_EQ(single->CamList.front()->Name, "01");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MainFormDevicesTest, OnvifSearchCreatesTheDevicesTheHelperReports) {
    // The helper in its canned mode: three devices, the first with three
    // streams, the last at an address met before.
    const fs::path canned = home / "onvif-devices.txt";
    std::ofstream(canned) << "127.0.0.1\t8080\tadmin\tpw\tRTSP://127.0.0.1:554/Streaming/Main\n"
                             "127.0.0.1\t8080\tadmin\tpw\trtsp://127.0.0.1:554/Streaming/Sub\n"
                             "127.0.0.1\t8080\tadmin\tpw\trtsp://127.0.0.1:554/Streaming/Third\n"
                             "127.0.0.2\t80\t \t \trtsp://127.0.0.2/live\n"
                             "127.0.0.1\t8000\t \t \trtsp://127.0.0.1/other\n";
    ::setenv("K3ONVIF_CANNED", canned.c_str(), 1);
    TForm1& f = start();
    chooseFromTreeMenu("Add device...", [&](QDialog& d) {
        QTest::mouseClick(child<QPushButton>(d, "btn3"), Qt::LeftButton);   // ONVIF search
    });
    ::unsetenv("K3ONVIF_CANNED");
    const auto& list = f.camTree()->ServerList();
    ASSERT_EQ(list.size(), 3u) << "the search form closes when the result came";
    std::vector<std::string> names;
    for (const auto& s : list) names.push_back(s->Name);
    EXPECT_EQ(names, (std::vector<std::string>{"127.0.0.1", "127.0.0.2", "127.0.0.1(1)"}));
    auto& a = dynamic_cast<TZPlayCamServer&>(*list[0]);
    ASSERT_EQ(a.CamList.size(), 3u);
    // A device's extra streams are named after its first channel: 01a, then 01b.
    EXPECT_EQ(a.CamList[1]->Name, "01a");
    EXPECT_EQ(a.CamList[2]->Name, "01b");
    EXPECT_EQ(a.cam(0).uri, "rtsp://%L:%P@127.0.0.1:554/Streaming/Main");
    EXPECT_EQ(a.userName, "admin");
    // The ONVIF port is taken from the helper's line.
    EXPECT_EQ(a.port_Onvif, 8080);
    // The search form and the add-device dialog both close once the result has arrived.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(MainFormDevicesTest, OnvifSearchFindsACameraWhoseStreamsPlayAndWhoseClockIsSet) {
    // A camera on loopback: discovery, its account, two profiles whose
    // stream addresses are those of a real RTSP server that asks for the same
    // account.
    const std::string password = "Onv1fCamPw";
    // The RTSP server asks for the same account as the ONVIF camera, so playback proves that the
    // account was carried over.
    testing::RtspTestServer rtsp({.mounts = {{.path = "/main", .width = 352, .height = 288},
                                             {.path = "/sub", .width = 176, .height = 144}},
                                  .user = "admin",
                                  .password = password});
    ASSERT_TRUE(rtsp.start()) << rtsp.error();
    // The simulated camera reports the two RTSP addresses as its profiles' streams.
    testing::OnvifSimProcess camera(K3ONVIFSIM_BIN, "admin", password, {rtsp.url("/main"), rtsp.url("/sub")});
    ASSERT_TRUE(camera.start());
    ::setenv("K3ONVIF_PROBE_TARGET", camera.probeTarget().c_str(), 1);
    ::setenv("K3ONVIF_WAIT_MS", "1000", 1);
    TForm1& f = start();
    chooseFromTreeMenu("Add device...", [&](QDialog& d) {
        // The account typed into the dialog is the one tried on the cameras found.
        child<QLineEdit>(d, "edt_Login")->setText("admin");
        child<QLineEdit>(d, "edt_pass")->setText(QString::fromStdString(password));
        QTest::mouseClick(child<QPushButton>(d, "btn3"), Qt::LeftButton);   // ONVIF search
    });
    ::unsetenv("K3ONVIF_PROBE_TARGET");
    ::unsetenv("K3ONVIF_WAIT_MS");
    // The simulator's log of requests shows that each ONVIF call succeeded with the typed account.
    const auto seen = camera.lines();
    for (const char* q : {"PROBE", "SOAP GetDeviceInformation admin ok", "SOAP GetProfiles admin ok",
                          "SOAP GetStreamUri admin ok"})
        EXPECT_NE(std::find(seen.begin(), seen.end(), q), seen.end()) << q;
    const auto& list = f.camTree()->ServerList();
    ASSERT_EQ(list.size(), 1u);
    auto& source = dynamic_cast<TZPlayCamServer&>(*list[0]);
    EXPECT_EQ(source.Name, "127.0.0.1");
    EXPECT_EQ(source.userName, "admin");
    // The ONVIF port recorded on the source is the simulator's own port.
    EXPECT_EQ(source.port_Onvif, camera.port());
    ASSERT_EQ(source.CamList.size(), 2u);
    EXPECT_EQ(source.CamList[1]->Name, "01a");
    const std::string url = rtsp.url("/main");
    EXPECT_EQ(source.cam(0).uri, url.substr(0, 7) + "%L:%P@" + url.substr(7));
    // The picture comes with the account the source took from the search.
    TCam& cam = *source.CamList.front();
    cam.Play();
    TOneScreen* cell = f.ms->screens().front();
    EXPECT_TRUE(waitFor([&] { return cell->surface().frameCount() >= 3; }, 20000)) << "no live picture";
    // The camera is stopped before the clock sync, which runs through the settings button's menu.
    cam.Stop();

    // The station sets the camera's clock with the account it was found with.
    emit f.ControlButtons[4]->customContextMenuRequested(QPoint(2, 2));   // the settings button's menu
    QMenu* menu = nullptr;
    ASSERT_TRUE(waitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }));
    QAction* sync = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == "Synchronize camera time now") sync = a;
    ASSERT_NE(sync, nullptr);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(sync).center());
    std::string setTime;
    // Reads new simulator lines in 20 ms slices for up to 20 s, keeping the last SETTIME line
    // seen.
    ASSERT_TRUE(waitFor([&] {
        for (const auto& l : camera.lines(std::chrono::milliseconds(20)))
            if (l.rfind("SETTIME ", 0) == 0) setTime = l;
        return !setTime.empty();
    }, 20000)) << "the camera's clock was not set";
    // The clock is set with the account the camera was found with.
    EXPECT_EQ(setTime.rfind("SETTIME admin ", 0), 0u) << setTime;
    // The password never reaches the station's log.
    EXPECT_EQ(slurp(home / "Log.txt").find(password), std::string::npos);
}

TEST_F(MainFormDevicesTest, ZelkServerFromTheDialogAndItsMenu) {
    const std::string password = "Zk9relayPw";
    testing::ZelkSimProcess sim(K3ZELKSIM_BIN, "admin", password, "Relay-9", {"Gate"}, home / "zelksim.log");
    ASSERT_TRUE(sim.start());
    TForm1& f = start();
    chooseFromTreeMenu("Add device...", [&](QDialog& d) {
        selectText(child<QComboBox>(d, "cb_Device"), "ZELK Server");
        // The device-type panel is hidden when the ZELK server kind is chosen.
        EXPECT_FALSE(child<QWidget>(d, "pnl_Device_type")->isVisible());
        child<QLineEdit>(d, "edt_URL")->setText("127.0.0.1");
        child<QSpinBox>(d, "se_Port")->setValue(sim.port());
        child<QLineEdit>(d, "edt_Login")->setText("admin");
        child<QLineEdit>(d, "edt_pass")->setText(QString::fromStdString(password));
        QTest::mouseClick(child<QPushButton>(d, "btn1"), Qt::LeftButton);
    });
    ASSERT_EQ(f.camTree()->ServerList().size(), 1u);
    auto* relay = dynamic_cast<TZELKServer*>(f.camTree()->ServerList().front().get());
    ASSERT_NE(relay, nullptr);
    // The server's camera list and label arrive after connecting, so the test waits for the one
    // camera and the "Relay-9" label.
    ASSERT_TRUE(waitFor([&] { return relay->CamList.size() == 1 && relay->SLabel() == "Relay-9"; }));

    // The source's menu adds a camera on the server; the camera's menu deletes it.
    chooseFromTreeMenu("ZELK: add a camera to the server...", [&](QDialog& d) {
        child<QLineEdit>(d, "edt_Caption")->setText("Door");
        child<QLineEdit>(d, "edt_URL")->setText("10.0.0.9");
        QTest::mouseClick(d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    }, 0);
    ASSERT_TRUE(waitFor([&] { return relay->CamList.size() == 2; }));
    EXPECT_EQ(relay->CamList[1]->Caption, "Door");
    // Redraws the tree and processes events so that VisibleRows includes the new camera.
    f.camTree()->Draw();
    QApplication::processEvents();
    int doorRow = -1;
    // The "Door" camera's row is looked up rather than assumed.
    const auto rows = f.camTree()->VisibleRows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].cam == relay->CamList[1].get()) doorRow = static_cast<int>(i);
    ASSERT_GE(doorRow, 0);
    // Deleting opens no dialog, so no answer function is passed.
    chooseFromTreeMenu("ZELK: delete the camera from the server", {}, doorRow);
    ASSERT_TRUE(waitFor([&] { return relay->CamList.size() == 1; }));
    EXPECT_EQ(relay->CamList[0]->Caption, "Gate");
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(slurp(home / "Log.txt").find(password), std::string::npos);
    // The password appears neither in the station's log nor in the simulator's log.
    EXPECT_EQ(slurp(home / "zelksim.log").find(password), std::string::npos);
}

TEST_F(MainFormDevicesTest, AddBoardFindsTheSimulatedBoardsOfThisPc) {
    fs::create_directories(home / "Settings");
    // The board settings describe one DS40xx board with four channels and no VEC boards.
    std::ofstream(home / "Settings" / "CaptureBoards.ini") << "[DS40xx]\nBoards=1\nChannels=4\n[VEC]\nBoards=0\n";
    TForm1& f = start();
    chooseFromTreeMenu("Add board...", [&](QDialog& d) {
        // btn1 runs the search, which lists the found maker as "HIKVISION".
        QTest::mouseClick(child<QPushButton>(d, "btn1"), Qt::LeftButton);   // search
        auto* list = child<QListWidget>(d, "chklst1");
        ASSERT_EQ(list->count(), 1);
        EXPECT_EQ(list->item(0)->text(), "HIKVISION");
        list->item(0)->setCheckState(Qt::Checked);
        QTest::mouseClick(child<QPushButton>(d, "btn2"), Qt::LeftButton);   // OK
    });
    ASSERT_EQ(f.camTree()->ServerList().size(), 1u);
    const TCamServer& boards = *f.camTree()->ServerList().front();
    // One source of type DS40xx with a camera for each of the four channels.
    EXPECT_EQ(boards.BoardType, TBoardType::btDS40xx);
    EXPECT_EQ(boards.CamList.size(), 4u);

    // No boards of the other maker: the search says so and adds nothing.
    std::ofstream(home / "Settings" / "CaptureBoards.ini") << "[DS40xx]\nBoards=0\n[VEC]\nBoards=0\n";
    chooseFromTreeMenu("Add board...", [&](QDialog& d) {
        auto* list = child<QListWidget>(d, "chklst1");
        // The list starts empty on each opening, until a search is run.
        EXPECT_EQ(list->count(), 0) << "the list is cleared for each opening";
        QTest::mouseClick(child<QPushButton>(d, "btn1"), Qt::LeftButton);
        EXPECT_EQ(list->count(), 1) << "the boards in use are still present";
        QTest::mouseClick(child<QPushButton>(d, "btn3"), Qt::LeftButton);   // cancel
    });
    // The dialog was cancelled, so no source was added.
    EXPECT_EQ(f.camTree()->ServerList().size(), 1u);
    EXPECT_TRUE(boxes.empty());
}

// Confirming the dialog with nothing found shows "Boards not found" and adds no source.
TEST_F(MainFormDevicesTest, NoBoardsFound) {
    fs::create_directories(home / "Settings");
    std::ofstream(home / "Settings" / "CaptureBoards.ini") << "[DS40xx]\nBoards=0\n[VEC]\nBoards=0\n";
    TForm1& f = start();
    chooseFromTreeMenu("Add board...", [&](QDialog& d) {
        QTest::mouseClick(child<QPushButton>(d, "btn1"), Qt::LeftButton);
        EXPECT_EQ(child<QListWidget>(d, "chklst1")->count(), 0);
        QTest::mouseClick(child<QPushButton>(d, "btn2"), Qt::LeftButton);
    });
    EXPECT_EQ(boxes, std::vector<std::string>{"Boards not found"});
    EXPECT_TRUE(f.camTree()->ServerList().empty());
}

} // namespace
} // namespace k3

// Boards shared between stations, driven through the main window as an
// operator does: the board source's "Serve to other stations..." with the
// share's account, then the add-device dialog's "Korvan Network Board"
// pointing at this very station over loopback; the remote channel is shown
// in a cell, recorded, and switched to the sub channel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <fstream>

#include "korvan3/controls/GraphicButton.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/core/view/CamTreeView.h"
#include "korvan3/liveview/K3MultiScreen.h"
#include "korvan3/liveview/OneScreen.h"
#include "korvan3/shell/CategoryPanels.h"
#include "korvan3/shell/FormSettings.h"
#include "korvan3/shell/FrameCamSettings.h"
#include "korvan3/shell/MainForm.h"
#include "korvan3/sources/boardcommon/BoardCam.h"
#include "korvan3/sources/boardcommon/BoardServer.h"
#include "korvan3/sources/netboard/NetBoardClient.h"
#include "korvan3/sources/netboard/NetBoardClientCam.h"
#include "korvan3/sources/netboard/tests/NetBoardTestEnv.h"
#include "platform/MessageBox.h"
#include "platform/qt/QtPlatform.h"
#include "MainWindowTest.h"
#include "TestHome.h"
#include "testsupport/QtTestApp.h"

namespace k3 {
namespace {

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(
    new k3::testing::QtApplicationEnvironment([] { platform::installQtPlatform(true); }));

using test::answerDialog;
using test::clickItem;
using test::openMenu;
using test::waitFor;

class MainFormNetBoardsTest : public ::testing::Test {
protected:
    void SetUp() override {
        home = test::makeTempHome();
        std::filesystem::create_directories(home / "Settings");
        std::ofstream(home / "Settings" / "CaptureBoards.ini")
            << "[DS40xx]\nBoards=1\nChannels=2\nBoardType=2\nFrameRate=12\n";
        previous = platform::setMessageBoxHandler([this](const std::string& text, const std::string&, unsigned) {
            boxes.push_back(text);
            return platform::IDOK;
        });
    }
    void TearDown() override {
        form.reset();
        platform::setMessageBoxHandler(previous);
    }
    void rightClickRow(int row) {
        QTest::mouseClick(form->camTreeView(), Qt::RightButton, {},
                          QPoint(80, row * TCamTreeView::kRowHeight + 10));
    }

    std::filesystem::path home;
    std::vector<std::string> boxes;
    platform::MessageBoxHandler previous;
    std::unique_ptr<TForm1> form;
};

TEST_F(MainFormNetBoardsTest, ServeTheBoardsThenShowAndRecordThemAsAnotherStationWould) {
    TForm1::Options options;
    options.showSplash = false;
    options.startThreads = false;
    form = std::make_unique<TForm1>(options);
    form->resize(1280, 800);
    form->show();
    form->panelGroup()->expand(form->CamTreePanel);
    QApplication::processEvents();
    TCamTree& tree = *form->camTree();

    // Station A's side: the boards of this PC, served with the share's account.
    ASSERT_NE(tree.addBord("DS40xx", "Boards", TBoardType::btDS40xx), nullptr);
    ASSERT_EQ(tree.ServerList().size(), 1u);
    auto* boards = dynamic_cast<TBoardServer*>(tree.ServerList()[0].get());
    ASSERT_NE(boards, nullptr);
    const int port = netboardtest::freePortPair();
    answerDialog("servingDialog", [port](QDialog& d) {
        d.findChild<QSpinBox*>("netPort")->setValue(port);
        d.findChild<QLineEdit*>("netUser")->setText("share");
        d.findChild<QLineEdit*>("netPassword")->setText("secret");
    });
    tree.SelectServer(boards);
    rightClickRow(0);
    ASSERT_TRUE(clickItem(openMenu(), "Serve to other stations..."));
    ASSERT_TRUE(waitFor([&] { return boards->Server(); }, 3000));
    EXPECT_EQ(boards->Port, port);
    EXPECT_EQ(boards->UserName, "share");

    // Station B's side: the boards of the station at 127.0.0.1, through the add-device dialog.
    answerDialog("FormAddIpCam", [port](QDialog& d) {
        auto select = [](QComboBox* box, const QString& text) { box->setCurrentIndex(box->findText(text)); };
        select(d.findChild<QComboBox*>("cb_Device"), "Korvan Network Board");
        select(d.findChild<QComboBox*>("cb_Device_Sub_Type"), "Hikvision");
        d.findChild<QLineEdit*>("edt_URL")->setText("127.0.0.1");
        d.findChild<QSpinBox*>("se_Port")->setValue(port);
        d.findChild<QLineEdit*>("edt_Login")->setText("share");
        d.findChild<QLineEdit*>("edt_pass")->setText("secret");
        d.findChild<QLineEdit*>("edt_Caption")->setText("Office");
        QTest::mouseClick(d.findChild<QPushButton*>("btn1"), Qt::LeftButton);
    }, /*accept=*/false);
    tree.ClearSelection();
    QTest::mouseClick(form->camTreeView(), Qt::RightButton, {}, QPoint(80, form->camTreeView()->height() - 10));
    ASSERT_TRUE(clickItem(openMenu(), "Add device..."));
    ASSERT_TRUE(waitFor([&] { return tree.ServerList().size() == 2; }, 3000));
    auto* remote = dynamic_cast<TNetBoardClient*>(tree.ServerList()[1].get());
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(remote->SLabel(), "Office");
    EXPECT_TRUE(remote->CheckState());
    ASSERT_EQ(remote->CamList.size(), 2u);
    TNetBoardClientCam* cam = remote->cam(0);

    // Shown from the tree's menu: the picture arrives in the cell.
    tree.SelectCam(cam);
    tree.Draw();
    const int camRow = 2 + static_cast<int>(boards->CamList.size());   // A, its cameras, B, B's first camera
    rightClickRow(camRow);
    ASSERT_TRUE(clickItem(openMenu(), "Show"));
    ASSERT_TRUE(cam->Displayed);
    auto* cell = dynamic_cast<TOneScreen*>(cam->Screen.load());
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(waitFor([&] { return cam->Alive && !cam->HeaderCopy().empty(); }, 8000));

    // Recorded from the same menu; the file begins with the stream header.
    rightClickRow(camRow);
    ASSERT_TRUE(clickItem(openMenu(), "Start recording"));
    ASSERT_TRUE(cam->Rec);
    waitFor([] { return false; }, 1500);
    rightClickRow(camRow);
    ASSERT_TRUE(clickItem(openMenu(), "Stop recording"));
    EXPECT_FALSE(cam->Rec);
    bool found = false;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home))
        if (e.path().extension() == ".264" && e.path().string().find("127.0.0.1") != std::string::npos) found = true;
    EXPECT_TRUE(found);

    // The sub channel through the Stream submenu (A encodes one for channel 01).
    boards->mainCam(0)->SetSubChannel(true);
    tree.SelectCam(cam);
    tree.Draw();
    const int subRow = camRow + 1;   // A's sub-stream camera "01a" now precedes B
    rightClickRow(subRow);
    QMenu* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    QMenu* stream = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == "Stream") stream = a->menu();
    ASSERT_NE(stream, nullptr);
    for (QAction* a : stream->actions())
        if (a->text() == "Sub Channel") a->trigger();
    menu->close();
    EXPECT_EQ(cam->StreamType(), 1);
    ASSERT_TRUE(waitFor([&] { return cam->Alive && !cam->HeaderCopy().empty(); }, 8000));

    // The settings window's stream box takes the main stream back at once.
    int streamInWindow = -1;
    answerDialog("TFormSettings", [&](QDialog& d) {
        auto& w = static_cast<TFormSettings&>(d);
        w.tree()->setCurrentItem(w.tree()->itemOf(cam));
        auto* box = w.camFrame()->findChild<QComboBox*>("cbStreamType");
        if (!box || !box->isEnabled() || box->currentIndex() != 1) return;
        box->setCurrentIndex(0);
        streamInWindow = cam->StreamType();
    });
    QTest::mouseClick(form->ControlButtons[4], Qt::LeftButton);
    EXPECT_EQ(streamInWindow, 0);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

} // namespace
} // namespace k3

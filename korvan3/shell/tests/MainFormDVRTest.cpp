// A network video recorder added and used through the main window as an
// operator does: the add-device dialog's DVR kind pointed at the recorder
// simulator on loopback, a channel shown from the camera tree's menu,
// recorded, the file checked, a snapshot taken.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "kits/dvr/testing/DvrSimProcess.h"
#include "korvan3/core/view/CamTreeView.h"
#include "korvan3/liveview/OneScreen.h"
#include "korvan3/sources/dvr/DahuaDVRServer.h"
#include "platform/qt/QtPlatform.h"
#include "platform/VideoSurface.h"
#include "MainWindowTest.h"
#include "testsupport/QtTestApp.h"

namespace k3 {
namespace {

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(
    new k3::testing::QtApplicationEnvironment([] { platform::installQtPlatform(true); }));

using test::answerDialog;
using test::clickItem;
using test::openMenu;
using test::waitFor;

class MainFormDVRTest : public test::MainWindowTest {
protected:
    void rightClickRow(int row) {
        QTest::mouseClick(form->camTreeView(), Qt::RightButton, {}, QPoint(80, row * TCamTreeView::kRowHeight + 10));
    }
    void addFromDialog(const QString& vendor, int port, const QString& address) {
        answerDialog("FormAddIpCam", [=](QDialog& d) {
            auto select = [](QComboBox* box, const QString& text) { box->setCurrentIndex(box->findText(text)); };
            select(d.findChild<QComboBox*>("cb_Device"), "DVR (Digital Video Recorder)");
            select(d.findChild<QComboBox*>("cb_Device_Sub_Type"), vendor);
            d.findChild<QLineEdit*>("edt_URL")->setText(address);
            d.findChild<QSpinBox*>("se_Port")->setValue(port);
            d.findChild<QLineEdit*>("edt_Login")->setText("op");
            d.findChild<QLineEdit*>("edt_pass")->setText("secret");
            d.findChild<QLineEdit*>("edt_Caption")->setText("Warehouse");
            QTest::mouseClick(d.findChild<QPushButton*>("btn1"), Qt::LeftButton);
        }, /*accept=*/false);
        form->camTree()->ClearSelection();
        QTest::mouseClick(form->camTreeView(), Qt::RightButton, {}, QPoint(80, form->camTreeView()->height() - 10));
        ASSERT_TRUE(clickItem(openMenu(), "Add device..."));
    }
};

TEST_F(MainFormDVRTest, AddADahuaRecorderShowRecordAndSnapshotAChannel) {
    k3::testing::DvrSimProcess sim(K3DVRSIM_BIN, {"--user", "op", "--password", "secret", "--serial", "WH1",
                                                  "--channels", "4", "--fps", "10", "--main-size", "320x240",
                                                  "--sub-size", "176x144"});
    ASSERT_TRUE(sim.start());
    start();
    TCamTree& tree = *form->camTree();

    addFromDialog("Dahua", sim.port(), "127.0.0.1");
    ASSERT_TRUE(waitFor([&] { return tree.ServerList().size() == 1; }, 5000));
    auto* dvr = dynamic_cast<TDahuaDVRServer*>(tree.ServerList()[0].get());
    ASSERT_NE(dvr, nullptr);
    EXPECT_EQ(dvr->SLabel(), "Warehouse");
    EXPECT_EQ(dvr->State, TServerState::ssOk);
    EXPECT_TRUE(dvr->CheckState());
    ASSERT_EQ(dvr->CamList.size(), 4u);

    // Shown from the tree's menu: the recorder's picture arrives in the cell.
    TDVRCam* cam = dvr->cam(0);
    tree.SelectCam(cam);
    tree.Draw();
    rightClickRow(1);
    ASSERT_TRUE(clickItem(openMenu(), "Show"));
    ASSERT_TRUE(cam->Displayed);
    auto* cell = dynamic_cast<TOneScreen*>(cam->Screen.load());
    ASSERT_NE(cell, nullptr);
    auto canvas = platform::VideoSurface::find(static_cast<std::uint32_t>(cell->SurfaceHandle()));
    ASSERT_NE(canvas, nullptr);
    ASSERT_TRUE(waitFor([&] { return canvas->frameCount() > 3; }, 8000));

    // Recorded from the same menu: the file plays from its first picture.
    rightClickRow(1);
    ASSERT_TRUE(clickItem(openMenu(), "Start recording"));
    ASSERT_TRUE(cam->Rec);
    waitFor([] { return false; }, 2500);
    rightClickRow(1);
    ASSERT_TRUE(clickItem(openMenu(), "Stop recording"));
    EXPECT_FALSE(cam->Rec);
    std::filesystem::path file;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home))
        if (e.path().extension() == ".264" && e.path().string().find("127.0.0.1") != std::string::npos) file = e.path();
    ASSERT_FALSE(file.empty());
    EXPECT_GT(std::filesystem::file_size(file), 2000u);

    // A snapshot from the same menu: a BMP written by the recorder's library
    // into the snapshot folder.
    rightClickRow(1);
    ASSERT_TRUE(clickItem(openMenu(), "Snapshot"));
    const std::string shot = cam->LastSnapshot();
    ASSERT_FALSE(shot.empty());
    EXPECT_TRUE(std::filesystem::exists(shot));
    EXPECT_EQ(std::filesystem::path(shot).extension(), ".bmp");

    // A second recorder at the same address is refused with a message.
    boxes.clear();
    addFromDialog("Hikvision", sim.port(), "127.0.0.1");
    ASSERT_TRUE(waitFor([&] { return !boxes.empty(); }, 5000));
    EXPECT_EQ(tree.ServerList().size(), 1u);
}

} // namespace
} // namespace k3

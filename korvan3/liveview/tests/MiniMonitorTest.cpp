// The mini monitor: which cameras move into it and back, the four-cell /
// one-cell button, the camera-tree tool window near the right edge, its place
// above the work area's bottom, hiding with and without a notification area,
// moving by the title strip, events 7 and 8, and its window title.
#include "korvan3/liveview/MiniMonitor.h"

#include "korvan3/controls/GraphicButton.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/core/testing/TestCamServer.h"
#include "korvan3/liveview/K3MultiScreen.h"
#include "platform/LocalWindows.h"

#include "FixedScreens.h"
#include "LiveViewTestEnvironment.h"

#include <QSystemTrayIcon>
#include <QTest>

namespace k3 {
namespace {

using testing::TTestCam;
using testing::TTestCamServer;
using test::processUntil;

// A camera that counts the ends of window moves it is told about.
class MovingCam : public TTestCam {
public:
    using TTestCam::TTestCam;
    void StopMove() override { ++stopMoves; }
    int stopMoves = 0;
};

class MiniMonitorTest : public test::StationTest {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        mainWindow = std::make_unique<QWidget>();
        mainWindow->resize(900, 700);
        main = new TK3MultiScreen(mainWindow.get());
        main->resize(800, 600);
        camTree = std::make_unique<TCamTree>();
        auto server = std::make_unique<TTestCamServer>("Gate", 0);
        for (int i = 0; i < 6; ++i) {
            auto cam = std::make_unique<MovingCam>("Cam" + std::to_string(i + 1), "");
            cams.push_back(cam.get());
            server->AddCam(std::move(cam));
        }
        camTree->AppendServer(std::move(server));
        mainWindow->show();
    }
    void TearDown() override
    {
        camTree.reset();
        mini.reset();
        mainWindow.reset();
    }
    TForm3& makeMini(bool tray = false)
    {
        // One window holds the title at a time.
        mini.reset();
        // A 40-pixel taskbar at the bottom of the primary screen.
        screens = std::make_unique<test::FixedScreens>(
            std::vector<TMonitorInfo>{{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040), {}, nullptr}}, tray);
        mini = std::make_unique<TForm3>(mainWindow.get(), *screens);
        mini->liveScreens = [this] { return std::vector<TK3MultiScreen*>{main}; };
        mini->reportEvent = [this](int type) { events.push_back(type); };
        return *mini;
    }
    // What the main window does on its mini-monitor button.
    void switchToMini()
    {
        mainWindow->hide();
        mini->ShowFrom(*main);
    }

    std::unique_ptr<QWidget> mainWindow;
    TK3MultiScreen* main = nullptr;
    std::unique_ptr<TCamTree> camTree;
    std::vector<MovingCam*> cams;
    std::unique_ptr<test::FixedScreens> screens;
    std::unique_ptr<TForm3> mini;
    std::vector<int> events;
};

TEST_F(MiniMonitorTest, CamerasFromTheSelectedCellOnMoveInAndBack)
{
    TForm3& m = makeMini();
    EXPECT_EQ(m.windowTitle(), "Korvan3_MiniF");
    EXPECT_EQ(m.MiniMS->Count(), 4);
    main->SetCount(9);
    cams[0]->Play(main->screen(2));
    cams[1]->Play(main->screen(5));
    cams[2]->Play(main->screen(7));
    cams[3]->Play(main->screen(8));
    main->SetSelectedScreen(5);

    switchToMini();
    EXPECT_TRUE(m.isVisible());
    EXPECT_TRUE(m.inUse());
    // 0.3 of the screen's width, at the bottom right of the work area.
    EXPECT_EQ(m.geometry(), QRect(1920 - 576, 1080 - 576, 576, 1040 - (1080 - 576)));
    EXPECT_EQ(m.MiniMS->screen(0)->PlayedCam(), cams[1]);   // from cell 5
    EXPECT_EQ(m.MiniMS->screen(1)->PlayedCam(), cams[2]);   // from cell 7
    EXPECT_EQ(m.MiniMS->screen(2)->PlayedCam(), cams[3]);   // from cell 8
    EXPECT_FALSE(m.MiniMS->screen(3)->Used());
    EXPECT_EQ(main->screen(2)->PlayedCam(), cams[0]);       // before the selected cell: stays
    EXPECT_FALSE(main->screen(5)->Used());
    EXPECT_EQ(events, std::vector<int>{7});

    // The close button: the main window again, each camera in its old cell.
    QTest::mouseClick(m.ControlButtons[4], Qt::LeftButton);
    EXPECT_FALSE(m.isVisible());
    EXPECT_FALSE(m.inUse());
    EXPECT_TRUE(mainWindow->isVisible());
    EXPECT_EQ(main->screen(5)->PlayedCam(), cams[1]);
    EXPECT_EQ(main->screen(7)->PlayedCam(), cams[2]);
    EXPECT_EQ(main->screen(8)->PlayedCam(), cams[3]);
    for (TOneScreen* cell : m.MiniMS->screens()) EXPECT_FALSE(cell->Used());
    EXPECT_EQ(events, (std::vector<int>{7, 8}));
}

TEST_F(MiniMonitorTest, CamerasWithoutALiveOldCellStopOrTakeAFreeOne)
{
    TForm3& m = makeMini();
    main->SetCount(9);
    cams[0]->Play(main->screen(3));
    cams[1]->Play(main->screen(5));
    main->SetSelectedScreen(0);
    switchToMini();
    ASSERT_EQ(m.MiniMS->screen(1)->PlayedCam(), cams[1]);
    cams[2]->Play(main->screen(3));   // the old cell of Cam1 is taken
    main->SetCount(4);                // the old cell of Cam2 is gone
    cams[3]->Play(m.MiniMS->screen(2));   // straight into the mini monitor: no old cell

    m.close();
    EXPECT_EQ(main->screen(0)->PlayedCam(), cams[0]);   // the first free cell
    EXPECT_EQ(main->screen(3)->PlayedCam(), cams[2]);
    EXPECT_FALSE(cams[1]->Displayed);
    EXPECT_FALSE(cams[3]->Displayed);
}

TEST_F(MiniMonitorTest, TheCellButtonSwitchesBetweenFourCellsAndOne)
{
    TForm3& m = makeMini();
    main->SetCount(4);
    for (int i = 0; i < 4; ++i) cams[static_cast<std::size_t>(i)]->Play(main->screen(i));
    switchToMini();
    QTest::mouseClick(m.ControlButtons[3], Qt::LeftButton);
    EXPECT_EQ(m.Count(), 1);
    EXPECT_EQ(m.MiniMS->Count(), 1);
    EXPECT_EQ(m.MiniMS->screen(0)->PlayedCam(), cams[0]);
    for (int i = 1; i < 4; ++i) EXPECT_FALSE(cams[static_cast<std::size_t>(i)]->Displayed) << i;
    QTest::mouseClick(m.ControlButtons[3], Qt::LeftButton);
    EXPECT_EQ(m.Count(), 4);
    EXPECT_EQ(m.MiniMS->Count(), 4);
    // The stay-on-top button.
    QTest::mouseClick(m.ControlButtons[1], Qt::LeftButton);
    EXPECT_TRUE(m.TopMost());
    EXPECT_TRUE(m.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(m.isVisible());
    QTest::mouseClick(m.ControlButtons[1], Qt::LeftButton);
    EXPECT_FALSE(m.windowFlags() & Qt::WindowStaysOnTopHint);
    // Buttons sit right to left from the right edge, 25 x 25.
    EXPECT_EQ(m.ControlButtons[0]->geometry(), QRect(m.width() - 25, 0, 25, 25));
    EXPECT_EQ(m.ControlButtons[4]->geometry(), QRect(m.width() - 125, 0, 25, 25));
    EXPECT_EQ(m.MiniMS->geometry(), QRect(0, 25, m.width(), m.height() - 25));
}

TEST_F(MiniMonitorTest, TheToolWindowBorrowsTheCameraTreeNearTheRightEdge)
{
    QWidget panel(mainWindow.get());
    QWidget* treeWidget = new QWidget(&panel);
    treeWidget->setGeometry(3, 4, 150, 200);
    TForm3& m = makeMini();
    m.cameraTree = [treeWidget] { return treeWidget; };
    switchToMini();
    m.OpenTreeWindow(QPoint(1920 - 50, 100));
    ASSERT_TRUE(m.treeInfo.Visiable);
    QWidget* tool = m.treeInfo.TreeForm;
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->geometry(), QRect(1920 - 200, 0, 200, 300));
    EXPECT_EQ(treeWidget->parentWidget(), tool);
    EXPECT_EQ(treeWidget->geometry(), QRect(0, 0, 200, 300));
    // Away from the edge: at the mouse, 300 pixels above it.
    m.CloseTreeWindow();
    EXPECT_FALSE(m.treeInfo.Visiable);
    EXPECT_EQ(treeWidget->parentWidget(), &panel);
    EXPECT_EQ(treeWidget->geometry(), QRect(3, 4, 150, 200));
    m.OpenTreeWindow(QPoint(500, 700));
    ASSERT_NE(m.treeInfo.TreeForm, nullptr);
    EXPECT_EQ(m.treeInfo.TreeForm->geometry(), QRect(500, 400, 200, 300));
    // Closing the mini monitor gives the tree back too.
    m.close();
    EXPECT_EQ(treeWidget->parentWidget(), &panel);
    EXPECT_TRUE(processUntil([&] { return m.treeInfo.TreeForm.isNull(); }));
}

TEST_F(MiniMonitorTest, HidingUsesTheNotificationAreaOrMinimises)
{
    {
        TForm3& m = makeMini(/*tray=*/false);
        EXPECT_EQ(m.trayIcon(), nullptr);
        switchToMini();
        QTest::mouseClick(m.ControlButtons[0], Qt::LeftButton);
        EXPECT_TRUE(processUntil([&] { return m.isMinimized(); }));
        m.close();
    }
    TForm3& m = makeMini(/*tray=*/true);
    ASSERT_NE(m.trayIcon(), nullptr);
    switchToMini();
    QTest::mouseClick(m.ControlButtons[0], Qt::LeftButton);
    EXPECT_FALSE(m.isVisible());
    EXPECT_TRUE(m.inUse());
    // A second start of the program brings it forward.
    EXPECT_TRUE(platform::FindWindow("Korvan3_MiniF"));
    EXPECT_TRUE(platform::BringWindowToFront("Korvan3_MiniF"));
    EXPECT_TRUE(processUntil([&] { return m.isVisible(); }));
    m.TrayDoubleClick();
    EXPECT_FALSE(m.inUse());
    EXPECT_TRUE(mainWindow->isVisible());
}

TEST_F(MiniMonitorTest, MovingByTheTitleStripTellsThePlayers)
{
    TForm3& m = makeMini();
    main->SetCount(4);
    cams[0]->Play(main->screen(0));
    cams[1]->Play(main->screen(1));
    switchToMini();
    const QRect strip = m.titleStrip();
    EXPECT_EQ(strip, QRect(0, 0, m.ControlButtons[4]->x(), 25));
    const QPoint start = m.pos();
    QTest::mousePress(&m, Qt::LeftButton, {}, QPoint(10, 10));
    QMouseEvent move(QEvent::MouseMove, QPointF(30, 20), m.mapToGlobal(QPointF(30, 20)), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(&m, &move);
    QTest::mouseRelease(&m, Qt::LeftButton, {}, QPoint(30, 20));
    EXPECT_EQ(m.pos(), start + QPoint(20, 10));
    EXPECT_EQ(cams[0]->stopMoves, 1);
    EXPECT_EQ(cams[1]->stopMoves, 1);
    // A press below the strip moves nothing.
    QTest::mouseClick(&m, Qt::LeftButton, {}, QPoint(10, 40));
    EXPECT_EQ(cams[0]->stopMoves, 1);
}

} // namespace
} // namespace k3

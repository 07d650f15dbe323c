// The layout preview, the check tree and the new-layout dialog: the preview's
// geometry against the rules of its arrangements, swapping cells, dropping
// and ticking cameras, the layout data the dialog builds (byte for byte), "as
// main multi screen", the placement of the controls and the OK rules.
#include "korvan3/liveview/AddScreenForm.h"

#include "korvan3/core/CamTree.h"
#include "korvan3/core/testing/TestCamServer.h"
#include "korvan3/liveview/K3MultiScreen.h"
#include "korvan3/liveview/K3Tree.h"
#include "korvan3/liveview/Layout.h"
#include "korvan3/liveview/LayoutData.h"
#include "korvan3/liveview/MonitorTree.h"
#include "korvan3/liveview/MultiScreenPreview.h"
#include "korvan3/liveview/ScreenTypeMenu.h"

#include "FixedScreens.h"
#include "LiveViewTestEnvironment.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

namespace k3 {
namespace {

using testing::TTestCamServer;

TMonitorInfo monitor(int x, int w, int h) { return {QRect(x, 0, w, h), QRect(x, 0, w, h), {}, nullptr}; }

QRect rect(const TPreScreen* c) { return c ? c->Bounds : QRect(); }

// --- the preview alone ---

TEST(LayoutPreview, CellsFollowTheArrangementsWithOnePixelGaps)
{
    struct Case {
        int value, width, height;
        std::vector<QRect> cells;
    };
    const Case cases[] = {
        // 2 x 2: w = (201 - 3) div 2, h = (101 - 3) div 2.
        {4, 201, 101, {{1, 1, 99, 49}, {101, 1, 99, 49}, {1, 51, 99, 49}, {101, 51, 99, 49}}},
        // "1+5": three divisions of 99; the big cell spans 2 x 2 = 199.
        {65, 301, 301, {{1, 1, 199, 199}, {201, 1, 99, 99}, {201, 101, 99, 99}, {1, 201, 99, 99}, {101, 201, 99, 99},
                        {201, 201, 99, 99}}},
        // "4+4": five columns of (406 - 6) div 5, four rows of (205 - 5) div 4.
        {73, 406, 205, {{1, 1, 161, 101}, {163, 1, 161, 101}, {1, 103, 161, 101}, {163, 103, 161, 101},
                        {325, 1, 80, 50}, {325, 52, 80, 50}, {325, 103, 80, 50}, {325, 154, 80, 50}}},
        // "2+12".
        {74, 406, 205, {{1, 1, 161, 101}, {163, 1, 161, 101}, {325, 1, 80, 50}, {325, 52, 80, 50},
                        {1, 103, 80, 50}, {82, 103, 80, 50}, {163, 103, 80, 50}, {244, 103, 80, 50},
                        {325, 103, 80, 50}, {1, 154, 80, 50}, {82, 154, 80, 50}, {163, 154, 80, 50},
                        {244, 154, 80, 50}, {325, 154, 80, 50}}},
    };
    for (const Case& c : cases) {
        TMultiScreenPreview preview;
        preview.resize(c.width, c.height);
        preview.SetCount(c.value);
        ASSERT_EQ(preview.Count(), static_cast<int>(c.cells.size())) << c.value;
        for (std::size_t i = 0; i < c.cells.size(); ++i) {
            EXPECT_EQ(rect(preview.cell(static_cast<int>(i))), c.cells[i]) << c.value << " cell " << i;
            EXPECT_EQ(preview.cell(static_cast<int>(i))->index, static_cast<int>(i));
        }
        EXPECT_EQ(preview.ScreenType, c.value > 64 ? c.value - 64 : 0);
    }
    // The picture: red around, black empty cells.
    TMultiScreenPreview preview;
    preview.resize(201, 101);
    preview.SetCount(4);
    EXPECT_EQ(preview.Buffer.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(preview.Buffer.pixelColor(100, 20), QColor(Qt::red));
    EXPECT_EQ(preview.Buffer.pixelColor(50, 20), QColor(Qt::black));
    // A resize arranges again.
    preview.show();
    preview.resize(403, 203);
    test::drainEvents();
    EXPECT_EQ(rect(preview.cell(3)), QRect(202, 102, 200, 100));
}

// --- the dialog with a station ---

class LayoutDialogTest : public test::StationTest {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        mainWindow = std::make_unique<QWidget>();
        mainWindow->resize(800, 600);
        camTree = std::make_unique<TCamTree>();
        gate = add("Gate", 3, TBoardType::btZPLAY);
        yard = add("Yard", 5, TBoardType::btDS40xx);
        tree = std::make_unique<TMonitorTree>(mainWindow.get(), screens);
        tree->camTree = camTree.get();
        layoutMenu = makeScreenTypeMenu(mainWindow.get(), [this](int v) {
            if (dialog) dialog->preview()->SetCount(v);
        });
        dialog = std::make_unique<TAddScreenForm>(mainWindow.get(), *tree, *camTree, *tree->Monitor[0]->ms, layoutMenu);
        dialog->resize(800, 500);
        dialog->show();
        test::drainEvents();
    }
    void TearDown() override
    {
        dialog.reset();
        camTree.reset();
        tree.reset();
        mainWindow.reset();
    }
    TTestCamServer* add(const std::string& name, int cams, TBoardType kind)
    {
        auto s = std::make_unique<TTestCamServer>(name, cams);
        s->BoardType = kind;
        auto* raw = s.get();
        camTree->AppendServer(std::move(s));
        return raw;
    }
    TNode* source(int i) { return dialog->tree()->Node.at(static_cast<std::size_t>(i)).get(); }
    TNode* camera(int s, int c) { return source(s)->SubNode.at(static_cast<std::size_t>(c)).get(); }
    TMultiScreenPreview& preview() { return *dialog->preview(); }
    QString caption(int cell) { return preview().cell(cell)->caption; }
    bool used(int cell) { return preview().cell(cell)->used; }
    // Clicks an item's check box as the operator does.
    void tick(TNode* node)
    {
        const QRect row = dialog->tree()->rowRect(node);
        ASSERT_FALSE(row.isEmpty());
        const int x = node->NodeType == TNodeType::ntServer ? TK3Tree::kServerCheckX : TK3Tree::kCamCheckX;
        QTest::mouseClick(dialog->tree(), Qt::LeftButton, {}, QPoint(x + 8, row.center().y()));
    }
    // A drag entering the preview at a point and dropped there; false when
    // the preview refuses it.
    bool drop(const char* format, const void* origin, QPoint at)
    {
        QMimeData mime;
        mime.setData(format, dragOriginData(origin));
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(&preview(), &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(&preview(), &dropped);
        return true;
    }
    // The tree's current item dropped onto a cell, as the drag ends.
    void dropFromTree(TNode* node, int cell)
    {
        dialog->tree()->select(node);
        EXPECT_TRUE(drop(kK3TreeMimeType, dialog->tree(), preview().cell(cell)->Bounds.center()));
    }

    test::FixedScreens screens{{monitor(0, 1920, 1080), monitor(1920, 1280, 1024)}};
    std::unique_ptr<QWidget> mainWindow;
    std::unique_ptr<TMonitorTree> tree;
    std::unique_ptr<TCamTree> camTree;
    QMenu* layoutMenu = nullptr;
    std::unique_ptr<TAddScreenForm> dialog;
    TTestCamServer* gate = nullptr;
    TTestCamServer* yard = nullptr;
};

TEST_F(LayoutDialogTest, StartsWithATwoByTwoPreviewAndTheStationsCameras)
{
    EXPECT_EQ(preview().Count(), 4);
    EXPECT_EQ(preview().ScreenType, 0);
    ASSERT_EQ(dialog->tree()->Node.size(), 2u);
    EXPECT_EQ(source(1)->SubNode.size(), 5u);
    EXPECT_EQ(camera(0, 1)->rowText(), "Cam2");
    EXPECT_EQ(dialog->MonitorIndex, 0);
    EXPECT_EQ(dialog->btn1->text(), "Monitor 1");
    EXPECT_EQ(dialog->edt1->text(), "MS_1");
    EXPECT_EQ(dialog->windowTitle(), "Screen layout");
    EXPECT_EQ(dialog->chk1->text(), "as main multi screen");
    // One monitor item per screen; choosing one names it.
    ASSERT_EQ(dialog->monitorMenu()->actions().size(), 2);
    EXPECT_EQ(dialog->monitorMenu()->actions()[1]->text(), "Monitor 2");
    dialog->monitorMenu()->actions()[1]->trigger();
    EXPECT_EQ(dialog->MonitorIndex, 1);
    EXPECT_EQ(dialog->btn1->text(), "Monitor 2");
    // The layout menu reaches the preview.
    for (QAction* a : layoutMenu->actions())
        if (a->text() == "1+5") a->trigger();
    EXPECT_EQ(preview().Count(), 6);
    EXPECT_EQ(preview().ScreenType, 1);
}

TEST_F(LayoutDialogTest, TickingAndDroppingPlaceCamerasWithTheirCaptions)
{
    tick(camera(0, 1));   // Gate's Cam2: first free cell, source name first
    EXPECT_TRUE(camera(0, 1)->Checked);
    EXPECT_TRUE(source(0)->Checked);
    EXPECT_EQ(caption(0), "Gate(Cam2)");
    dropFromTree(camera(0, 0), 3);   // dragged: camera name first
    EXPECT_EQ(caption(3), "Cam1(Gate)");
    EXPECT_EQ(camera(0, 0)->screenPreview, preview().cell(3));

    // Dragging the camera of cell 3 onto cell 0 empties 3 and unchecks Cam2.
    dropFromTree(camera(0, 0), 0);
    EXPECT_FALSE(used(3));
    EXPECT_EQ(caption(0), "Cam1(Gate)");
    EXPECT_FALSE(camera(0, 1)->Checked);
    EXPECT_EQ(camera(0, 1)->screenPreview, nullptr);

    // A source with five cameras dropped on cell 2: cells 2 and 3, the rest unchecked.
    dropFromTree(source(1), 2);
    EXPECT_TRUE(source(1)->Checked);
    EXPECT_EQ(caption(2), "Yard(Cam1)");
    EXPECT_EQ(caption(3), "Yard(Cam2)");
    for (int c = 2; c < 5; ++c) EXPECT_FALSE(camera(1, c)->Checked) << c;

    // No free cell: ticking a camera changes nothing.
    tick(camera(0, 1));
    EXPECT_TRUE(camera(0, 1)->Checked);   // cell 1 was still free
    tick(camera(0, 2));
    EXPECT_FALSE(camera(0, 2)->Checked);

    // Unticking a camera frees its cell (the caption stays); unticking a
    // source frees all its cameras' cells.
    tick(camera(0, 1));
    EXPECT_FALSE(used(1));
    EXPECT_EQ(caption(1), "Gate(Cam2)");
    tick(source(1));
    EXPECT_FALSE(source(1)->Checked);
    EXPECT_FALSE(used(2));
    EXPECT_FALSE(used(3));
    // Ticking a source places as many of its cameras as there are free cells.
    tick(source(1));
    EXPECT_TRUE(camera(1, 0)->Checked);
    EXPECT_TRUE(camera(1, 1)->Checked);
    EXPECT_TRUE(camera(1, 2)->Checked);
    EXPECT_FALSE(camera(1, 3)->Checked);
    EXPECT_EQ(caption(1), "Yard(Cam1)");
}

TEST_F(LayoutDialogTest, SwappingCellsKeepsThePositionsAndMovesTheContents)
{
    tick(camera(0, 0));   // cell 0
    tick(camera(0, 1));   // cell 1
    const QRect first = rect(preview().cell(0)), second = rect(preview().cell(1));
    preview().dragIndex = 0;
    ASSERT_TRUE(drop(kPreviewCellMimeType, &preview(), second.center()));
    EXPECT_EQ(caption(0), "Gate(Cam2)");
    EXPECT_EQ(caption(1), "Gate(Cam1)");
    EXPECT_EQ(rect(preview().cell(0)), first);
    EXPECT_EQ(rect(preview().cell(1)), second);
    EXPECT_EQ(preview().cell(1)->index, 1);
    // The layout data gives the first camera cell 1.
    const auto d = decodeLayoutData(dialog->LayoutData());
    ASSERT_TRUE(d);
    EXPECT_EQ(d->record.sources.at(0).cameras.at(0).Name, "Cam1");
    EXPECT_EQ(d->record.sources.at(0).cameras.at(0).cell, 1);
    // A drag from another widget is refused.
    EXPECT_FALSE(drop(kPreviewCellMimeType, mainWindow.get(), first.center()));
    EXPECT_FALSE(drop(kK3TreeMimeType, &preview(), first.center()));
    EXPECT_EQ(caption(0), "Gate(Cam2)");
}

TEST_F(LayoutDialogTest, AFewerCellsArrangementUnchecksTheCamerasOfTheCellsThatGo)
{
    preview().SetCount(9);
    tick(source(1));   // Yard's five cameras: cells 0-4
    tick(camera(0, 0));   // cell 5
    preview().SetCount(4);
    for (int c = 0; c < 4; ++c) EXPECT_TRUE(camera(1, c)->Checked) << c;
    EXPECT_FALSE(camera(1, 4)->Checked);
    EXPECT_FALSE(camera(0, 0)->Checked);
    EXPECT_EQ(camera(0, 0)->screenPreview, nullptr);
    EXPECT_TRUE(source(0)->Checked);   // a source stays checked, with no cameras
    const auto d = decodeLayoutData(dialog->LayoutData());
    ASSERT_TRUE(d);
    ASSERT_EQ(d->record.sources.size(), 2u);
    EXPECT_TRUE(d->record.sources[0].cameras.empty());
}

TEST_F(LayoutDialogTest, OkAppendsTheLayoutWithItsDataByteForByte)
{
    tick(camera(0, 1));        // Gate Cam2 -> cell 0
    dropFromTree(source(1), 2);   // Yard Cam1, Cam2 -> cells 2, 3
    dialog->ChooseMonitor(1);
    dialog->edt1->setText("Lobby");
    QTest::mouseClick(dialog->btn3, Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    ASSERT_EQ(tree->Monitor[1]->Screen.size(), 1u);
    const TLayout& layout = *tree->Monitor[1]->Screen[0];
    EXPECT_EQ(layout.Name, "Lobby");
    EXPECT_EQ(layout.SLabel, "2x2");

    std::vector<std::uint8_t> expected;
    auto text = [&](const std::string& s) {
        expected.push_back(static_cast<std::uint8_t>(s.size()));
        expected.insert(expected.end(), s.begin(), s.end());
        expected.insert(expected.end(), 20 - s.size(), 0);
    };
    auto bytes = [&](std::initializer_list<int> b) {
        for (int x : b) expected.push_back(static_cast<std::uint8_t>(x));
    };
    text("Lobby"), bytes({1, 4, 0, 2, 0});
    text("Gate"), bytes({0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0});
    text("Cam2"), text("Gate"), bytes({3, 0, 0, 0, 0, 0});
    text("Yard"), bytes({0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0});
    text("Cam1"), text("Yard"), bytes({3, 0, 2, 0, 0, 0});
    text("Cam2"), text("Yard"), bytes({3, 0, 3, 0, 0, 0});
    ASSERT_NE(layout.Data, nullptr);
    EXPECT_EQ(*layout.Data, expected);
}

TEST_F(LayoutDialogTest, AsMainMultiScreenTakesTheLiveViewWhateverThePreviewShows)
{
    TK3MultiScreen& main = *tree->Monitor[0]->ms;
    main.SetCount(67);
    yard->cam(4).Play(main.screen(6));
    tick(camera(0, 0));
    QTest::mouseClick(dialog->chk1, Qt::LeftButton);
    EXPECT_FALSE(dialog->btn2->isEnabled());
    EXPECT_FALSE(dialog->pnl1->isEnabled());
    dialog->edt1->setText("Live");
    QTest::mouseClick(dialog->btn3, Qt::LeftButton);
    ASSERT_EQ(tree->Monitor[0]->Screen.size(), 1u);
    const auto d = decodeLayoutData(*tree->Monitor[0]->Screen[0]->Data);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->record, (TLayoutDataRecord{"Live", 0, 67, {{"Yard", 0, {{"Cam5", "Yard", 3, 6}}}}}));
    EXPECT_EQ(tree->Monitor[0]->Screen[0]->SLabel, "1+7");
    // Unticking enables the tree and the type button again.
    QTest::mouseClick(dialog->chk1, Qt::LeftButton);
    EXPECT_TRUE(dialog->btn2->isEnabled());
    EXPECT_TRUE(dialog->pnl1->isEnabled());
}

TEST_F(LayoutDialogTest, OkForAMonitorTheDesktopLacksKeepsTheDialogOpen)
{
    dialog->ChooseMonitor(2);
    QTest::mouseClick(dialog->btn3, Qt::LeftButton);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(tree->Monitor.size(), 2u);
    // A monitor attached since the tree was built: nodes up to it.
    screens.list_.push_back(monitor(3200, 800, 600));
    screens.list_.push_back(monitor(4000, 800, 600));
    dialog->ChooseMonitor(3);
    QTest::mouseClick(dialog->btn3, Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_EQ(tree->Monitor.size(), 4u);
    EXPECT_EQ(tree->Monitor[3]->Name, "Monitor 3");
    EXPECT_EQ(tree->Monitor[3]->SLabel, "800x600");
    EXPECT_TRUE(tree->Monitor[3]->Avaliable);
    EXPECT_EQ(tree->Monitor[3]->Screen.size(), 1u);
    EXPECT_TRUE(tree->Monitor[2]->Screen.empty());
}

TEST_F(LayoutDialogTest, ControlsArePlacedByTheClientSize)
{
    dialog->resize(801, 501);
    QApplication::processEvents();
    const int treeW = 200;                       // 801 / 4 rounded
    const int pw = 801 - treeW - 10, ph = 351;   // 70 % of 501 rounded
    const int cw = (pw - 10) / 3, y = ph + 5;
    EXPECT_EQ(dialog->pnl1->geometry(), QRect(0, 0, treeW, 501));
    EXPECT_EQ(dialog->pnl2->geometry(), QRect(treeW + 5, 0, pw, ph));
    EXPECT_EQ(dialog->chk1->geometry(), QRect(treeW + 5, y, cw, 20));
    EXPECT_EQ(dialog->btn1->geometry(), QRect(treeW + 5, y + 20, cw, 25));
    EXPECT_EQ(dialog->edt1->geometry(), QRect(treeW + 5 + cw + 5, y + 20, cw, 25));
    EXPECT_EQ(dialog->btn2->geometry(), QRect(treeW + 5 + 2 * (cw + 5), y + 20, cw, 25));
    EXPECT_EQ(dialog->btn4->geometry(), QRect(801 - 80, 501 - 30, 75, 25));
    EXPECT_EQ(dialog->btn3->geometry(), QRect(801 - 160, 501 - 30, 75, 25));
    EXPECT_EQ(dialog->tree()->geometry(), QRect(0, 0, treeW, 501));
    EXPECT_EQ(dialog->preview()->size(), QSize(pw, ph));
}

} // namespace
} // namespace k3

// The drawn camera tree, offscreen: rows drawn with the skin's icons,
// selection by click, wheel and scroller, drag start.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>

#include "korvan3/controls/Skin.h"
#include "korvan3/core/Cam.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/core/tests/TreeTestEnv.h"
#include "korvan3/core/tests/TreeTestSource.h"
#include "korvan3/core/view/CamTreeView.h"
#include "testsupport/QtTestApp.h"

namespace k3 {
namespace {

using treetest::TTestTreeServer;

// The application ends with the test program's environment, before static
// destruction begins.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new k3::testing::QtApplicationEnvironment);

// The view is 220 by 126 pixels, so six 21-pixel rows fit. Tests that add more than six rows get
// the scroller.
class CamTreeViewTest : public treetest::TreeTestEnv {
protected:
    void SetUp() override {
        TreeTestEnv::SetUp();
        tree = std::make_unique<TCamTree>();
        view = std::make_unique<TCamTreeView>(*tree);
        view->resize(220, 21 * 6);
        view->setBackColor(QColor(60, 60, 60));
        view->LoadSkin();
    }
    // The view goes first because its destructor calls SetView on the tree it still refers to.
    void TearDown() override {
        view.reset();
        tree.reset();
        TreeTestEnv::TearDown();
    }
    // The tree takes ownership in AppendServer. The raw pointer stays valid for the test because
    // the tree keeps the source until TearDown. Cameras are named Cam1, Cam2 and so on with empty
    // captions.
    TTestTreeServer* addDevice(const std::string& name, const std::string& label, int cams) {
        auto s = std::make_unique<TTestTreeServer>(name, label, TBoardType::btZPLAY, TCamType::ctZPLAY);
        auto* raw = s.get();
        for (int i = 0; i < cams; ++i) s->AddTestCam("Cam" + std::to_string(i + 1), "");
        tree->AppendServer(std::move(s));
        return raw;
    }
    void press(QPoint pos, Qt::MouseButton button = Qt::LeftButton) {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(pos), QPointF(view->mapToGlobal(pos)), button, button,
                      Qt::NoModifier);
        QApplication::sendEvent(view.get(), &e);
    }
    // The event carries no button of its own, but the left button is reported as held, as in a
    // real drag.
    void move(QPoint pos) {
        QMouseEvent e(QEvent::MouseMove, QPointF(pos), QPointF(view->mapToGlobal(pos)), Qt::NoButton,
                      Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &e);
    }
    void release(QPoint pos) {
        QMouseEvent e(QEvent::MouseButtonRelease, QPointF(pos), QPointF(view->mapToGlobal(pos)), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &e);
    }
    // Only the vertical angle delta is set. A negative value scrolls down one row, and a positive
    // value scrolls up.
    void wheel(int delta) {
        QWheelEvent e(QPointF(20, 20), QPointF(view->mapToGlobal(QPoint(20, 20))), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.get(), &e);
    }
    // The point is 10 pixels into the row, well inside its 21-pixel height.
    static int rowY(int row) { return row * TCamTreeView::kRowHeight + 10; }

    std::unique_ptr<TCamTree> tree;
    std::unique_ptr<TCamTreeView> view;
};

// Both icons come from the same skin files the view loads. The source's icon lands at x 16,
// centred in row 0, and the camera's at x 40, centred in row 1, since a camera at depth 1 has no
// indent.
TEST_F(CamTreeViewTest, RowsShowTheStateIconsAtTheirPlaces) {
    TTestTreeServer* dev = addDevice("10.0.0.7", "Gate", 1);
    dev->State = TServerState::ssError;
    dev->CamList[0]->State = TCamState::csWrite;
    view->Draw();
    const QImage& buf = view->buffer();
    const QImage ss3 = loadKeyedBitmap(skinFolder() / "CamTreeIco" / "ss_3.bmp");
    const QImage cs2 = loadKeyedBitmap(skinFolder() / "CamTreeIco" / "cs_2.bmp");
    ASSERT_FALSE(ss3.isNull());
    ASSERT_FALSE(cs2.isNull());
    // An opaque pixel of each icon is found where the row puts it.
    auto opaquePixel = [](const QImage& img) {
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (qAlpha(img.pixel(x, y)) == 255) return QPoint(x, y);
        return QPoint(-1, -1);
    };
    const QPoint s = opaquePixel(ss3), c = opaquePixel(cs2);
    ASSERT_GE(s.x(), 0);
    ASSERT_GE(c.x(), 0);
    const int sTop = (21 - ss3.height()) / 2, cTop = 21 + (21 - cs2.height()) / 2;
    EXPECT_EQ(buf.pixel(16 + s.x(), sTop + s.y()), ss3.pixel(s));
    EXPECT_EQ(buf.pixel(40 + c.x(), cTop + c.y()), cs2.pixel(c));
    // Text pixels appear right of the icons, in the tree's text colour region.
    bool textDrawn = false;
    // Any pixel that differs from the background, right of the source text start at x 34 and
    // within row 0, counts as drawn text.
    for (int x = 34; x < 200 && !textDrawn; ++x)
        for (int y = 2; y < 19; ++y)
            if (buf.pixel(x, y) != QColor(60, 60, 60).rgb()) textDrawn = true;
    EXPECT_TRUE(textDrawn);
}

// The rows are A(0), A's Cam1(1), A's Cam2(2), B(3) and B's Cam1(4), so row 2 is A's second
// camera.
TEST_F(CamTreeViewTest, ClickSelectsAndDoubleClickFolds) {
    TTestTreeServer* a = addDevice("A", "", 2);
    addDevice("B", "", 1);
    press(QPoint(80, rowY(2)));
    release(QPoint(80, rowY(2)));
    EXPECT_EQ(tree->selectedCam(), a->CamList[1].get());
    // The selected row is filled with the selection colour under a gradient.
    const QColor top = view->buffer().pixelColor(150, 2 * 21);
    const QColor bottom = view->buffer().pixelColor(150, 2 * 21 + 20);
    EXPECT_NE(top, QColor(60, 60, 60));
    // The gradient lightens toward the bottom of the row, so its bottom edge is lighter than its
    // top.
    EXPECT_GT(bottom.lightness(), top.lightness());
    press(QPoint(80, rowY(3)));
    EXPECT_EQ(tree->selectedServer(), tree->ServerList()[1].get());

    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(80, rowY(0)), QPointF(80, rowY(0)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &dbl);
    // After A is folded, only A, B and B's camera remain.
    EXPECT_FALSE(a->Expanded);
    EXPECT_EQ(tree->VisibleRows().size(), 3u);
}

// The first press hits no row of the empty tree, yet the menu still opens with stNone. After A is
// added, rows 1 and 0 select A's camera and then A itself. The press on row 5 hits nothing and
// leaves A selected, giving four menus in all.
TEST_F(CamTreeViewTest, RightClickSelectsTheRowAndOpensTheMenuOfTheSelection) {
    std::vector<TSelectedItemType> menus;
    view->onPopup = [&](TSelectedItemType kind, QPoint) { menus.push_back(kind); };
    press(QPoint(80, rowY(0)), Qt::RightButton);   // an empty tree: nothing selected
    addDevice("A", "", 1);
    press(QPoint(80, rowY(1)), Qt::RightButton);
    EXPECT_EQ(tree->selectedType(), TSelectedItemType::stCam);
    press(QPoint(80, rowY(0)), Qt::RightButton);
    // Outside every row: the menu of what is selected.
    press(QPoint(80, rowY(5)), Qt::RightButton);
    EXPECT_EQ(tree->selectedType(), TSelectedItemType::stServer);
    EXPECT_EQ(menus, (std::vector<TSelectedItemType>{TSelectedItemType::stNone, TSelectedItemType::stCam,
                                                     TSelectedItemType::stServer, TSelectedItemType::stServer}));
}

// There are 12 rows and 6 fit, so the top row ranges from 0 to 6, and twenty wheel steps down stop
// at 6. The press at x 217 falls in the scroller column, which spans 210 to 219, and y 0 maps to
// top row 0.
TEST_F(CamTreeViewTest, WheelAndScrollerMoveTheTopRow) {
    addDevice("A", "", 5);
    addDevice("B", "", 5);   // 12 rows, 6 fit
    view->Draw();
    EXPECT_TRUE(view->ScrollerShown());
    wheel(-120);
    wheel(-120);
    EXPECT_EQ(view->TopScroll(), 2);
    wheel(120);
    EXPECT_EQ(view->TopScroll(), 1);
    for (int i = 0; i < 20; ++i) wheel(-120);
    EXPECT_EQ(view->TopScroll(), 6);
    // A press at the top of the scroller goes back to the first row.
    press(QPoint(view->width() - 3, 0));
    release(QPoint(view->width() - 3, 0));
    EXPECT_EQ(view->TopScroll(), 0);
    // Clicks below the top row hit the scrolled rows.
    wheel(-120);
    press(QPoint(80, rowY(0)));
    EXPECT_EQ(tree->selectedCam(), tree->ServerList()[0]->CamList[0].get());
}

// The first move is 4 + 4 = 8 pixels, short of 10. The second is 6 + 5 = 11 and starts the drag. A
// camera row passes its source and the camera, while a source row passes a null camera.
TEST_F(CamTreeViewTest, DragStartsAfterTenPixelsForCamerasAndSources) {
    TTestTreeServer* a = addDevice("A", "", 1);
    std::vector<std::pair<TCamServer*, TCam*>> dragged;
    view->onStartDrag = [&](TCamServer* server, TCam* cam) { dragged.emplace_back(server, cam); };
    press(QPoint(80, rowY(1)));
    move(QPoint(84, rowY(1) + 4));
    EXPECT_TRUE(dragged.empty());
    move(QPoint(86, rowY(1) + 5));
    ASSERT_EQ(dragged.size(), 1u);
    EXPECT_EQ(dragged[0], std::make_pair(static_cast<TCamServer*>(a), a->CamList[0].get()));
    release(QPoint(86, rowY(1) + 5));
    // A source row drags the whole source.
    press(QPoint(80, rowY(0)));
    move(QPoint(86, rowY(0) + 5));
    ASSERT_EQ(dragged.size(), 2u);
    EXPECT_EQ(dragged[1], std::make_pair(static_cast<TCamServer*>(a), static_cast<TCam*>(nullptr)));
    release(QPoint(86, rowY(0) + 5));
}

// The picture the lead looks at, written into the test's own home (never a
// shared folder that parallel runs would fight over), with what it must show.
TEST_F(CamTreeViewTest, Screenshot) {
    // The view is enlarged to a height of 210, so ten rows fit. The tree shows source A at row 0
    // with its cameras at rows 1 to 3, source B at row 4 with cameras at rows 5 and 6, and the
    // folded source C at row 7.
    view->resize(240, 21 * 10);
    TTestTreeServer* a = addDevice("192.168.1.20", "Entrance", 3);
    a->CamList[0]->State = TCamState::csPlay;
    a->CamList[1]->State = TCamState::csPlayWrite;
    a->CamList[2]->State = TCamState::csError;
    a->CamList[1]->Caption = "Hall";
    TTestTreeServer* b = addDevice("DS40xx", "Boards", 2);
    b->CamList[0]->State = TCamState::csWrite;
    TTestTreeServer* c = addDevice("10.0.0.9", "", 2);
    c->State = TServerState::ssError;
    c->Expanded = false;
    tree->SelectCam(a->CamList[1].get());
    view->Draw();
    // Three cameras under the first source, two under the second, none
    // under the folded third.
    EXPECT_EQ(tree->VisibleRows().size(), 1u + 3 + 1 + 2 + 1);
    // A's third camera, in the csError state, is row 3. The check passes only when every opaque
    // pixel of the icon appears at x 40, centred in that row.
    const QImage cs4 = loadKeyedBitmap(skinFolder() / "CamTreeIco" / "cs_4.bmp");   // csError
    ASSERT_FALSE(cs4.isNull());
    int opaque = 0, shown = 0;
    for (int y = 0; y < cs4.height(); ++y)
        for (int x = 0; x < cs4.width(); ++x)
            if (qAlpha(cs4.pixel(x, y)) == 255) {
                ++opaque;
                shown += view->buffer().pixel(40 + x, 3 * 21 + (21 - cs4.height()) / 2 + y) == cs4.pixel(x, y);
            }
    const bool iconShown = opaque > 0 && shown == opaque;
    EXPECT_TRUE(iconShown) << "the failed camera's row shows the error icon";
    // The image is saved inside the fixture's temporary home, which TearDown removes with
    // everything else.
    const auto file = home / "camtree.png";
    ASSERT_TRUE(view->buffer().save(QString::fromStdString(file.string())));
    EXPECT_EQ(QImage(QString::fromStdString(file.string())).size(), view->buffer().size());
}

} // namespace
} // namespace k3

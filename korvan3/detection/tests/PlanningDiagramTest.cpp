// The schedule grid: plan evaluation, the layer box, painting with the mouse
// (model and the offscreen Qt control), the whole-week button, and plan files.
#include <gtest/gtest.h>

#include <QApplication>

#include <memory>
#include <QComboBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>

#include "korvan3/detection/PlanningDiagram.h"
#include "korvan3/detection/PlanningDiagramView.h"
#include "testsupport/QtTestApp.h"

namespace k3 {
namespace {

QApplication& app() { return k3::testing::QtApplicationEnvironment::app(); }
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new k3::testing::QtApplicationEnvironment);

struct SlotCase {
    int y, mo, d, h, mi;
    int index;
};

TEST(PlanCheck, SlotOfAMoment) {
    const SlotCase cases[] = {
        {2026, 3, 2, 14, 30, 28},  {2026, 3, 2, 14, 31, 29},        {2026, 3, 8, 23, 59, 335},
        {2026, 3, 2, 0, 0, 0},     {2026, 3, 2, 0, 31, 1},          {2026, 3, 3, 8, 0, 48 + 16},
    };
    for (const auto& c : cases) {
        const TDateTime t = encodeDateTime({c.y, c.mo, c.d, c.h, c.mi, 0, 0});
        EXPECT_EQ(TWeekPlan::indexAt(t), c.index) << c.h << ":" << c.mi;
        TWeekPlan plan;
        plan.bytes[static_cast<std::size_t>(c.index)] = 0x0A;
        EXPECT_TRUE(TPlanningDiagram::Check(plan, 1 << 1, t));
        EXPECT_TRUE(TPlanningDiagram::Check(plan, 1 << 3, t));
        EXPECT_FALSE(TPlanningDiagram::Check(plan, 1 << 0, t));
        EXPECT_FALSE(TPlanningDiagram::Check(plan, 1 << 2, t));
    }
}

TEST(PlanningDiagramModel, SetFieldsTakesAtMostEightItems) {
    TPlanningDiagram d;
    std::vector<std::string> ten;
    for (int i = 0; i < 10; ++i) ten.push_back("t" + std::to_string(i));
    d.SetFields(ten, 9, -1, {});
    EXPECT_EQ(d.Items().size(), 8u);
    EXPECT_EQ(d.IDList, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(d.Mask, 1);
    d.SetFields({"s_beep", "s_record", "s_Mark"}, 2, 0, {1, 2, 3});
    EXPECT_EQ(d.Mask, 1 << 1);
    d.ChooseItem(1);
    EXPECT_EQ(d.Mask, 1 << 2);
}

TEST(PlanningDiagramModel, DraggingSetsAndClearsOnlyTheLayer) {
    TPlanningDiagram d;
    TWeekPlan plan;
    plan.bytes[0] = 0x01;   // another layer's bit stays
    d.AssignData(&plan);
    d.SetFields({"s_beep", "s_record", "s_Mark"}, 2, 0, {1, 2, 3});
    d.SetBufferSize(26 + 480, 16 + 70);   // cells of 10 x 10
    EXPECT_FALSE(d.MouseMove(30, 20));    // no button held
    d.MouseDown();
    EXPECT_TRUE(d.MouseMove(30, 20));     // day 0, slot 0
    EXPECT_FALSE(d.MouseMove(31, 21));    // same cell, already set: no redraw
    EXPECT_TRUE(d.MouseMove(45, 20));     // slot 2
    EXPECT_FALSE(d.MouseMove(10, 20));    // more than a cell left of the grid
    EXPECT_FALSE(d.MouseMove(30, 90));    // below the last row
    d.MouseUp();
    EXPECT_FALSE(d.MouseMove(55, 20));
    EXPECT_EQ(plan.bytes[0], 0x03);
    EXPECT_EQ(plan.bytes[2], 0x02);
    EXPECT_EQ(plan.bytes[1], 0x00);
    d.SetSetMode(false);
    d.MouseDown();
    EXPECT_TRUE(d.MouseMove(30, 20));
    EXPECT_FALSE(d.MouseMove(35, 25));    // clear over a clear cell: no redraw
    EXPECT_EQ(plan.bytes[0], 0x01);
    // Truncation toward zero: up to one cell left of the grid edits column 0.
    d.SetSetMode(true);
    EXPECT_TRUE(d.MouseMove(18, 20));
    EXPECT_EQ(plan.bytes[0], 0x03);
}

TEST(PlanningDiagramModel, WholeWeekAndScratchSchedule) {
    TPlanningDiagram d;
    EXPECT_FALSE(d.AssignData(nullptr));
    EXPECT_EQ(d.Data, &d.ClearData);
    d.SetFields({"s_enable"}, 0, -1, {});
    EXPECT_TRUE(d.ApplyToAll());
    for (auto b : d.ClearData.bytes) ASSERT_EQ(b, 1);
    d.SetSetMode(false);
    d.ApplyToAll();
    for (auto b : d.ClearData.bytes) ASSERT_EQ(b, 0);
}

void mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

TEST(PlanningDiagramView, EditingWithTheMouse) {
    app();
    TPlanningDiagramView view;
    view.resize(26 + 480 + 0, 16 + 70 + 25);
    view.show();
    TWeekPlan plan;
    view.AssignData(&plan);
    view.SetFields({"s_beep", "s_record", "s_Mark"}, 2, 0, {1, 2, 3});
    EXPECT_EQ(view.cb->count(), 3);
    EXPECT_EQ(view.Diagram->size(), QSize(506, 86));
    EXPECT_EQ(view.btn1->geometry(), QRect(130, 86, 25, 25));
    EXPECT_EQ(view.btn2->geometry(), QRect(160, 86, 25, 25));
    EXPECT_TRUE(view.btn1->isChecked());

    // Drag along Monday from slot 0 to slot 4.
    mouse(view.Diagram, QEvent::MouseButtonPress, {30, 20}, Qt::LeftButton);
    for (int x = 30; x <= 70; x += 5) mouse(view.Diagram, QEvent::MouseMove, {x, 20}, Qt::LeftButton);
    mouse(view.Diagram, QEvent::MouseButtonRelease, {70, 20}, Qt::NoButton);
    for (int s = 0; s <= 4; ++s) EXPECT_EQ(plan.bytes[static_cast<std::size_t>(s)], 0x02) << s;
    EXPECT_EQ(plan.bytes[5], 0);
    // The set cells are drawn in the active colour.
    const auto r = view.model().CellRect(0, 2);
    EXPECT_EQ(view.buffer().pixelColor(r.left + 3, r.top + 3), QColor(0, 0x80, 0));
    const auto free = view.model().CellRect(3, 20);
    EXPECT_NE(view.buffer().pixelColor(free.left + 3, free.top + 3), QColor(0, 0x80, 0));

    // Clear mode: dragging over clear cells draws nothing.
    view.btn2->click();
    const int draws = view.drawCount();
    mouse(view.Diagram, QEvent::MouseButtonPress, {30, 50}, Qt::LeftButton);
    for (int x = 30; x <= 70; x += 5) mouse(view.Diagram, QEvent::MouseMove, {x, 50}, Qt::LeftButton);
    mouse(view.Diagram, QEvent::MouseButtonRelease, {70, 50}, Qt::NoButton);
    EXPECT_EQ(view.drawCount(), draws);
    mouse(view.Diagram, QEvent::MouseButtonPress, {45, 20}, Qt::LeftButton);
    mouse(view.Diagram, QEvent::MouseMove, {45, 20}, Qt::LeftButton);
    mouse(view.Diagram, QEvent::MouseButtonRelease, {45, 20}, Qt::NoButton);
    EXPECT_EQ(plan.bytes[2], 0);
    EXPECT_GT(view.drawCount(), draws);

    // Another layer from the box, then the whole week.
    view.btn1->click();
    view.cb->setCurrentIndex(2);
    emit view.cb->activated(2);
    view.btn3->click();
    for (auto b : plan.bytes) ASSERT_TRUE(b & 0x08);
    EXPECT_EQ(plan.bytes[2], 0x08);
}

} // namespace
} // namespace k3

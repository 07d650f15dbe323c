// The schedule grid control: layout, drawing and the mouse.
#include "korvan3/detection/PlanningDiagramView.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

#include <mutex>

#include "korvan3/controls/Skin.h"

namespace k3 {

namespace {

struct Glyphs {
    QImage ok;
    QImage cancel;
};

// Both skin pictures are loaded on the first call only; call_once keeps that load to one even when
// views are built from several threads, and every view shares the same images.
const Glyphs& glyphs() {
    static Glyphs g;
    static std::once_flag once;
    std::call_once(once, [] {
        g.ok = loadSharedPicture(QStringLiteral("\\Skins\\p_ok.bmp"));
        g.cancel = loadSharedPicture(QStringLiteral("\\Skins\\p_cancel.bmp"));
    });
    return g;
}

// Row labels for day 0 to day 6, in the order used by the model's days and the plan's bytes.
const char* const kDayLabels[7] = {"Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Нд"};

} // namespace

TPlanningDiagramImage::TPlanningDiagramImage(TPlanningDiagramView* owner) : QWidget(owner), owner_(owner) {
    setObjectName("Diagram");
}

void TPlanningDiagramImage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Only copies the back buffer that Draw painted, so the screen changes only after Draw.
    if (!owner_->Buffer.isNull()) p.drawImage(0, 0, owner_->Buffer);
}

// A press only arms drawing; the cell under the press is not changed until the mouse moves.
void TPlanningDiagramImage::mousePressEvent(QMouseEvent*) { owner_->model_.MouseDown(); }

void TPlanningDiagramImage::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    // Qt delivers moves without a pressed button only when mouse tracking is on, and it is not
    // switched on here, so edits come from drags; Draw runs only when the model reports a changed
    // cell.
    if (owner_->model_.MouseMove(pos.x(), pos.y())) owner_->Draw();
}

void TPlanningDiagramImage::mouseReleaseEvent(QMouseEvent*) { owner_->model_.MouseUp(); }

TPlanningDiagramView::TPlanningDiagramView(QWidget* parent) : QWidget(parent) {
    // The background defaults to the parent's window colour, so the grid matches the screen that
    // holds it.
    FBackColor = parent ? parent->palette().color(QPalette::Window) : palette().color(QPalette::Window);
    setMinimumHeight(100);
    Diagram = new TPlanningDiagramImage(this);
    cb = new QComboBox(this);
    cb->setObjectName("cb");
    cb->setFixedSize(100, 25);
    btn1 = new QToolButton(this);
    btn1->setObjectName("btn1");
    btn2 = new QToolButton(this);
    btn2->setObjectName("btn2");
    for (QToolButton* b : {btn1, btn2}) b->setCheckable(true);
    auto* group = new QButtonGroup(this);
    // In an exclusive group, checking one button unchecks the other, so exactly one mode is
    // active; btn1 starts checked to match the model's default set mode.
    group->setExclusive(true);
    group->addButton(btn1, 1);
    group->addButton(btn2, 2);
    btn1->setChecked(true);
    btn3 = new QPushButton(this);
    btn3->setObjectName("btn3");
    btn3->setFixedSize(25, 15);
    LoadIcons();
    const Glyphs& g = glyphs();
    if (!g.ok.isNull()) btn1->setIcon(QIcon(QPixmap::fromImage(makeKeyedTransparent(g.ok))));
    if (!g.cancel.isNull()) btn2->setIcon(QIcon(QPixmap::fromImage(makeKeyedTransparent(g.cancel))));

    // toggled also fires for the button being unchecked; only the "on" signal sets the mode, so
    // each switch sets it once.
    connect(btn1, &QToolButton::toggled, this, [this](bool on) { if (on) model_.SetSetMode(true); });
    connect(btn2, &QToolButton::toggled, this, [this](bool on) { if (on) model_.SetSetMode(false); });
    connect(btn3, &QPushButton::clicked, this, [this] { if (model_.ApplyToAll()) Draw(); });
    // activated fires only for a user's choice, not for setCurrentIndex, so code that selects an
    // item itself must call ChooseItem, as SetFields does.
    connect(cb, qOverload<int>(&QComboBox::activated), this, [this](int i) {
        model_.ChooseItem(i);
        Draw();
    });
    // Points the model at its zeroed scratch plan before the first layout, because Draw does
    // nothing while Data is null.
    model_.AssignData(nullptr);
    resize(400, 200);
    layoutControls();
}

void TPlanningDiagramView::LoadIcons() { (void)glyphs(); }

void TPlanningDiagramView::AssignData(TWeekPlan* p) {
    // A null plan returns false, so the view keeps its last picture instead of redrawing.
    if (model_.AssignData(p)) Draw();
}

void TPlanningDiagramView::SetFields(const std::vector<std::string>& texts, int lastIndex, int firstID,
                                     const std::vector<int>& IDs) {
    model_.SetFields(texts, lastIndex, firstID, IDs);
    cb->clear();
    for (const auto& t : model_.Items()) cb->addItem(QString::fromStdString(t));
    if (!model_.Items().empty()) {
        // setCurrentIndex emits no activated signal, so the layer is chosen here explicitly and
        // the grid redrawn; an empty list leaves the old picture.
        cb->setCurrentIndex(0);
        model_.ChooseItem(0);
        Draw();
    }
}

void TPlanningDiagramView::SetBackColor(const QColor& c) {
    FBackColor = c;
    Draw();
}

void TPlanningDiagramView::SetActiveColor(const QColor& c) {
    FActiveColor = c;
    Draw();
}

void TPlanningDiagramView::ReloadLang(const std::function<std::string(const std::string&)>& text) {
    // An empty function leaves the hints as they are.
    if (!text) return;
    cb->setToolTip(QString::fromStdString(text("s_eventType")));
    btn1->setToolTip(QString::fromStdString(text("s_select")));
    btn2->setToolTip(QString::fromStdString(text("s_deselect")));
    btn3->setToolTip(QString::fromStdString(text("s_apply_to_all")));
}

void TPlanningDiagramView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    layoutControls();
}

void TPlanningDiagramView::layoutControls() {
    // Heights under 100 are laid out as 100. The grid takes all but the bottom 25 px, where the
    // layer box and the square mode buttons sit. Example: 400 x 200 gives a 400 x 175 grid, the
    // box at y 175, btn1 at x 130 and btn2 at x 160, both 25 px square.
    const int h = std::max(height(), 100);
    Diagram->setGeometry(0, 0, width(), h - 25);
    cb->move(0, h - 25);
    btn1->setGeometry(cb->x() + cb->width() + 30, cb->y(), cb->height(), cb->height());
    btn2->setGeometry(btn1->x() + btn1->width() + 5, cb->y(), cb->height(), cb->height());
    // btn3 is 25 x 15, the corner between the day label column (kLeft) and the hour label row
    // (kTop); raise keeps it above the grid.
    btn3->move(0, 0);
    btn3->raise();
    // The buffer is rebuilt at the grid's size on each layout, and its size is passed to the
    // model, so hit testing and cell geometry match the drawn image.
    Buffer = QImage(Diagram->size(), QImage::Format_RGB32);
    model_.SetBufferSize(Buffer.width(), Buffer.height());
    Draw();
}

void TPlanningDiagramView::Draw() {
    if (!model_.Data || Buffer.isNull()) return;
    // Counts the drawings; drawCount() exposes the count.
    ++drawCount_;
    Buffer.fill(FBackColor);
    QPainter p(&Buffer);
    QFont f = p.font();
    f.setPixelSize(15);
    p.setFont(f);
    p.setPen(FTextColor);
    p.setBackgroundMode(Qt::TransparentMode);
    const QFontMetrics fm(f);
    const int w00 = fm.horizontalAdvance(QStringLiteral("00"));
    // Twenty-five labels, 00 to 24, each placed by HourLabelX using the width of "00".
    for (int hour = 0; hour <= 24; ++hour)
        p.drawText(model_.HourLabelX(hour, w00), fm.ascent(), QString("%1").arg(hour, 2, 10, QChar('0')));
    // Label rows use integer division here, while the cells use the model's fractional RowHeight.
    const int rowH = (Buffer.height() - 16) / 7;
    for (int d = 0; d < 7; ++d)
        p.drawText(0, TPlanningDiagram::kTop + d * rowH + fm.ascent(), QString::fromUtf8(kDayLabels[d]));
    for (int d = 0; d < 7; ++d) {
        for (int s = 0; s < 48; ++s) {
            const auto r = model_.CellRect(d, s);
            const QRect rect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
            // Only the selected layer is shown: a cell is filled when its byte has the Mask bit,
            // whatever the other layers hold. fillRect ignores the pen, so the line colour is set
            // only for the outline.
            if (model_.CellActive(d, s)) p.fillRect(rect, FActiveColor);
            p.setPen(FLineColor);
            p.drawRect(rect.adjusted(0, 0, -1, -1));
        }
    }
    p.end();
    // Schedules a repaint, in which paintEvent copies the finished buffer.
    Diagram->update();
}

} // namespace k3

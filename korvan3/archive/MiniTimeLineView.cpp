// The time line's strip: mouse and paint events for the model.
#include "korvan3/archive/MiniTimeLineView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <exception>
#include <string>

#include "common/K3Logger.h"

namespace k3 {

namespace {

// The panel's handlers run inside these events; nothing may escape into
// Qt's event loop.
template <typename F>
void guarded(const char* where, F&& f)
{
    // Both catch branches log the failure under the member's name and return normally, so an
    // exception from the model or the panel's handlers ends only this event.
    try {
        f();
    } catch (const std::exception& e) {
        WriteLog(std::string("K3: TMiniTimeLine.") + where + " Error : " + e.what());
    } catch (...) {
        WriteLog(std::string("K3: TMiniTimeLine.") + where + " Error");
    }
}

} // namespace

TMiniTimeLineView::TMiniTimeLineView(QWidget* owner) : QWidget(owner)
{
    // paintEvent fills the widget itself, black or the model's picture, so Qt does not erase it
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Move events then arrive with no button held, so the model can show the time under a hovering
    // mouse.
    setMouseTracking(true);
    setFocusPolicy(Qt::WheelFocus);
    // Each redraw of the model's Buffer schedules a repaint of the strip.
    line_.OnRedraw = [this] { update(); };
}

void TMiniTimeLineView::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    if (line_.Buffer.isNull())
        p.fillRect(rect(), Qt::black);
    else
        p.drawImage(QPoint(0, 0), line_.Buffer);
}

void TMiniTimeLineView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    line_.Resize(size());
}

void TMiniTimeLineView::enterEvent(QEnterEvent* event)
{
    line_.MouseEnter();
    // Taking focus lets wheel events reach the strip without a click first.
    setFocus(Qt::MouseFocusReason);
    QWidget::enterEvent(event);
}

void TMiniTimeLineView::leaveEvent(QEvent* event)
{
    line_.MouseLeave();
    QWidget::leaveEvent(event);
}

void TMiniTimeLineView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    line_.MouseMove(pos.x(), pos.y());
    setFocus(Qt::MouseFocusReason);
}

void TMiniTimeLineView::mousePressEvent(QMouseEvent* event)
{
    // Only the left button positions the cursor.
    if (event->button() != Qt::LeftButton)
        return;
    const int x = event->position().toPoint().x();
    // MoveToCoordX may announce the file to the panel, whose handler could throw.
    guarded("MoveToCoordX", [&] { line_.MoveToCoordX(x); });
}

void TMiniTimeLineView::wheelEvent(QWheelEvent* event)
{
    const int delta = event->angleDelta().y();
    // A positive vertical delta (wheel turned away) zooms in one level; a purely horizontal turn
    // gives zero and changes nothing.
    if (delta > 0)
        line_.IncZoom();
    else if (delta < 0)
        line_.DecZoom();
    // Accepted so the turn is not passed on to the parent widgets.
    event->accept();
}

} // namespace k3

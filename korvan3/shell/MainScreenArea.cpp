// Painting of the empty main screen.
#include "korvan3/shell/MainScreenArea.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "korvan3/controls/Skin.h"

namespace k3 {

// homeParent_ is kept so that setFullScreen can put the widget back into it.
TMainScreenArea::TMainScreenArea(QWidget* parent) : QWidget(parent), homeParent_(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    LoadSkin();
}

void TMainScreenArea::LoadSkin() {
    // A missing file leaves a null image, and paintEvent then draws no logo.
    logo_ = QImage(QString::fromStdString((skinFolder() / "ms_logo.png").string()));   // missing: none
    selection_ = skinColor(scSelectionFrame);
    update();
}

void TMainScreenArea::setFullScreen(bool on) {
    if (on == fullScreen_) return;
    fullScreen_ = on;
    if (on) {
        // The geometry is saved before reparenting and restored when full screen ends.
        homeGeometry_ = geometry();
        setParent(nullptr);
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        // The area covers the screen its home parent is on, or the primary screen; with no screen,
        // it keeps its old size.
        const QScreen* s = homeParent_ ? homeParent_->screen() : QGuiApplication::primaryScreen();
        setGeometry(s ? s->geometry() : homeGeometry_);
        show();
    } else {
        setParent(homeParent_);
        setWindowFlags(Qt::Widget);
        setGeometry(homeGeometry_);
        show();
        // lower() places it back beneath its siblings.
        lower();
    }
}

void TMainScreenArea::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    const QRect cell = rect().adjusted(1, 1, -2, -2);
    p.setPen(QColor(40, 44, 52));
    p.drawRect(cell);
    if (!logo_.isNull()) {
        QSize s = logo_.size();
        // Only a logo larger than half the cell is shrunk. For example, a cell of 400x300 and a
        // logo of 300x150 give a bound of 200x150, and the logo is scaled to 200x100 to keep its
        // ratio.
        if (s.width() > cell.width() / 2 || s.height() > cell.height() / 2)
            s.scale(cell.width() / 2, cell.height() / 2, Qt::KeepAspectRatio);
        const QRect target(cell.center() - QPoint(s.width() / 2, s.height() / 2), s);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, logo_);
    }
    // The selection frame is drawn last, over the cell border.
    p.setPen(QPen(selection_, 2));
    p.drawRect(rect().adjusted(1, 1, -1, -1));
}

} // namespace k3

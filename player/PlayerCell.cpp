// One screen of the archive player.
#include "player/PlayerCell.h"

#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>

namespace k3::player {

// The cell owns its video surface, and the picture callback set here runs on the player's thread.
TPlayerCell::TPlayerCell(int index, QWidget* parent)
    : QWidget(parent), index_(index), surface_(std::make_unique<platform::VideoSurface>())
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The player's thread announces pictures: one queued repaint at a time.
    surface_->setOnPicture([this] {
        // exchange returns the previous flag, so while one repaint is still queued, further
        // pictures queue nothing.
        if (repaintQueued_.exchange(true)) return;
        QMetaObject::invokeMethod(this, [this] {
            // The flag is cleared before update, so a picture arriving during the repaint queues
            // another one.
            repaintQueued_ = false;
            update();
        }, Qt::QueuedConnection);
    });
}

// The surface is reset in the destructor body, before the QWidget part of the object is torn down.
TPlayerCell::~TPlayerCell()
{
    // No picture notification reaches this object from here on.
    surface_.reset();
}

void TPlayerCell::setCamera(const std::string& server, const std::string& cam, const QString& caption)
{
    server_ = server;
    cam_ = cam;
    caption_ = caption;
    update();
}

void TPlayerCell::setSelected(bool selected)
{
    selected_ = selected;
    update();
}

void TPlayerCell::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The QImage wraps the surface's pixels without copying, so it is drawn inside the callback,
    // scaled to the whole cell. Nothing is drawn from the surface when no camera is set.
    const bool drawn = used() && surface_->withPicture([&](const std::uint8_t* pixels, int w, int h, int stride,
                                                            std::uint64_t) {
        const QImage frame(pixels, w, h, stride, QImage::Format_RGB32);
        p.drawImage(rect(), frame);
    });
    // With WA_OpaquePaintEvent Qt does not clear the background, so an empty cell must be filled
    // here.
    if (!drawn) p.fillRect(rect(), QColor(0x20, 0x20, 0x20));
    p.setPen(Qt::white);
    p.drawText(rect().adjusted(6, 4, -6, -4), Qt::AlignLeft | Qt::AlignTop, caption_);
    if (selected_) {
        p.setPen(QPen(QColor(0xFF, 0xC0, 0x20), 2));
        p.drawRect(rect().adjusted(1, 1, -1, -1));
    }
}

void TPlayerCell::resizeEvent(QResizeEvent*)
{
    // Players paint at the cell's current size.
    surface_->setSize(width(), height());
}

void TPlayerCell::mousePressEvent(QMouseEvent* event)
{
    emit clicked(index_);
    event->accept();
}

} // namespace k3::player

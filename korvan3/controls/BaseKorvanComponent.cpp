// The drawn panel: background from the parent's picture or a colour.
#include "korvan3/controls/BaseKorvanComponent.h"

#include <QPaintEvent>
#include <QPainter>

namespace k3 {

TBaseKorvanComponent::TBaseKorvanComponent(QWidget* owner) : QWidget(owner)
{
    // The buffer covers every pixel; skip Qt's own background fill.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TBaseKorvanComponent::~TBaseKorvanComponent() = default;

void TBaseKorvanComponent::drawBackground()
{
    // Qt may hold back the resize event of a hidden widget; keep the buffer
    // the panel's size whenever it is drawn.
    if (Buffer.size() != size())
        Buffer = size().isEmpty() ? QImage() : QImage(size(), QImage::Format_ARGB32_Premultiplied);
    if (Buffer.isNull())
        return;
    Buffer.fill(FBackColor);
    if (!FParentBackground || FParentBackground->isNull())
        return;
    // Whatever part of the panel lies outside the parent picture keeps the
    // back colour instead of showing garbage.
    QPainter p(&Buffer);
    p.drawImage(QPoint(0, 0), *FParentBackground,
                QRect(x(), y() + TopOffset, Buffer.width(), Buffer.height()));
}

void TBaseKorvanComponent::Draw()
{
    drawBackground();
    update();
}

void TBaseKorvanComponent::Resize()
{
    // Draw sizes the buffer to the panel.
    Draw();
}

void TBaseKorvanComponent::setBackColor(const QColor& color)
{
    FBackColor = color;
    Draw();
}

void TBaseKorvanComponent::setParentBackground(const QImage* picture)
{
    FParentBackground = picture;
}

void TBaseKorvanComponent::setLang(std::uint8_t lang)
{
    FLang = lang;
}

void TBaseKorvanComponent::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    if (Buffer.isNull())
        p.fillRect(event->rect(), FBackColor);
    else
        p.drawImage(event->rect().topLeft(), Buffer, event->rect());
}

void TBaseKorvanComponent::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Resize();
}

void TBaseKorvanComponent::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // A moved panel sits over another part of the parent picture.
    if (FParentBackground)
        Draw();
}

} // namespace k3

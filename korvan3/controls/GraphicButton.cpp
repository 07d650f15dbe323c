// The picture button.
#include "korvan3/controls/GraphicButton.h"

#include "platform/SystemInfo.h"

#include <QMouseEvent>
#include <QPainter>

namespace k3 {

TGraphicButton::TGraphicButton(QWidget* owner) : TBaseKorvanComponent(owner) {}

TGraphicButton::~TGraphicButton() = default;

void TGraphicButton::LoadSkin(const std::filesystem::path& folder)
{
    // State i loads from <folder>/<Name>_i.png, so the files end in _0, _1 and _2 for normal, hot
    // and pressed.
    for (int i = 0; i < 3; ++i) {
        const std::filesystem::path file =
            folder / (Name + QLatin1Char('_') + QString::number(i) + QStringLiteral(".png")).toStdString();
        QImage picture;
        if (picture.load(QString::fromStdString(file.string())))
            Buttons[i] = picture;
        else
            platform::Beep(1500, 50);
    }
    Draw();
}

void TGraphicButton::Draw()
{
    drawBackground();
    // A state of 3 or more has no picture, so only the background is drawn. The picture is
    // centred: a 24-pixel picture in a 40-pixel buffer sits at x = 20 - 12 = 8.
    if (!Buffer.isNull() && ButtonState < Buttons.size()) {
        const QImage& picture = Buttons[ButtonState];
        if (!picture.isNull()) {
            QPainter p(&Buffer);
            p.drawImage(QPoint(Buffer.width() / 2 - picture.width() / 2,
                               Buffer.height() / 2 - picture.height() / 2),
                        picture);
        }
    }
    update();
}

void TGraphicButton::setButtonState(std::uint8_t state)
{
    ButtonState = state;
    Draw();
}

void TGraphicButton::enterEvent(QEnterEvent* event)
{
    TBaseKorvanComponent::enterEvent(event);
    setButtonState(bsHot);
}

void TGraphicButton::leaveEvent(QEvent* event)
{
    TBaseKorvanComponent::leaveEvent(event);
    setButtonState(bsNormal);
}

void TGraphicButton::mousePressEvent(QMouseEvent* event)
{
    setButtonState(bsPressed);
    event->accept();
}

void TGraphicButton::mouseReleaseEvent(QMouseEvent* event)
{
    // The release position decides the outcome: a release outside the button returns it to normal
    // with no click.
    const bool inside = rect().contains(event->position().toPoint());
    setButtonState(inside ? bsHot : bsNormal);
    event->accept();
    // A click is a left-button release over the button, as with any push button.
    if (inside && event->button() == Qt::LeftButton)
        Click();
}

void TGraphicButton::Click()
{
    // The state goes back to normal before the signal, so receivers see the button drawn normal
    // even while the mouse is still over it.
    setButtonState(bsNormal);
    emit clicked(this);
}

} // namespace k3

// TBaseKorvanComponent: the drawn panel most windows are built from. It keeps
// a back buffer that shows either the part of its parent's background picture
// lying behind it (so drawn controls blend into the window's gradient) or a
// plain colour; painting shows the buffer. The widget itself is the surface.
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include <cstdint>

namespace k3 {

class TBaseKorvanComponent : public QWidget {
    Q_OBJECT
public:
    explicit TBaseKorvanComponent(QWidget* owner = nullptr);
    ~TBaseKorvanComponent() override;

    // Fills the buffer with the background and shows it; subclasses draw on top.
    virtual void Draw();
    // Gives the buffer the panel's size and draws.
    virtual void Resize();

    QColor backColor() const { return FBackColor; }
    void setBackColor(const QColor& color); // stores and draws

    // The picture behind the parent (not owned; must outlive this panel or be
    // reset to nullptr first). Takes effect at the next Draw.
    const QImage* parentBackground() const { return FParentBackground; }
    void setParentBackground(const QImage* picture);

    std::uint8_t lang() const { return FLang; }
    void setLang(std::uint8_t lang);

    // Vertical offset of this panel inside the parent background.
    std::int32_t TopOffset = 0;

    const QImage& buffer() const { return Buffer; }

protected:
    // Draws the background (parent picture or FBackColor) into Buffer.
    void drawBackground();

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

    const QImage* FParentBackground = nullptr;
    QColor FBackColor = Qt::black;
    QImage Buffer;
    // The user-interface language (ordinal of TLang) for subclasses that show text.
    std::uint8_t FLang = 0;
};

} // namespace k3

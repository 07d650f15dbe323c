// TGraphicButton: a picture button drawn over its parent's background, with
// one skin picture per state (normal, under the mouse, pressed) loaded from
// "<folder>/<Name>_<state>.png".
#pragma once

#include "korvan3/controls/BaseKorvanComponent.h"

#include <QString>

#include <array>
#include <cstdint>
#include <filesystem>

namespace k3 {

class TGraphicButton : public TBaseKorvanComponent {
    Q_OBJECT
public:
    enum : std::uint8_t { bsNormal = 0, bsHot = 1, bsPressed = 2 };

    explicit TGraphicButton(QWidget* owner = nullptr);
    ~TGraphicButton() override;

    // Loads the three state pictures from `folder`. A picture that cannot be
    // loaded beeps and keeps the one loaded before. Then draws.
    void LoadSkin(const std::filesystem::path& folder);
    void Draw() override;

    std::uint8_t ButtonState = bsNormal;
    std::array<QImage, 3> Buttons;
    // File prefix of the pictures ("control_0").
    QString Name;
    // Free for the owner; the windows tell their buttons apart by it.
    int Tag = 0;

signals:
    void clicked(k3::TGraphicButton* sender);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    // The click: back to normal, then the clicked signal.
    virtual void Click();

private:
    void setButtonState(std::uint8_t state);
};

} // namespace k3

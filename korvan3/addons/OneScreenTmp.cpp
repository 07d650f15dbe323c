// The temporary cell in an add-on's window.
#include "korvan3/addons/OneScreenTmp.h"

#include <QEvent>

#include "korvan3/core/Cam.h"

namespace k3::addons {

TOneScreen_tmp::TOneScreen_tmp(QWidget* window, std::uint64_t wnd) : TOneScreen(nullptr), WND(wnd), window_(window) {
    setParent(window);
    TOneScreen::SetSelected(true);
    fitToWindow();
    if (window) window->installEventFilter(this);
    show();
}

TOneScreen_tmp::~TOneScreen_tmp() {
    dying_ = true;
    // The add-on's window went first: the camera must not keep drawing into a
    // cell that no longer exists.
    if (TCam* cam = PlayedCam(); cam && cam->Displayed && cam->Screen.load() == this) cam->Stop();
}

void TOneScreen_tmp::SetUsed(bool value) {
    TOneScreen::SetUsed(value);
    if (!value && !dying_) {
        dying_ = true;
        deleteLater();
    }
}

void TOneScreen_tmp::SetSelected(bool) { TOneScreen::SetSelected(true); }

QRect TOneScreen_tmp::GetPlayRect() const {
    if (!window_) return TOneScreen::GetPlayRect();
    return {0, 0, window_->width(), window_->height()};
}

void TOneScreen_tmp::fitToWindow() {
    if (window_) setGeometry(0, 0, window_->width(), window_->height());
}

bool TOneScreen_tmp::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Resize) fitToWindow();
    return TOneScreen::eventFilter(watched, event);
}

} // namespace k3::addons

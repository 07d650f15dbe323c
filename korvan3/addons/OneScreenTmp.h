// TOneScreen_tmp: a temporary cell that shows a camera in a window of an
// add-on (ExternalCamAction 2). It lies over the add-on's window as its child
// and follows its size; the camera plays into it like into any cell. When the
// camera stops or moves to another cell, the temporary cell destroys itself;
// when the add-on destroys its window first, the camera stops.
#pragma once

#include <QPointer>

#include <cstdint>

#include "korvan3/liveview/OneScreen.h"

namespace k3::addons {

class TOneScreen_tmp final : public TOneScreen {
    Q_OBJECT
public:
    // window: the add-on's window (a widget of this process), wnd its id.
    TOneScreen_tmp(QWidget* window, std::uint64_t wnd);
    ~TOneScreen_tmp() override;

    void SetUsed(bool value) override;
    void SetSelected(bool value) override;
    QRect GetPlayRect() const override;

    // Fits the cell to the add-on's window again.
    void fitToWindow();

    std::uint64_t WND = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
    bool dying_ = false;
};

} // namespace k3::addons

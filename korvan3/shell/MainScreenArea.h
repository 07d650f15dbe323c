// The main multi-screen's place in the main window until the multi-screen
// itself arrives: an empty cell with the skin's logo, as an unused screen
// shows it.
#pragma once

#include <QImage>
#include <QWidget>

namespace k3 {

class TMainScreenArea : public QWidget {
    Q_OBJECT
public:
    explicit TMainScreenArea(QWidget* parent);
    void LoadSkin();
    void setSelectionColor(const QColor& c) { selection_ = c; update(); }
    bool fullScreen() const { return fullScreen_; }
    void setFullScreen(bool on);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage logo_;
    QColor selection_;
    bool fullScreen_ = false;
    QWidget* homeParent_ = nullptr;
    QRect homeGeometry_;
};

} // namespace k3

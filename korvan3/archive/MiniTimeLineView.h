// TMiniTimeLineView: the strip that shows a TMiniTimeLine in the archive
// panel and hands it the mouse - press to position, wheel to zoom, the time
// under the mouse while it is over the line.
#pragma once

#include <QWidget>

#include "korvan3/archive/MiniTimeLine.h"

namespace k3 {

class TMiniTimeLineView : public QWidget {
    Q_OBJECT
public:
    explicit TMiniTimeLineView(QWidget* owner = nullptr);

    TMiniTimeLine& line() { return line_; }
    const TMiniTimeLine& line() const { return line_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    TMiniTimeLine line_;
};

} // namespace k3

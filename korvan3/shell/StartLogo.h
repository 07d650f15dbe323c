// TFormStartLogo: the splash window shown while the main window is built.
// Each stage names itself; the bar advances one step per stage.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace k3 {

class TFormStartLogo : public QWidget {
    Q_OBJECT
public:
    explicit TFormStartLogo(int stages);
    // Shows the text, advances the bar by one and lets the event loop run once.
    void SetProcess(const QString& text);
    int position() const;

protected:
    void paintEvent(QPaintEvent*) override;
    // The window can be dragged by any point.
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;

private:
    QLabel* label_;
    QProgressBar* bar_;
    QPoint dragOffset_;
};

} // namespace k3

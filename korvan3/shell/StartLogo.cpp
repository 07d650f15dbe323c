// The splash window.
#include "korvan3/shell/StartLogo.h"

#include <QApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>

#include "korvan3/controls/Skin.h"

namespace k3 {

// The bar runs from 0 to stages, so stages calls of SetProcess fill it.
TFormStartLogo::TFormStartLogo(int stages)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    // The child geometries below are fixed pixel positions inside this 420 x 200 window.
    setFixedSize(420, 200);
    label_ = new QLabel(this);
    label_->setGeometry(24, 132, 372, 20);
    label_->setStyleSheet(QString("color: %1; font-size: 9pt;").arg(skinColor(scText).name()));
    bar_ = new QProgressBar(this);
    bar_->setGeometry(24, 160, 372, 8);
    bar_->setRange(0, stages);
    bar_->setValue(0);
    bar_->setTextVisible(false);
    bar_->setStyleSheet(QString("QProgressBar { background: %1; border: none; border-radius: 4px; }"
                                "QProgressBar::chunk { background: %2; border-radius: 4px; }")
                            .arg(skinColor(scGradientBottom).darker(130).name(),
                                 skinColor(scSelectionFrame).name()));
    // Centres the window on the primary screen's free area; with no screen it stays where Qt puts
    // it.
    if (const QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect r = s->availableGeometry();
        move(r.center() - rect().center());
    }
}

int TFormStartLogo::position() const { return bar_->value(); }

void TFormStartLogo::SetProcess(const QString& text) {
    label_->setText(text);
    // Clamped at the maximum, so extra stages keep the bar full instead of passing it.
    bar_->setValue(std::min(bar_->maximum(), bar_->value() + 1));
    // User input stays queued while the new label and bar are painted.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TFormStartLogo::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, skinColor(scGradientTop));
    g.setColorAt(1, skinColor(scGradientBottom));
    p.fillRect(rect(), g);
    p.setPen(QPen(skinColor(scSelectionFrame), 1));
    // Shrunk by one pixel so the 1-pixel frame falls inside the widget on the right and bottom
    // edges.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    QFont f = font();
    f.setPointSize(26);
    f.setBold(true);
    p.setFont(f);
    p.setPen(skinColor(scText));
    p.drawText(QRect(24, 36, 372, 50), Qt::AlignLeft | Qt::AlignVCenter, "KORVAN");
    p.setPen(skinColor(scSelectionFrame));
    // The 3 is drawn at a fixed x of 182 in the frame colour, so its place does not follow the
    // width of the word.
    p.drawText(QRect(182, 36, 100, 50), Qt::AlignLeft | Qt::AlignVCenter, "3");
    f.setPointSize(9);
    f.setBold(false);
    p.setFont(f);
    p.setPen(skinColor(scText).darker(130));
    p.drawText(QRect(24, 86, 372, 20), Qt::AlignLeft | Qt::AlignVCenter, "Video surveillance workstation");
}

// Remembers where in the window the press fell, so dragging keeps that point under the cursor.
void TFormStartLogo::mousePressEvent(QMouseEvent* e) { dragOffset_ = e->globalPosition().toPoint() - pos(); }

void TFormStartLogo::mouseMoveEvent(QMouseEvent* e) {
    // Only a held left button drags.
    if (e->buttons() & Qt::LeftButton) move(e->globalPosition().toPoint() - dragOffset_);
}

} // namespace k3

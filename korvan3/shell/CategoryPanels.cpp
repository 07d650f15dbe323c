// Drawing and layout of the folding panels.
#include "korvan3/shell/CategoryPanels.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "korvan3/controls/Skin.h"

namespace k3 {

TCategoryPanel::TCategoryPanel(const QString& caption, TCategoryPanelGroup* group)
    : QWidget(group), group_(group), caption_(caption) {
    // paintEvent leaves the expanded content area translucent, so the widget is not marked opaque
    // and the parent's background shows through.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void TCategoryPanel::setContent(QWidget* content) {
    content_ = content;
    if (content_) {
        content_->setParent(this);
        content_->setVisible(expanded_);
        // The resize handler is called directly to place new content under the header at once; it
        // ignores its event argument, so null is acceptable.
        resizeEvent(nullptr);
    }
}

void TCategoryPanel::setExpanded(bool on) {
    expanded_ = on;
    if (content_) content_->setVisible(on);
    update();
}

void TCategoryPanel::resizeEvent(QResizeEvent*) {
    // The content fills the panel below the 22-pixel header; max(0, ...) keeps the height from
    // going negative when a collapsed panel is only 22 pixels tall.
    if (content_) content_->setGeometry(0, kHeaderHeight, width(), std::max(0, height() - kHeaderHeight));
}

void TCategoryPanel::mousePressEvent(QMouseEvent* e) {
    if (e->position().y() < kHeaderHeight && e->button() == Qt::LeftButton) {
        // Clicking an open panel's header folds every panel; clicking a folded one goes through
        // the group, so the other panels fold.
        if (expanded_) group_->collapseAll();
        else group_->expand(this);
    }
}

void TCategoryPanel::setCaption(const QString& caption) {
    caption_ = caption;
    update();
}

void TCategoryPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor text = skinColor(scTreeText);
    const QColor top = skinColor(scGradientTop).lighter(140);
    const QColor bottom = skinColor(scGradientTop).lighter(110);
    QLinearGradient g(0, 0, 0, kHeaderHeight);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(QRect(0, 0, width(), kHeaderHeight), g);
    p.setPen(skinColor(scTreeScroller).darker(120));
    p.drawLine(0, kHeaderHeight - 1, width(), kHeaderHeight - 1);
    // Chevron: right when folded, down when open.
    p.setPen(QPen(skinColor(scSelectionFrame), 1.6));
    // The chevron is centred 11 pixels from the left and 11 pixels down, half the 22-pixel header.
    const int cx = 11, cy = kHeaderHeight / 2;
    if (expanded_) {
        p.drawLine(cx - 4, cy - 2, cx, cy + 2);
        p.drawLine(cx, cy + 2, cx + 4, cy - 2);
    } else {
        p.drawLine(cx - 2, cy - 4, cx + 2, cy);
        p.drawLine(cx + 2, cy, cx - 2, cy + 4);
    }
    p.setPen(text);
    QFont f = font();
    f.setPointSizeF(8.5);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(22, 0, width() - 26, kHeaderHeight), Qt::AlignVCenter | Qt::AlignLeft,
               caption_.toUpper());
    // Shades the area under the content with translucent black so an open panel stands apart from
    // the group's background.
    if (expanded_) p.fillRect(QRect(0, kHeaderHeight, width(), height() - kHeaderHeight),
                              QColor(0, 0, 0, 60));
}

TCategoryPanelGroup::TCategoryPanelGroup(QWidget* parent) : QWidget(parent) {}

TCategoryPanel* TCategoryPanelGroup::addPanel(const QString& caption) {
    auto* panel = new TCategoryPanel(caption, this);   // owned by the group (Qt parent)
    panels_.push_back(panel);
    panel->show();
    relayout();
    return panel;
}

void TCategoryPanelGroup::removePanel(TCategoryPanel* panel) {
    panels_.erase(std::remove(panels_.begin(), panels_.end(), panel), panels_.end());
    // deleteLater defers destruction to the event loop, so a panel removed during its own event
    // handling is not deleted mid-handler.
    panel->deleteLater();
    relayout();
}

int TCategoryPanelGroup::expandedHeight() const {
    const int n = static_cast<int>(panels_.size());
    // Example: a group 300 pixels high with 3 panels gives 300 - 22 x 2 - 5 x 3 = 241; the result
    // is never less than one header.
    return std::max(TCategoryPanel::kHeaderHeight,
                    height() - TCategoryPanel::kHeaderHeight * (n - 1) - 5 * n);
}

void TCategoryPanelGroup::expand(TCategoryPanel* panel) {
    for (auto* p : panels_) p->setExpanded(p == panel);
    relayout();
    // The callback runs after relayout, so the panel already has its expanded geometry.
    if (panel->onExpand) panel->onExpand(panel);
}

void TCategoryPanelGroup::collapseAll() {
    for (auto* p : panels_) p->setExpanded(false);
    relayout();
}

void TCategoryPanelGroup::resizeEvent(QResizeEvent*) { relayout(); }

void TCategoryPanelGroup::relayout() {
    int y = 0;
    for (auto* p : panels_) {
        const int h = p->expanded() ? expandedHeight() : TCategoryPanel::kHeaderHeight;
        p->setGeometry(0, y, width(), h);
        // Each panel is followed by a 5-pixel gap: with 3 panels in a 300-pixel group and the
        // first open, they start at y = 0, 246 and 273.
        y += h + 5;
    }
}

} // namespace k3

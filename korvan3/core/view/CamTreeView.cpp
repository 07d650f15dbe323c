// Drawing and mouse handling of the camera tree.
#include "korvan3/core/view/CamTreeView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

#include "korvan3/controls/Skin.h"
#include "korvan3/core/Cam.h"
#include "korvan3/core/CamServer.h"

namespace k3 {

// The view registers itself with the tree so that the tree's Draw and DrawCam calls reach it.
TCamTreeView::TCamTreeView(TCamTree& tree, QWidget* owner) : TBaseKorvanComponent(owner), tree_(tree) {
    setMouseTracking(false);
    tree_.SetView(this);
}

// This clears the registration made by the constructor, so the tree keeps no pointer to this view
// after it is destroyed.
TCamTreeView::~TCamTreeView() { tree_.SetView(nullptr); }

// The folder name is resolved without regard to case. Camera and source icons are indexed by state
// ordinal, as cs_0, cs_1 and so on, and the list is redrawn at the end so that the new icons
// appear at once.
void TCamTreeView::LoadSkin() {
    const auto dir = resolveNoCase(skinFolder(), QStringLiteral("CamTreeIco"));
    FDetIco = loadKeyedBitmap(dir / "dPdet.bmp");
    for (int i = 0; i < kCamStateCount; ++i) FCamIcons[i] = loadKeyedBitmap(dir / ("cs_" + std::to_string(i) + ".bmp"));
    for (int i = 0; i < kServerStateCount; ++i)
        FServerIcons[i] = loadKeyedBitmap(dir / ("ss_" + std::to_string(i) + ".bmp"));
    Draw();
}

void TCamTreeView::SetDetIcons(std::vector<QImage> icons) {
    FDetIcons = std::move(icons);
    Draw();
}

// A view shorter than one row still counts one row, which keeps the scroll bound and the
// scroller's position count positive. A height of 126 gives 6 rows.
int TCamTreeView::VisibleRowCount() const { return std::max(1, height() / kRowHeight); }

bool TCamTreeView::ScrollerShown() const {
    return static_cast<int>(tree_.VisibleRows().size()) > VisibleRowCount();
}

// The largest top row still leaves the last row in view. With 12 rows and 6 that fit, the top is
// kept within 0 to 6.
void TCamTreeView::clampTopScroll(int rowCount) {
    const int maxTop = std::max(0, rowCount - VisibleRowCount());
    FTopScroll = std::clamp(FTopScroll, 0, maxTop);
}

// The buffer is reallocated only when the size changes, and never below 1x1. The top row is
// clamped again because rows may have been added or folded since the last draw. The hit rows are
// rebuilt from exactly what is painted, and the painter's scope closes before update().
void TCamTreeView::Draw() {
    if (Buffer.size() != size()) Buffer = QImage(size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    drawBackground();
    if (Buffer.isNull()) return;   // not laid out yet (a folded panel)
    const auto rows = tree_.VisibleRows();
    const int count = static_cast<int>(rows.size());
    clampTopScroll(count);
    FHitRows.clear();
    {
        QPainter p(&Buffer);
        const bool scroller = count > VisibleRowCount();
        const int rowWidth = width() - (scroller ? kScrollerWidth : 0);
        // Drawing stops at the last row or past the bottom edge, so a partly visible last row is
        // still drawn and can be clicked.
        for (int i = FTopScroll, y = 0; i < count && y < height(); ++i, y += kRowHeight) {
            const QRect rect(0, y, rowWidth, kRowHeight);
            drawRow(p, rows[i], rect);
            FHitRows.push_back({rows[i], rect});
        }
        if (scroller) drawScroller(p, count);
    }
    update();
}

// On a source row, the expand marker reuses the source-state icons at index 1 when expanded and 0
// when folded. A camera row is indented (depth-1)*16 pixels, so a camera at depth 1 is not shifted
// and a sub-channel at depth 2 moves 16 pixels right. A state ordinal outside the icon array draws
// no icon.
void TCamTreeView::drawRow(QPainter& p, const TTreeRow& row, const QRect& rect) {
    const bool selected = row.cam ? row.cam->Selected : row.server->Selected;
    if (selected) paintSelectedRow(p, rect);
    auto icon = [&](const QImage& img, int x) {
        if (img.isNull()) return;
        p.drawImage(QPoint(x, rect.top() + (kRowHeight - img.height()) / 2), img);
    };
    int textX = 0;
    std::string text;
    if (!row.cam) {
        icon(FServerIcons[row.server->Expanded ? 1 : 0], kMarkerX);
        const auto state = static_cast<std::size_t>(row.server->State);
        if (state < FServerIcons.size()) icon(FServerIcons[state], kServerIcoX);
        textX = kServerTextX;
        text = TCamTree::RowText(*row.server);
    } else {
        const int indent = (row.depth - 1) * kSubChannelIndent;
        // A camera's detector icon is taken from FDetIcons when DetState indexes a loaded picture.
        // Otherwise the program's own detector icon is used.
        if (tree_.CamHasEnabledDetectors(*row.cam)) {
            const int det = row.cam->DetState;
            const QImage* img = &FDetIco;
            if (det >= 0 && static_cast<std::size_t>(det) < FDetIcons.size() && !FDetIcons[det].isNull())
                img = &FDetIcons[det];
            icon(*img, kDetIcoX + indent);
        }
        const auto state = static_cast<std::size_t>(row.cam->State.load());
        if (state < FCamIcons.size()) icon(FCamIcons[state], kCamIcoX + indent);
        textX = kCamTextX + indent;
        text = TCamTree::RowText(*row.cam);
    }
    p.setPen(skinColor(scTreeText));
    p.setFont(font());
    p.drawText(QRect(textX, rect.top(), std::max(0, rect.right() - textX), kRowHeight),
               Qt::AlignVCenter | Qt::AlignLeft, QString::fromStdString(text));
}

// With 12 rows, 6 visible and a height of 126, there are 7 positions. The thumb is max(10, 126/7)
// = 18 pixels high, the span is 108, and at top row 6 the thumb sits at y 108, flush with the
// bottom.
void TCamTreeView::drawScroller(QPainter& p, int rowCount) {
    const QRect track(width() - kScrollerWidth, 0, kScrollerWidth, height());
    const int positions = rowCount - VisibleRowCount() + 1;
    const int thumbH = std::max(kRowHeight / 2, height() / std::max(1, positions));
    const int span = std::max(1, height() - thumbH);
    const int thumbY = positions > 1 ? span * FTopScroll / (positions - 1) : 0;
    QColor trackColor = skinColor(scTreeScroller);
    trackColor.setAlpha(70);
    p.fillRect(track, trackColor);
    p.fillRect(QRect(track.left() + 1, thumbY, kScrollerWidth - 2, thumbH), skinColor(scTreeScroller));
}

void TCamTreeView::DrawCam(TCam* /*cam*/, TClipPart /*part*/) {
    // A row is cheap to draw; the whole visible list is redrawn, which also
    // keeps the hit-test rows exact.
    Draw();
}

void TCamTreeView::ScrollUp() {
    if (FTopScroll > 0) {
        --FTopScroll;
        Draw();
    }
}

// maxTop is recomputed from the current rows. The view redraws only when the top actually moves,
// so scrolling past the end does nothing.
void TCamTreeView::ScrollDown() {
    const int maxTop = std::max(0, static_cast<int>(tree_.VisibleRows().size()) - VisibleRowCount());
    if (FTopScroll < maxTop) {
        ++FTopScroll;
        Draw();
    }
}

// The press height maps proportionally to a top row: with 7 positions and a height of 126, y 0
// gives 0 and y 125 gives 875/126 = 6. Nothing happens when every row fits.
void TCamTreeView::scrollToY(int y) {
    const int count = static_cast<int>(tree_.VisibleRows().size());
    const int positions = count - VisibleRowCount() + 1;
    if (positions <= 1) return;
    FTopScroll = std::clamp(y * positions / std::max(1, height()), 0, positions - 1);
    Draw();
}

// The search runs over the rows of the last draw, so a click hits what is on screen, including
// scrolled rows.
const TCamTreeView::HitRow* TCamTreeView::rowAt(QPoint pos) const {
    for (const auto& h : FHitRows)
        if (h.rect.contains(pos)) return &h;
    return nullptr;
}

// Only a non-right press in the scroller column starts a scroller drag, and only when the scroller
// is shown. A row is selected before the menu opens, so the popup gets the new selection's kind.
// Camera rows also carry their source, so FPressedServer is set for both kinds of row and arms a
// drag. A right press never arms one.
void TCamTreeView::mousePressEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    if (e->button() != Qt::RightButton && ScrollerShown() && pos.x() >= width() - kScrollerWidth) {
        FScrollDrag = true;
        scrollToY(pos.y());
        return;
    }
    const HitRow* hit = rowAt(pos);
    FPressedCam = nullptr;
    FPressedServer = hit ? hit->row.server : nullptr;
    if (hit) {
        if (hit->row.cam) {
            tree_.SelectCam(hit->row.cam);
            FPressedCam = hit->row.cam;
            if (onCamPressed) onCamPressed(hit->row.cam);
        } else {
            tree_.SelectServer(hit->row.server);
        }
        Draw();
    }
    if (e->button() == Qt::RightButton) {
        // Outside every row the menu is the current selection's.
        if (onPopup) onPopup(tree_.selectedType(), e->globalPosition().toPoint());
        return;
    }
    FPressed = true;
    FPressPos = pos;
}

void TCamTreeView::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    if (FScrollDrag) {
        scrollToY(pos.y());
        return;
    }
    // The drag starts once the Manhattan distance reaches 10. A move of (4, 4) gives 8, which is
    // not enough, while (6, 5) gives 11. The pressed state is cleared before the callback, so one
    // press starts at most one drag.
    if (FPressed && FPressedServer && (pos - FPressPos).manhattanLength() >= kDragDistance) {
        FPressed = false;
        TCam* cam = FPressedCam;
        TCamServer* server = FPressedServer;
        FPressedCam = nullptr;
        FPressedServer = nullptr;
        // Rows may have gone while the button was held.
        if (!onStartDrag || !tree_.ContainsServer(server)) return;
        if (cam && !tree_.ContainsCam(cam)) return;
        onStartDrag(server, cam);
    }
}

// Any release ends both a scroller drag and a pending row drag.
void TCamTreeView::mouseReleaseEvent(QMouseEvent*) {
    FScrollDrag = false;
    FPressed = false;
    FPressedCam = nullptr;
    FPressedServer = nullptr;
}

// Only source rows fold and unfold. A double-click on a camera row or on empty space does nothing.
void TCamTreeView::mouseDoubleClickEvent(QMouseEvent* e) {
    const HitRow* hit = rowAt(e->position().toPoint());
    if (hit && !hit->row.cam) tree_.ToggleExpanded(hit->row.server);
}

// Each wheel event moves exactly one row, whatever the size of the delta.
void TCamTreeView::wheelEvent(QWheelEvent* e) {
    if (e->angleDelta().y() > 0) ScrollUp();
    else if (e->angleDelta().y() < 0) ScrollDown();
    e->accept();
}

// The view is redrawn so that the buffer is reallocated at the new size and the hit rows match it.
void TCamTreeView::resizeEvent(QResizeEvent* e) {
    TBaseKorvanComponent::resizeEvent(e);
    Draw();
}

} // namespace k3

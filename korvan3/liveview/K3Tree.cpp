// The check tree of the layout dialog; see K3Tree.h.
#include "korvan3/liveview/K3Tree.h"

#include "korvan3/controls/Skin.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/liveview/MultiScreenPreview.h"

#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

namespace k3 {

QString TNode::rowText() const
{
    // Gives Caption alone, or "Caption(SubCaption)", such as "cam1(Door)".
    return SubCaption.isEmpty() ? Caption : QStringLiteral("%1(%2)").arg(Caption, SubCaption);
}

TK3Tree::TK3Tree(QWidget* owner, const TCamTree& camTree) : TBaseKorvanComponent(owner)
{
    setObjectName(QStringLiteral("checkTree"));
    // Builds a two-level copy of the camera tree: one node per source, holding its cameras, each
    // linked back through ParentNode.
    for (const auto& server : camTree.ServerList()) {
        auto source = std::make_unique<TNode>();
        source->NodeType = TNodeType::ntServer;
        source->Caption = QString::fromStdString(server->Name);
        source->SubCaption = QString::fromStdString(server->SLabel());
        source->Name = server->Name;
        source->BoardType = server->BoardType;
        for (const auto& cam : server->CamList) {
            // Archive cameras get no row.
            if (cam->CType == TCamType::ctArchive) continue;
            auto item = std::make_unique<TNode>();
            item->NodeType = TNodeType::ntCam;
            item->Caption = QString::fromStdString(cam->Name);
            item->SubCaption = QString::fromStdString(cam->Caption);
            item->Name = cam->Name;
            item->ServerName = cam->ServerName;
            item->CType = cam->CType;
            item->ParentNode = source.get();
            source->SubNode.push_back(std::move(item));
        }
        Node.push_back(std::move(source));
    }
    FBackColor = skinColor(scGradientBottom);
}

TK3Tree::~TK3Tree() = default;

void TK3Tree::LoadSkin()
{
    const auto dir = resolveNoCase(skinFolder(), QStringLiteral("CamTreeIco"));
    expandIcons_[0] = loadKeyedBitmap(dir / "ss_0.bmp");
    expandIcons_[1] = loadKeyedBitmap(dir / "ss_1.bmp");
    FBackColor = skinColor(scGradientBottom);
    Draw();
}

std::vector<TNode*> TK3Tree::visibleNodes() const
{
    std::vector<TNode*> list;
    for (const auto& source : Node) {
        // Rows in display order; a collapsed source hides its cameras.
        list.push_back(source.get());
        if (source->Expanded)
            for (const auto& cam : source->SubNode) list.push_back(cam.get());
    }
    return list;
}

void TK3Tree::Draw()
{
    // rows_ is rebuilt on every draw, so hit tests always match the rows last painted.
    drawBackground();
    rows_.clear();
    if (Buffer.isNull()) return;
    const std::vector<TNode*> nodes = visibleNodes();
    const int fit = std::max(1, height() / kRowHeight);
    // Keeps the last page full: with 10 visible nodes and room for 4 rows, topRow_ stays within 0
    // to 6.
    topRow_ = std::clamp(topRow_, 0, std::max(0, static_cast<int>(nodes.size()) - fit));
    QPainter p(&Buffer);
    p.setFont(font());
    // Stops at the last node or the bottom edge, whichever comes first.
    for (int i = topRow_, y = 0; i < static_cast<int>(nodes.size()) && y < height(); ++i, y += kRowHeight) {
        TNode* node = nodes[static_cast<std::size_t>(i)];
        const QRect r(0, y, width(), kRowHeight);
        rows_.push_back({node, r});
        if (node->Selected) paintSelectedRow(p, r);
        const bool server = node->NodeType == TNodeType::ntServer;
        if (server) {
            const QImage& mark = expandIcons_[node->Expanded ? 1 : 0];
            if (!mark.isNull()) p.drawImage(QPoint(0, y + (kRowHeight - mark.height()) / 2), mark);
        }
        if (ShowCheckRect) {
            // The check box column depends on the level: sources and cameras use different x
            // positions.
            const int x = server ? kServerCheckX : kCamCheckX;
            const QRect box(x + 2, y + 4, kCheckWidth - 4, kCheckWidth - 4);
            p.fillRect(box, QColor(255, 255, 255, 40));
            p.setPen(skinColor(scTreeText));
            p.drawRect(box);
            if (node->Checked) {
                p.setPen(QPen(skinColor(scTreeText), 2));
                // A tick of two lines is drawn only for checked nodes.
                p.drawLine(box.left() + 2, box.center().y(), box.center().x(), box.bottom() - 2);
                p.drawLine(box.center().x(), box.bottom() - 2, box.right() - 1, box.top() + 2);
            }
        }
        const int textX = server ? kServerTextX : kCamTextX;
        p.setPen(skinColor(scTreeText));
        p.drawText(QRect(textX, y, std::max(0, width() - textX), kRowHeight), Qt::AlignVCenter | Qt::AlignLeft,
                   node->rowText());
    }
    p.end();
    update();
}

TNode* TK3Tree::nodeAt(QPoint pos, bool* onCheckBox) const
{
    for (const HitRow& row : rows_) {
        if (!row.rect.contains(pos)) continue;
        if (onCheckBox) {
            const int x = row.node->NodeType == TNodeType::ntServer ? kServerCheckX : kCamCheckX;
            *onCheckBox = ShowCheckRect && pos.x() >= x && pos.x() < x + kCheckWidth;
        }
        return row.node;
    }
    return nullptr;
}

QRect TK3Tree::rowRect(const TNode* node) const
{
    for (const HitRow& row : rows_)
        if (row.node == node) return row.rect;
    // Empty when the node isn't among the drawn rows, such as when scrolled off or collapsed.
    return {};
}

void TK3Tree::select(TNode* node)
{
    // At most one node is Selected: the previous one is cleared first.
    if (current_) current_->Selected = false;
    current_ = node;
    if (node) node->Selected = true;
    Draw();
}

void TK3Tree::mousePressEvent(QMouseEvent* e)
{
    bool onBox = false;
    TNode* node = nodeAt(e->position().toPoint(), &onBox);
    if (!node) return;
    // Any button selects; only the left button goes on to tick or drag.
    select(node);
    if (e->button() != Qt::LeftButton) return;
    if (onBox) {
        // A left click on the box goes to the preview's Tick and never starts a drag.
        if (Preview) Preview->Tick(node);
        return;
    }
    pressed_ = true;
    pressPos_ = e->position().toPoint();
}

void TK3Tree::mouseMoveEvent(QMouseEvent* e)
{
    if (!pressed_ || !current_) return;
    // A drag starts only after the pointer moves kDragDistance from the press.
    if ((e->position().toPoint() - pressPos_).manhattanLength() < kDragDistance) return;
    // Cleared so that one press starts at most one drag.
    pressed_ = false;
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(kK3TreeMimeType), dragOriginData(this));
    drag->setMimeData(mime);
    // exec runs until the drop or cancel; the drag is parented to the tree.
    drag->exec(Qt::CopyAction);
}

void TK3Tree::mouseReleaseEvent(QMouseEvent*) { pressed_ = false; }

void TK3Tree::mouseDoubleClickEvent(QMouseEvent* e)
{
    bool onBox = false;
    TNode* node = nodeAt(e->position().toPoint(), &onBox);
    // Only a source row expands, and only by a double click off its check box.
    if (!node || onBox || node->NodeType != TNodeType::ntServer) return;
    node->Expanded = !node->Expanded;
    Draw();
}

void TK3Tree::wheelEvent(QWheelEvent* e)
{
    // Each wheel event scrolls one row, whatever its delta; Draw clamps the result.
    topRow_ += e->angleDelta().y() > 0 ? -1 : (e->angleDelta().y() < 0 ? 1 : 0);
    Draw();
    e->accept();
}

void TK3Tree::resizeEvent(QResizeEvent* e)
{
    TBaseKorvanComponent::resizeEvent(e);
    // The base class handles the resize first, then the rows are redrawn at the new size.
    Draw();
}

} // namespace k3

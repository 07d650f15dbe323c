// The layout preview; see MultiScreenPreview.h.
#include "korvan3/liveview/MultiScreenPreview.h"

#include "korvan3/liveview/K3Tree.h"
#include "korvan3/liveview/ScreenLayout.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include <utility>

namespace k3 {

namespace {

// The camera item leaves its cell: the cell becomes unused (its caption stays
// until it is used again) and the item is unchecked.
void release(TNode* cam)
{
    // Only the cell the camera points to is freed; clearing both sides keeps the cell and camera
    // links symmetric.
    if (!cam) return;
    if (TPreScreen* old = cam->screenPreview) {
        old->used = false;
        old->IncludedObject = nullptr;
    }
    cam->screenPreview = nullptr;
    cam->Checked = false;
}

// The camera item goes into the cell, which gives up the item it held.
void place(TNode* cam, TPreScreen* cell, const QString& caption)
{
    // A different camera already in the cell is unchecked and detached; the cell's fields are
    // overwritten below, and putting a camera back into its own cell skips this.
    if (TNode* other = cell->IncludedObject; other && other != cam) {
        other->Checked = false;
        other->screenPreview = nullptr;
    }
    // A camera coming from another cell leaves that cell unused.
    if (cam->screenPreview && cam->screenPreview != cell) {
        cam->screenPreview->used = false;
        cam->screenPreview->IncludedObject = nullptr;
    }
    // Afterwards cell->IncludedObject is cam and cam->screenPreview is cell.
    cell->used = true;
    cell->caption = caption;
    cell->IncludedObject = cam;
    cam->screenPreview = cell;
    cam->Checked = true;
}

QString sourceFirst(const TNode* cam)
{
    // Source caption first, camera caption in parentheses: parent "Gate" and camera "Cam1" give
    // "Gate(Cam1)"; without a parent the result is "(Cam1)".
    return QStringLiteral("%1(%2)").arg(cam->ParentNode ? cam->ParentNode->Caption : QString(), cam->Caption);
}

QString cameraFirst(const TNode* cam)
{
    // The reverse order: the same camera gives "Cam1(Gate)".
    return QStringLiteral("%1(%2)").arg(cam->Caption, cam->ParentNode ? cam->ParentNode->Caption : QString());
}

} // namespace

QByteArray dragOriginData(const void* widget)
{
    // The widget's address as a decimal number; dragOrigin turns it back only so that it can be
    // compared.
    return QByteArray::number(static_cast<qulonglong>(reinterpret_cast<quintptr>(widget)));
}

const void* dragOrigin(const QByteArray& data)
{
    bool ok = false;
    const qulonglong v = data.toULongLong(&ok);
    // Data that does not parse gives nullptr, which never equals this, and acceptable() compares
    // with Tree only when Tree is set.
    return ok ? reinterpret_cast<const void*>(static_cast<quintptr>(v)) : nullptr;
}

TMultiScreenPreview::TMultiScreenPreview(QWidget* owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("layoutPreview"));
    // Marked opaque because paintEvent covers the whole widget, either with the buffer or with
    // red.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAcceptDrops(true);
}

// The dialog frees the preview and the tree together; neither touches the
// other on the way out.
TMultiScreenPreview::~TMultiScreenPreview() = default;

TPreScreen* TMultiScreenPreview::cell(int i) const
{
    // An out-of-range index gives nullptr, which DropCell, DropTreeItem and the source loops use
    // as their stop signal.
    if (i < 0 || i >= static_cast<int>(Screen.size())) return nullptr;
    return Screen[static_cast<std::size_t>(i)].get();
}

int TMultiScreenPreview::cellAt(QPoint pos) const
{
    // Because index always equals the cell's position in Screen, the returned number can be used
    // directly with cell().
    for (const auto& c : Screen)
        if (c->Bounds.contains(pos)) return c->index;
    return -1;
}

void TMultiScreenPreview::SetCount(std::int64_t Value)
{
    const TScreenChoice choice = chooseScreens(Value);
    // The same count and type rebuild nothing and draw nothing.
    if (choice.count == FCount && choice.type == ScreenType) return;
    ScreenType = choice.type;
    // New cells are appended with index equal to their position; existing cells keep their
    // cameras.
    while (static_cast<int>(Screen.size()) < choice.count) {
        auto c = std::make_unique<TPreScreen>();
        c->index = static_cast<std::int32_t>(Screen.size());
        Screen.push_back(std::move(c));
    }
    // Cells go from the end; a camera in one is unchecked and detached first so that it never
    // points at a freed cell.
    while (static_cast<int>(Screen.size()) > choice.count) {
        if (TNode* cam = Screen.back()->IncludedObject) {
            cam->Checked = false;
            cam->screenPreview = nullptr;
        }
        Screen.pop_back();
    }
    // After both loops the size equals choice.count.
    FCount = static_cast<std::int32_t>(Screen.size());
    arrange();
    // The tree is redrawn so that cameras unchecked above show as unchecked.
    if (Tree) Tree->Draw();
}

void TMultiScreenPreview::arrange()
{
    // Rectangles are assigned only for positions that both lists have.
    const TScreenArrangement a = arrangeScreens(ScreenType, FCount, width(), height(), kGap);
    for (std::size_t i = 0; i < Screen.size() && i < a.cells.size(); ++i) {
        const TCellRect& r = a.cells[i];
        Screen[i]->Bounds = QRect(r.left, r.top, r.width, r.height);
    }
    Draw();
}

void TMultiScreenPreview::Draw()
{
    // The buffer is rebuilt when the size changes; a zero-sized widget gets a null image, which
    // paintEvent answers with plain red.
    if (Buffer.size() != size()) Buffer = size().isEmpty() ? QImage() : QImage(size(), QImage::Format_RGB32);
    if (!Buffer.isNull()) {
        QPainter p(&Buffer);
        // Red shows through the one-pixel gaps between the cells.
        p.fillRect(Buffer.rect(), Qt::red);
        for (const auto& c : Screen) {
            if (!c->used) {
                p.fillRect(c->Bounds, Qt::black);
                continue;
            }
            p.fillRect(c->Bounds, Qt::green);
            // The clip keeps a long caption inside its own cell and is lifted again before the
            // next cell.
            p.setClipRect(c->Bounds);
            p.setPen(Qt::red);
            const QFontMetrics fm(p.font());
            const int tw = fm.horizontalAdvance(c->caption), th = fm.height();
            // The text is centred: a cell at left 10 and 100 wide with a 40-pixel caption starts
            // it at 10 + 50 - 20 = 40; adding the ascent turns the centred top into a baseline.
            p.drawText(QPoint(c->Bounds.left() + c->Bounds.width() / 2 - tw / 2,
                              c->Bounds.top() + c->Bounds.height() / 2 - th / 2 + fm.ascent()),
                       c->caption);
            p.setClipping(false);
        }
    }
    // Only schedules a repaint; paintEvent copies the buffer to the screen.
    update();
}

void TMultiScreenPreview::drawAll()
{
    Draw();
    if (Tree) Tree->Draw();
}

void TMultiScreenPreview::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (Buffer.isNull()) p.fillRect(rect(), Qt::red);
    else p.drawImage(0, 0, Buffer);
}

void TMultiScreenPreview::resizeEvent(QResizeEvent*)
{
    // The buffer is replaced on every resize, then arrange() sets the new rectangles and draws
    // into it.
    Buffer = size().isEmpty() ? QImage() : QImage(size(), QImage::Format_RGB32);
    arrange();
}

TPreScreen* TMultiScreenPreview::firstUnused() const
{
    // Searches in position order, so the lowest-numbered free cell is chosen.
    for (const auto& c : Screen)
        if (!c->used) return c.get();
    return nullptr;
}

void TMultiScreenPreview::DropCell(int a, int b)
{
    TPreScreen* from = cell(a);
    TPreScreen* to = cell(b);
    if (!from || !to) return;
    if (from != to) {
        // The owning pointers are swapped and then index and Bounds are swapped back, so each
        // position keeps its number and rectangle while caption, used flag and camera move;
        // cameras still point at the same objects, so their links stay right.
        std::swap(Screen[static_cast<std::size_t>(a)], Screen[static_cast<std::size_t>(b)]);
        std::swap(from->index, to->index);
        std::swap(from->Bounds, to->Bounds);
    }
    // Redrawn even when a cell is dropped on itself.
    Draw();
}

void TMultiScreenPreview::DropTreeItem(TNode* node, int b)
{
    TPreScreen* target = cell(b);
    if (!node || !target) return;
    if (node->NodeType == TNodeType::ntCam) {
        // A single camera gets the camera-first caption, and its source is marked checked.
        place(node, target, cameraFirst(node));
        if (node->ParentNode) node->ParentNode->Checked = true;
    } else {
        node->Checked = true;
        // A source's cameras fill consecutive cells from b in list order, each displacing the
        // occupant; with 4 cells and 3 cameras dropped on cell 2, cells 2 and 3 take the first two
        // and the third is skipped.
        int next = b;
        for (const auto& cam : node->SubNode) {
            TPreScreen* c = cell(next++);
            if (!c) break;
            place(cam.get(), c, sourceFirst(cam.get()));
        }
    }
    drawAll();
}

void TMultiScreenPreview::Tick(TNode* node)
{
    if (!node) return;
    if (node->NodeType == TNodeType::ntCam) {
        // A checked camera is released; an unchecked one takes the first free cell, and with no
        // free cell nothing changes and it stays unchecked.
        if (node->Checked) {
            release(node);
        } else if (TPreScreen* free = firstUnused()) {
            place(node, free, sourceFirst(node));
            if (node->ParentNode) node->ParentNode->Checked = true;
        }
    } else if (node->Checked) {
        node->Checked = false;
        for (const auto& cam : node->SubNode)
            if (cam->Checked) release(cam.get());
    } else {
        // Ticking a source checks it, then places its unchecked cameras in free cells in order
        // until none are left; cameras already placed stay where they are.
        node->Checked = true;
        for (const auto& cam : node->SubNode) {
            if (cam->Checked) continue;
            TPreScreen* free = firstUnused();
            if (!free) break;
            place(cam.get(), free, sourceFirst(cam.get()));
        }
    }
    drawAll();
}

// --- mouse and drops ---

void TMultiScreenPreview::mousePressEvent(QMouseEvent* e)
{
    // The pressed cell is remembered for DropCell; a press outside every cell leaves -1.
    dragIndex = cellAt(e->position().toPoint());
    // Only a left-button press on a cell can start a cell drag.
    pressed_ = dragIndex >= 0 && e->button() == Qt::LeftButton;
    pressPos_ = e->position().toPoint();
}

void TMultiScreenPreview::mouseMoveEvent(QMouseEvent* e)
{
    // The drag starts once the mouse has moved at least kDragDistance pixels (Manhattan distance)
    // with the press armed.
    if (!pressed_ || (e->position().toPoint() - pressPos_).manhattanLength() < kDragDistance) return;
    // Disarmed first, so each press starts at most one drag.
    pressed_ = false;
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    // The payload names only this preview; the dragged cell is read back from dragIndex when it is
    // dropped.
    mime->setData(QString::fromLatin1(kPreviewCellMimeType), dragOriginData(this));
    drag->setMimeData(mime);
    drag->exec(Qt::MoveAction);
}

void TMultiScreenPreview::mouseReleaseEvent(QMouseEvent*) { pressed_ = false; }

bool TMultiScreenPreview::acceptable(const QDropEvent* e) const
{
    // Only this preview's own cells and its own tree's items: the payload
    // names the widget it came from (compared, never followed).
    const QMimeData* mime = e->mimeData();
    if (!mime) return false;
    if (mime->hasFormat(QString::fromLatin1(kPreviewCellMimeType)))
        return dragOrigin(mime->data(QString::fromLatin1(kPreviewCellMimeType))) == this;
    // A tree drag is accepted only while Tree is set and the drag started in that tree.
    return Tree && mime->hasFormat(QString::fromLatin1(kK3TreeMimeType)) &&
           dragOrigin(mime->data(QString::fromLatin1(kK3TreeMimeType))) == Tree;
}

void TMultiScreenPreview::dragEnterEvent(QDragEnterEvent* e)
{
    if (acceptable(e)) e->acceptProposedAction();
    else e->ignore();
}

void TMultiScreenPreview::dragMoveEvent(QDragMoveEvent* e)
{
    if (acceptable(e)) e->acceptProposedAction();
    else e->ignore();
}

void TMultiScreenPreview::dropEvent(QDropEvent* e)
{
    if (!acceptable(e)) return;
    // A drop between cells or outside them is neither accepted nor acted on.
    const int b = cellAt(e->position().toPoint());
    if (b < 0) return;
    e->acceptProposedAction();
    // A cell drag swaps with the pressed cell; a tree drag places the tree's current item.
    if (e->mimeData()->hasFormat(QString::fromLatin1(kPreviewCellMimeType))) DropCell(dragIndex, b);
    else DropTreeItem(Tree->current(), b);
}

} // namespace k3

// The video cell; see OneScreen.h.
#include "korvan3/liveview/OneScreen.h"

#include "korvan3/core/Cam.h"
#include "korvan3/liveview/CamTreeDrag.h"
#include "korvan3/liveview/K3MultiScreen.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <unordered_map>

namespace k3 {
namespace {

// The cell's own background behind the picture, logo and text.
const QColor kCellBack(12, 14, 18);
// Pixels the mouse must move with the button held before a cell drag starts.
constexpr int kDragStartDistance = 10;

// Live cells by message-target id, for drags (ids are never reused). Only
// touched on the user-interface thread.
std::unordered_map<platform::TargetId, TOneScreen*>& liveCells()
{
    // Created on first use and shared by all cells.
    static std::unordered_map<platform::TargetId, TOneScreen*> cells;
    return cells;
}

QRect toQRect(const TCellRect& r) { return {r.left, r.top, r.width, r.height}; }

} // namespace

TZoommPanel::TZoommPanel(TOneScreen* cell) : QWidget(cell), cell_(cell)
{
    // Transparent to the mouse so that clicks, wheel and drags over the picture reach the cell
    // underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Not opaque, because paintEvent may return without drawing and let the cell's own painting
    // show through.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void TZoommPanel::paintEvent(QPaintEvent*)
{
    if (!cell_->FUsed || cell_->FNoSignal) return;   // the cell's own painting shows through
    QPainter p(this);
    cell_->paintPicture(p, rect());
}

// The surface follows the panel's size, since GetPlayRect measures the panel when there is one.
void TZoommPanel::resizeEvent(QResizeEvent*) { cell_->updateSurfaceSize(); }

TOneScreen::TOneScreen(TK3MultiScreen* owner)
    : QWidget(owner), owner_(owner), surface_(std::make_unique<platform::VideoSurface>())
{
    // The cell goes into the registry under its target id so that a drag carrying that id can be
    // resolved by fromTargetId.
    setAcceptDrops(true);
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    liveCells()[targetId()] = this;
    // The player's thread announces pictures; one queued repaint at a time.
    surface_->setOnPicture([this] { pictureArrived(); });
}

TOneScreen::~TOneScreen()
{
    // No picture notification may reach this object from here on.
    surface_.reset();
    // Once erased, drags that still carry this cell's id resolve to nullptr.
    liveCells().erase(targetId());
    // A camera still shown here (the multi-screen is destroyed without
    // stopping cameras) must not keep pointing at a dead cell.
    if (FPlayedCam && TCam::Find(playedCamId_) == FPlayedCam) {
        // Only links that still name this cell are cleared; the Find check with the stored id
        // confirms the pointer is still a live camera before it is used.
        if (FPlayedCam->Screen == this) {
            FPlayedCam->Screen = nullptr;
            FPlayedCam->Displayed = false;
        }
        if (FPlayedCam->oldScreen == this) FPlayedCam->oldScreen = nullptr;
    }
}

TOneScreen* TOneScreen::fromTargetId(platform::TargetId id)
{
    // An unknown or erased id gives nullptr.
    auto it = liveCells().find(id);
    return it == liveCells().end() ? nullptr : it->second;
}

// 0 while there is no surface.
std::uintptr_t TOneScreen::GetZoomHandle() const { return surface_ ? surface_->handle() : 0; }

QRect TOneScreen::GetPlayRect() const
{
    // With a zoom panel the play area is the panel's size at the origin, not where the panel sits.
    if (ZoomSurface) return {0, 0, ZoomSurface->width(), ZoomSurface->height()};
    return {0, 0, width(), height()};
}

void TOneScreen::SetPlayedCam(TCam* cam)
{
    FPlayedCam = cam;
    // The id is kept with the pointer so that the destructor can confirm the camera still exists.
    playedCamId_ = cam ? cam->Id() : 0;
}

void TOneScreen::Repaint()
{
    update();
    if (ZoomSurface) ZoomSurface->update();
}

bool TOneScreen::PlacedInMultiScreen(std::int32_t& idx, std::int32_t& screenNum) const
{
    // True only while the owner's slot at this cell's index holds this very cell.
    if (!owner_ || owner_->screen(index) != this) return false;
    idx = index;
    screenNum = owner_->ScreenNum;
    return true;
}

bool TOneScreen::ExchangeCells(ICamCell* target)
{
    // Only between two different cells of an owner; the owner's Exchange does the swap.
    auto* other = dynamic_cast<TOneScreen*>(target);
    if (!owner_ || !other || other == this) return false;
    owner_->Exchange(this, other);
    return true;
}

void TOneScreen::SetUsed(bool value)
{
    FUsed = value;
    if (value) {
        AssignCam();
    } else {
        // Deleting the icon panel deletes its QLabel children with it.
        delete detPnl;   // frees the icons with it
        detPnl = nullptr;
        // The fitted flag stays set; only the panel goes back to the full cell.
        if (Fproportional && ZoomSurface) setZoomRect({0, 0, width(), height()});
        SetNoSignal(false);
    }
    Repaint();
}

void TOneScreen::AssignCam()
{
    TCam* cam = FPlayedCam;
    if (!cam) return;
    // The record icon, then one icon per detector index the owner's callback reports, then fitting
    // if the camera asks for it.
    if (cam->Rec) AddIco(TInfoIco::iRecord, 0);
    if (owner_ && owner_->detectorIcons)
        for (int imgIndex : owner_->detectorIcons(cam)) AddIco(TInfoIco::iDetector, imgIndex);
    if (cam->Proportional()) Setproportional(true);
}

void TOneScreen::SetSelected(bool value)
{
    FSelected = value;
}

// --- status icons ---

void TOneScreen::AddIcoAsync(int icon) { AddIcoAsync(static_cast<TInfoIco>(icon), 0); }
void TOneScreen::DelIcoAsync(int icon) { DelIcoAsync(static_cast<TInfoIco>(icon), 0); }

void TOneScreen::AddIcoAsync(TInfoIco ico, int DetIndex)
{
    // Posted rather than called, so the change is applied by handleMessage on the cell's own
    // thread.
    platform::PostMessage(targetId(), WM_ADDICO, static_cast<platform::WPARAM>(ico), DetIndex);
}

void TOneScreen::DelIcoAsync(TInfoIco ico, int DetIndex)
{
    platform::PostMessage(targetId(), WM_DELICO, static_cast<platform::WPARAM>(ico), DetIndex);
}

void TOneScreen::SetNoSignal_async(bool Value)
{
    platform::PostMessage(targetId(), WM_NOSIGNAL, Value ? 1 : 0, 0);
}

void TOneScreen::handleMessage(platform::Message& m)
{
    const auto icoOf = [](platform::WPARAM w, TInfoIco& ico) {
        // A wParam beyond iDetector is not an icon kind and the message is dropped.
        if (w > static_cast<platform::WPARAM>(TInfoIco::iDetector)) return false;   // not ours: drop
        ico = static_cast<TInfoIco>(w);
        return true;
    };
    TInfoIco ico{};
    switch (m.msg) {
    case WM_ADDICO:
        if (icoOf(m.wParam, ico)) AddIco(ico, static_cast<int>(m.lParam));
        break;
    case WM_DELICO:
        if (icoOf(m.wParam, ico)) DelIco(ico, static_cast<int>(m.lParam));
        break;
    case WM_NOSIGNAL:
        // A failure while switching no-signal is reported in a message box instead of leaving the
        // handler.
        try {
            SetNoSignal(m.wParam != 0);
        } catch (...) {
            platform::MessageBox("TOneScreen.SetNoSignal_async_m", "", platform::MB_ICONERROR);
        }
        break;
    default:
        break;
    }
}

QString TOneScreen::iconName(TInfoIco ico, int DetIndex)
{
    // The name identifies the icon: "i_Rec" for recording, "i_MDH" for detector 0, otherwise the
    // low 16 bits as four uppercase hex digits, so 26 gives "i_001A".
    if (ico == TInfoIco::iRecord) return QStringLiteral("i_Rec");
    if (DetIndex == 0) return QStringLiteral("i_MDH");
    return QStringLiteral("i_") + QStringLiteral("%1").arg(static_cast<uint>(DetIndex) & 0xFFFFu, 4, 16, QChar('0')).toUpper();
}

void TOneScreen::AddIco(TInfoIco ico, int DetIndex)
{
    // The panel is created on first use near the top right corner; SortIcons then sizes it to its
    // icons.
    if (!detPnl) {
        detPnl = new QWidget(this);
        detPnl->setAttribute(Qt::WA_TransparentForMouseEvents);
        detPnl->setGeometry(width() - 19, 3, kIconSize, kIconSize);
        detPnl->show();
    }
    // Raised so the icons stay above the zoom panel.
    detPnl->raise();
    const QString name = iconName(ico, DetIndex);
    // A second icon of the same name is refused, as a duplicate component name was.
    if (detPnl->findChild<QLabel*>(name, Qt::FindDirectChildrenOnly)) return;
    auto* icon = new QLabel(detPnl);
    icon->setObjectName(name);
    icon->setFixedSize(kIconSize, kIconSize);
    // Without an owner the label has no picture.
    if (owner_) {
        icon->setPixmap(ico == TInfoIco::iRecord ? owner_->statusIcon(0) : owner_->detectorIcon(DetIndex));
    }
    icon->show();
    SortIcons();
}

void TOneScreen::DelIco(TInfoIco ico, int DetIndex)
{
    if (!detPnl) return;
    QLabel* icon = detPnl->findChild<QLabel*>(iconName(ico, DetIndex), Qt::FindDirectChildrenOnly);
    if (!icon) return;
    // Deleting the label removes it from the panel's children before the row is laid out again.
    delete icon;
    SortIcons();
}

QStringList TOneScreen::iconNames() const
{
    QStringList names;
    if (!detPnl) return names;
    for (QLabel* icon : detPnl->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        names << icon->objectName();
    return names;
}

void TOneScreen::SortIcons()
{
    if (!detPnl) return;
    const auto icons = detPnl->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    const int n = static_cast<int>(icons.size());
    // The row is right-aligned 3 pixels from the edge: for a cell 200 wide with 2 icons it starts
    // at 197 - 2 * kIconSize.
    detPnl->setGeometry(width() - 3 - kIconSize * n, 3, kIconSize * n, kIconSize);
    // Icons are placed left to right in the order findChildren returns them.
    for (int i = 0; i < n; ++i) icons[i]->setGeometry(kIconSize * i, 0, kIconSize, kIconSize);
}

// --- no signal, fitted picture, zoom ---

void TOneScreen::SetNoSignal(bool Value)
{
    FNoSignal = Value;
    // Also on return of the signal, so the text goes before the next picture comes.
    if (FUsed) Repaint();
}

void TOneScreen::InitZoomPanel()
{
    // Created once; later calls keep the existing panel and its geometry.
    if (ZoomSurface) return;
    ZoomSurface = new TZoommPanel(this);
    ZoomSurface->setGeometry(0, 0, width(), height());
    // Lowered below the cell's other children, so the icon panel stays on top.
    ZoomSurface->lower();
    ZoomSurface->show();
    updateSurfaceSize();
    update();
}

TCellRect TOneScreen::zoomRect() const
{
    // Without a panel the whole cell is the zoom rectangle.
    if (!ZoomSurface) return {0, 0, width(), height()};
    const QRect g = ZoomSurface->geometry();
    return {g.x(), g.y(), g.width(), g.height()};
}

void TOneScreen::setZoomRect(const TCellRect& r)
{
    if (!ZoomSurface) return;
    ZoomSurface->setGeometry(toQRect(r));
    update();   // the cell's own background shows around a smaller panel
}

void TOneScreen::Setproportional(bool Value)
{
    Fproportional = Value;
    // Fitting creates the panel and gives it proportionalRect; turning it off returns an existing
    // panel to the full cell but keeps it.
    if (Value) {
        InitZoomPanel();
        setZoomRect(proportionalRect(width(), height()));
    } else if (ZoomSurface) {
        setZoomRect({0, 0, width(), height()});
    }
}

void TOneScreen::WheelZoomIn(QPoint cursor)
{
    if (!FUsed) return;
    InitZoomPanel();
    const TCellRect r = zoomRect();
    // Past kZoomMaxWidth the rectangle stops growing, but the camera is still told its position.
    if (r.width < kZoomMaxWidth) {
        // The cursor is taken relative to the panel's top left corner.
        const QPoint p = cursor - QPoint(r.left, r.top);
        ++ZoomCount;
        setZoomRect(zoomInRect(r, p.x(), p.y()));
    }
    newPositionOfCam();
}

void TOneScreen::WheelZoomOut(QPoint cursor)
{
    if (!FUsed) return;
    // At zoom level 0 wheeling out restores the fitted or full rectangle; the level is only
    // lowered while above 0, so it never goes negative.
    if (ZoomCount == 0 && ZoomSurface) {
        Setproportional(Fproportional);
    } else if (ZoomCount > 0) {
        const TCellRect r = zoomRect();
        const QPoint p = cursor - QPoint(r.left, r.top);
        --ZoomCount;
        setZoomRect(zoomOutRect(r, p.x(), p.y(), width(), height()));
    }
    newPositionOfCam();
}

void TOneScreen::newPositionOfCam()
{
    if (FPlayedCam) FPlayedCam->NewPosition();
}

void TOneScreen::ScreenResize()
{
    // A resize discards the zoom level and reapplies fitting to the new size.
    if (ZoomSurface) {
        ZoomCount = 0;
        Setproportional(Fproportional);
    }
    updateSurfaceSize();
    newPositionOfCam();
    SortIcons();
}

// --- the picture ---

void TOneScreen::updateSurfaceSize()
{
    if (!surface_) return;
    const QRect r = GetPlayRect();
    surface_->setSize(r.width(), r.height());
}

void TOneScreen::pictureArrived()
{
    // The exchange returns the old flag, so while one repaint is queued further pictures queue
    // nothing; the flag is cleared inside the queued call before its checks, so the next picture
    // can queue again.
    if (repaintQueued_.exchange(true)) return;
    // Queued to this object: dropped by Qt if the cell is gone by then.
    QMetaObject::invokeMethod(
        this,
        [this] {
            repaintQueued_ = false;
            if (!FUsed || FNoSignal) return;
            if (ZoomSurface) ZoomSurface->update();
            else update();
        },
        Qt::QueuedConnection);
}

bool TOneScreen::paintPicture(QPainter& p, const QRect& target) const
{
    if (!surface_) return false;
    // False without a surface; otherwise whatever withPicture reports, which paintEvent uses to
    // decide whether to fill the background.
    return surface_->withPicture([&](const std::uint8_t* pixels, int w, int h, int stride, std::uint64_t) {
        // Wraps the surface's buffer; nothing is copied.
        const QImage frame(pixels, w, h, stride, QImage::Format_RGB32);
        // A picture of the target's size is drawn unscaled; any other size is scaled into the
        // target.
        if (w == target.width() && h == target.height()) p.drawImage(target.topLeft(), frame);
        else p.drawImage(target, frame);   // a picture of the size before a resize
    });
}

void TOneScreen::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const bool live = FUsed && !FNoSignal;
    // Painting order: a live cell without a panel shows only its picture when one exists;
    // otherwise the background is filled, live cells stop there, and an idle cell shows either the
    // owner's logo or the no-video text.
    if (live && !ZoomSurface && paintPicture(p, rect())) return;
    p.fillRect(rect(), kCellBack);
    if (live) return;   // the zoom panel, or the next picture, draws the video
    if (!FUsed && owner_ && owner_->PaintLogo) {
        const QImage& logo = owner_->K3SS.LogoOriginal;
        if (!logo.isNull())
            p.drawImage(QPoint(width() / 2 - logo.width() / 2, height() / 2 - logo.height() / 2), logo);
    } else if (FNoSignal) {
        QFont f = font();
        // The text size is 5 percent of the width, rounded half to even and at least 1: a width of
        // 250 gives 12.5, which becomes 12.
        f.setPointSize(std::max(1, roundHalfEven(width() * 0.05)));
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("NO VIDEO"));
    }
}

void TOneScreen::resizeEvent(QResizeEvent*) { ScreenResize(); }

// --- mouse and drag and drop: forwarded to the multi-screen ---

void TOneScreen::wheelEvent(QWheelEvent* e)
{
    const QPoint cursor = e->position().toPoint();
    // Up zooms in, down zooms out, a zero vertical delta does neither; the event is accepted in
    // every case so the parent does not receive it.
    if (e->angleDelta().y() > 0) WheelZoomIn(cursor);
    else if (e->angleDelta().y() < 0) WheelZoomOut(cursor);
    e->accept();
}

void TOneScreen::mousePressEvent(QMouseEvent* e)
{
    pressPos_ = e->position().toPoint();
    // Every press is passed to the owner, but only a left press arms a drag.
    dragArmed_ = e->button() == Qt::LeftButton;
    if (owner_) owner_->ScreenMouseDown(this, e->button(), e->globalPosition().toPoint());
    e->accept();
}

void TOneScreen::mouseMoveEvent(QMouseEvent* e)
{
    if (!dragArmed_ || !(e->buttons() & Qt::LeftButton)) return;
    // The drag starts after 10 pixels of Manhattan distance with the left button still held.
    if ((e->position().toPoint() - pressPos_).manhattanLength() < kDragStartDistance) return;
    dragArmed_ = false;
    startCellDrag();
}

void TOneScreen::mouseReleaseEvent(QMouseEvent*) { dragArmed_ = false; }

QMimeData* TOneScreen::makeDragMimeData() const
{
    auto* mime = new QMimeData;
    // The payload is this cell's target id in decimal; the receiver resolves it with fromTargetId,
    // which gives nullptr once the cell is gone.
    mime->setData(QString::fromLatin1(kScreenCellMimeType), QByteArray::number(qulonglong(targetId())));
    return mime;
}

void TOneScreen::startCellDrag()
{
    auto* drag = new QDrag(this);   // deleted by Qt when the drag ends
    drag->setMimeData(makeDragMimeData());
    drag->exec(Qt::MoveAction);
}

void TOneScreen::mouseDoubleClickEvent(QMouseEvent* e)
{
    // A double click disarms any pending drag before the owner handles it.
    dragArmed_ = false;
    if (owner_) owner_->ScreenDblClick(this);
    e->accept();
}

void TOneScreen::dragEnterEvent(QDragEnterEvent* e)
{
    // Whether a drag can land here is decided by the owner, for entering and moving alike.
    if (owner_ && owner_->ScreenDragOver(this, e->mimeData())) e->acceptProposedAction();
    else e->ignore();
}

void TOneScreen::dragMoveEvent(QDragMoveEvent* e)
{
    if (owner_ && owner_->ScreenDragOver(this, e->mimeData())) e->acceptProposedAction();
    else e->ignore();
}

void TOneScreen::dropEvent(QDropEvent* e)
{
    if (!owner_) return;
    // The owner handles the drop, and the event is accepted afterwards in every case.
    owner_->ScreenDragDrop(this, e->mimeData());
    e->acceptProposedAction();
}

} // namespace k3

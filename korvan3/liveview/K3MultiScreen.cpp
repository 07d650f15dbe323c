// The multi-screen view; see K3MultiScreen.h.
#include "korvan3/liveview/K3MultiScreen.h"

#include "korvan3/controls/Skin.h"
#include "korvan3/core/Cam.h"
#include "korvan3/liveview/MultiScreenFile.h"
#include "platform/MessageBox.h"
#include "platform/ProgramFolder.h"

#include <QAction>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <utility>

namespace k3 {
namespace {

// One function-local static shared by every multi-screen; the QPointer turns null when its cell is
// deleted, so programSelectedScreen never hands out a deleted cell.
QPointer<TOneScreen>& programSelected()
{
    static QPointer<TOneScreen> cell;
    return cell;
}

// A cell drag carries the source cell's target id as decimal text; text that doesn't parse yields
// null, otherwise TOneScreen::fromTargetId resolves the id.
TOneScreen* cellOfMime(const QMimeData* mime)
{
    const QString type = QString::fromLatin1(kScreenCellMimeType);
    if (!mime || !mime->hasFormat(type)) return nullptr;
    bool ok = false;
    const qulonglong id = mime->data(type).toULongLong(&ok);
    return ok ? TOneScreen::fromTargetId(id) : nullptr;
}

QImage loadLogo()
{
    QImage logo;
    logo.load(QString::fromStdString((skinFolder() / "ms_logo.png").string()));   // missing: stays null
    return logo;
}

} // namespace

// --- selector ---

TSelector::TSelector(QWidget* parent) : QWidget(parent)
{
    // Clicks and drops pass through the frame to the cell beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TSelector::setColor(const QColor& c)
{
    color_ = c;
    update();
}

void TSelector::resizeEvent(QResizeEvent*)
{
    const QRegion outer(rect());
    // The mask is the rect minus its 2-pixel inset, so a 104x84 frame keeps only a 2-pixel border
    // and its interior belongs to the cell underneath.
    setMask(outer.subtracted(QRegion(rect().adjusted(2, 2, -2, -2))));
}

void TSelector::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), color_);   // the mask leaves only the 2-pixel ring
}

// --- full-screen form ---

TFullScreenForm::TFullScreenForm(TK3MultiScreen* owner)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), owner_(owner)
{
    setWindowTitle(QStringLiteral("Korvan3"));
}

void TFullScreenForm::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (FullScreenSurface.isNull()) p.fillRect(rect(), skinColor(scGradientBottom));
    else p.drawImage(rect(), FullScreenSurface);
}

void TFullScreenForm::keyPressEvent(QKeyEvent* e)
{
    // Esc goes through the owner, which reparents the view back and hides this form.
    if (e->key() == Qt::Key_Escape) {
        owner_->SetFullScreen(false);
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

// --- multi-screen ---

TK3MultiScreen::TK3MultiScreen(QWidget* parent) : QWidget(parent)
{
    Selector = new TSelector(this);
    Selector->hide();
    K3SS.LogoOriginal = loadLogo();
    // Icon tiles lie side by side, kIconSize square each; tile i is cut from x = i * kIconSize.
    const QImage icons = loadKeyedBitmap(sharedPicturePath(QStringLiteral("skins\\alarmIcons.bmp")));
    for (int i = 0; i < 2; ++i) {
        QImage tile(TOneScreen::kIconSize, TOneScreen::kIconSize, QImage::Format_ARGB32_Premultiplied);
        tile.fill(Qt::transparent);   // a missing bitmap leaves the tiles blank
        if (!icons.isNull()) {
            QPainter p(&tile);
            p.drawImage(QPoint(0, 0), icons, QRect(i * TOneScreen::kIconSize, 0, TOneScreen::kIconSize,
                                                   TOneScreen::kIconSize));
        }
        il[static_cast<std::size_t>(i)] = QPixmap::fromImage(tile);
    }
    // Creates the first cell, so the view never starts empty, and frames it with the selector.
    SetCount(1);

    // Alt+Enter toggles full screen wherever the focus is inside the view.
    auto* toggle = new QAction(this);
    toggle->setShortcuts({QKeySequence(Qt::ALT | Qt::Key_Return), QKeySequence(Qt::ALT | Qt::Key_Enter)});
    toggle->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(toggle, &QAction::triggered, this, [this] { SetFullScreen(!FFullScreen); });
    addAction(toggle);
}

TK3MultiScreen::~TK3MultiScreen()
{
    if (FullScreenForm) {
        // The view lives in the form while in full screen: take it out first.
        if (parentWidget() == FullScreenForm.get()) setParent(nullptr);
        // The form is a top-level window with no parent, so it is closed and freed here.
        FullScreenForm->close();
        FullScreenForm.reset();
    }
}

TOneScreen* TK3MultiScreen::programSelectedScreen() { return programSelected().data(); }

TOneScreen* TK3MultiScreen::screen(int i) const
{
    // Out-of-range indices, negative ones included, give null instead of reading past the list.
    if (i < 0 || i >= static_cast<int>(VideoScreen.size())) return nullptr;
    return VideoScreen[static_cast<std::size_t>(i)];
}

QPixmap TK3MultiScreen::detectorIcon(int imgIndex) const
{
    // An imgIndex outside DetIcoList gives a null pixmap.
    if (imgIndex < 0 || imgIndex >= static_cast<int>(DetIcoList.size())) return {};
    return DetIcoList[static_cast<std::size_t>(imgIndex)];
}

void TK3MultiScreen::clearMaximized()
{
    // Called before count changes and resizes, because a saved oldSize belongs to the previous
    // arrangement.
    for (TOneScreen* cell : VideoScreen) cell->Maximized = false;
}

void TK3MultiScreen::SetCount(std::int64_t Value)
{
    clearMaximized();
    // chooseScreens turns the raw value into a cell count and a type; per the header, 0 or less
    // gives one cell.
    const TScreenChoice choice = chooseScreens(Value);
    const int oldType = ScreenType;
    ScreenType = choice.type;
    // The cell list changes only when the number of cells does; the same count with another type
    // only re-lays out the cells.
    if (choice.count != FCount) {
        if (choice.count > FCount) {
            for (int i = FCount; i < choice.count; ++i) {
                auto* cell = new TOneScreen(this);
                cell->index = i;
                VideoScreen.push_back(cell);
                cell->show();
            }
        } else {
            // Cells are removed from the back. A used cell first swaps (with its index) with the
            // first empty kept cell, so its camera survives: going from 4 to 1 with a camera in
            // cell 3 and cell 0 empty, cell 3's widget moves to slot 0 and the empty widget is
            // deleted.
            for (int i = FCount - 1; i >= choice.count; --i) {
                auto& slot = VideoScreen[static_cast<std::size_t>(i)];
                if (slot->Used()) {
                    // The camera moves to a cell that stays.
                    for (int j = 0; j < choice.count; ++j) {
                        auto& other = VideoScreen[static_cast<std::size_t>(j)];
                        if (other->Used()) continue;
                        std::swap(slot, other);
                        std::swap(slot->index, other->index);
                        break;
                    }
                }
                // Still used here only when every kept cell was used; its camera is stopped before
                // the cell is deleted.
                if (slot->Used() && slot->PlayedCam()) slot->PlayedCam()->Stop();
                TOneScreen* gone = slot;
                // Position i is always the last element, since i walks down from the end.
                VideoScreen.pop_back();
                delete gone;
            }
        }
        // Taking FCount from the vector keeps the two in step.
        FCount = static_cast<std::int32_t>(VideoScreen.size());
        ArrangeScreens();
    } else if (oldType != ScreenType) {
        ArrangeScreens();
    }
    // After any change the selector frames cell 0.
    if (TOneScreen* first = screen(0)) {
        frameCell(first);
        Selector->show();
        first->update();
    }
}

void TK3MultiScreen::ArrangeScreens()
{
    // arrangeScreens gives one rectangle per cell and the small-logo size for the type, count and
    // current size.
    const TScreenArrangement a = arrangeScreens(ScreenType, FCount, width(), height());
    SmalLogoW = a.SmalLogoW;
    SmalLogoH = a.SmalLogoH;
    // One batch: nothing is painted until every cell is in place.
    setUpdatesEnabled(false);
    // Bounded by both lists; negative sizes are clamped to 0 for setGeometry.
    for (std::size_t i = 0; i < VideoScreen.size() && i < a.cells.size(); ++i) {
        const TCellRect& r = a.cells[i];
        VideoScreen[i]->setGeometry(r.left, r.top, std::max(0, r.width), std::max(0, r.height));
    }
    setUpdatesEnabled(true);
    Selector->show();
}

void TK3MultiScreen::frameCell(const TOneScreen* cell)
{
    if (!cell) return;
    // Extends 2 pixels past the cell on every side, which matches the selector's 2-pixel ring;
    // raise keeps it above the cells.
    Selector->setGeometry(cell->geometry().adjusted(-2, -2, 2, 2));
    Selector->raise();
}

void TK3MultiScreen::resizeEvent(QResizeEvent*) { MultiScreenResize(); }

void TK3MultiScreen::MultiScreenResize()
{
    // Arrange first so a maximized cell gets its grid rect back, then clear the flags, then
    // reframe the selected cell.
    ArrangeScreens();
    clearMaximized();
    frameCell(screen(FSelectedScreen));
}

void TK3MultiScreen::Exchange(TOneScreen* source, TOneScreen* sender)
{
    if (!source || !sender) return;
    // Both cells leave the maximized state before swapping, so only grid rectangles are exchanged.
    for (TOneScreen* cell : {sender, source}) {
        if (!cell->Maximized) continue;
        cell->setGeometry(cell->oldSize);
        cell->Maximized = false;
    }
    QWidget* parent = source->parentWidget();
    // A shared parent means one multi-screen: the widgets swap list positions, geometry and index,
    // and each camera stays with its cell.
    if (parent && parent == sender->parentWidget()) {
        TK3MultiScreen* ms = source->multiScreen();
        auto& list = ms->VideoScreen;
        auto a = std::find(list.begin(), list.end(), source);
        auto b = std::find(list.begin(), list.end(), sender);
        if (a != list.end() && b != list.end()) std::iter_swap(a, b);
        const QRect ga = source->geometry();
        source->setGeometry(sender->geometry());
        sender->setGeometry(ga);
        std::swap(source->index, sender->index);
        return;
    }
    // Across two multi-screens the cameras move instead; each is given its new cell and remembers
    // its old one, and an empty cell contributes nothing.
    TCam* fromSource = source->Used() ? source->PlayedCam() : nullptr;
    TCam* fromSender = sender->Used() ? sender->PlayedCam() : nullptr;
    if (fromSource) {
        fromSource->newScreen(sender);
        fromSource->oldScreen = source;
    }
    if (fromSender) {
        fromSender->newScreen(source);
        fromSender->oldScreen = sender;
    }
    sender->Repaint();
    source->Repaint();
}

void TK3MultiScreen::SetSelectedScreen(std::int32_t Value)
{
    TOneScreen* cell = screen(Value);
    if (!cell) return;   // not a cell of this view
    // The previous cell is deselected only when FSelectedScreen still names a cell.
    if (TOneScreen* previous = screen(FSelectedScreen)) previous->SetSelected(false);
    FSelectedScreen = Value;
    cell->SetSelected(true);
    if (!cell->hasFocus()) cell->setFocus(Qt::OtherFocusReason);
    frameCell(cell);
    programSelected() = cell;
    // The tree hook fires only for a used cell with a camera and only when a hook is set.
    if (cell->Used() && cell->PlayedCam() && onSelectCam) onSelectCam(cell->PlayedCam());
}

void TK3MultiScreen::SelectScreen(TOneScreen* Screen)
{
    auto it = std::find(VideoScreen.begin(), VideoScreen.end(), Screen);
    if (it == VideoScreen.end()) return;
    const auto i = static_cast<std::int32_t>(it - VideoScreen.begin());
    // Nothing happens when the cell is already selected, so focus and the tree hook don't fire
    // again.
    if (i == FSelectedScreen && Screen->Selected()) return;
    SetSelectedScreen(i);
}

void TK3MultiScreen::SetSelectionColor(const QColor& c)
{
    FSelectionColor = c;
    Selector->setColor(c);
}

void TK3MultiScreen::LoadSkin()
{
    SetSelectionColor(skinColor(scSelectionFrame));
    K3SS.LogoOriginal = loadLogo();
    // Cells repaint so empty ones pick up the new logo.
    for (TOneScreen* cell : VideoScreen) cell->update();
}

// --- mouse, drag and drop ---

void TK3MultiScreen::ScreenMouseDown(TOneScreen* cell, Qt::MouseButton button, const QPoint& globalPos)
{
    // Exceptions from selection or the hooks end in an error box instead of leaving the event
    // handler.
    try {
        // Any button selects first, so the menus and add-on hook see the pressed cell as selected.
        SetSelectedScreen(cell->index);
        if (button == Qt::RightButton) {
            if (cell->Used()) {
                if (screenMenu) screenMenu(cell, globalPos);
            } else if (PopupMenu) {
                PopupMenu->popup(globalPos);
            }
        } else if (TCam* cam = cell->PlayedCam(); cam && onAddonSelectScreen) {
            onAddonSelectScreen(cam);
        }
    } catch (...) {
        platform::MessageBox("TK3MultiScreen.MouseDown", "", platform::MB_ICONERROR);
    }
}

bool TK3MultiScreen::ScreenDragOver(TOneScreen* target, const QMimeData* mime) const
{
    // A cell drag is accepted anywhere but on its own cell; otherwise only a valid camera-tree
    // payload is accepted.
    if (TOneScreen* source = cellOfMime(mime)) return source != target;
    return camTreeDragItemOf(mime).has_value();
}

void TK3MultiScreen::ScreenDragDrop(TOneScreen* target, const QMimeData* mime)
{
    try {
        if (TOneScreen* source = cellOfMime(mime)) {
            // A drop onto itself, or between two empty cells, does nothing.
            if (source == target || (!source->Used() && !target->Used())) return;
            Exchange(source, target);
            // Both cells' cameras get NewPosition after the exchange, since their cells moved.
            if (TCam* cam = source->PlayedCam()) cam->NewPosition();
            if (TCam* cam = target->PlayedCam()) cam->NewPosition();
            return;
        }
        if (auto item = camTreeDragItemOf(mime)) dropFromCamTree(target, *item);
    } catch (...) {
        platform::MessageBox("Drop Down", "", platform::MB_ICONERROR);
    }
}

void TK3MultiScreen::dropFromCamTree(TOneScreen* target, const TCamTreeDragItem& item)
{
    // Without the hook nothing is resolved and nothing plays.
    const std::vector<TCam*> cams = camerasOfDrop ? camerasOfDrop(item) : std::vector<TCam*>{};
    if (item.isCamera) {
        // A camera drop plays the first resolved camera in the target cell.
        if (cams.empty()) return;
        cams.front()->Play(target);
        target->Repaint();
        return;
    }
    // A source: its cameras in list order on the target and the cells after it.
    int next = target->index;
    // Four cameras dropped on index 2 of a 4-cell view play in cells 2 and 3; the rest stop at
    // screen(4), which is null.
    for (TCam* cam : cams) {
        TOneScreen* cell = screen(next++);
        if (!cell) break;
        cam->Play(cell);
        cell->Repaint();
    }
}

void TK3MultiScreen::ScreenDblClick(TOneScreen* cell)
{
    // Restores the saved rectangle and shows the selector again, or saves the rectangle, covers
    // the whole view and hides the selector, which would otherwise frame the cell's old place.
    if (cell->Maximized) {
        cell->setGeometry(cell->oldSize);
        cell->Maximized = false;
        Selector->show();
        Selector->raise();
    } else {
        cell->oldSize = cell->geometry();
        cell->setGeometry(0, 0, width(), height());
        cell->Maximized = true;
        cell->raise();
        Selector->hide();
    }
    // The camera is told of the new size in both directions.
    if (TCam* cam = cell->PlayedCam()) cam->NewPosition();
}

// --- full screen ---

void TK3MultiScreen::SetFullScreen(bool Value)
{
    // A repeat of the current value returns early, so the saved parent and bounds are not
    // overwritten.
    if (Value == FFullScreen) return;
    FFullScreen = Value;
    if (Value) {
        if (!FullScreenForm) FullScreenForm = std::make_unique<TFullScreenForm>(this);
        const QList<QScreen*> monitors = QGuiApplication::screens();
        // The first screen's geometry is used, with 1024x768 when the list is empty.
        const QRect bounds = monitors.isEmpty() ? QRect(0, 0, 1024, 768) : monitors.first()->geometry();
        FullScreenForm->setGeometry(bounds);
        // Parent, flags and bounds are saved before reparenting so leaving full screen can restore
        // them.
        oldParent_ = parentWidget();
        oldFlags_ = windowFlags();
        OldBounds = geometry();
        setParent(FullScreenForm.get());
        setGeometry(0, 0, bounds.width(), bounds.height());
        show();
        // A surface of the view's size gets the skin gradient; the form paints it behind the view.
        FullScreenForm->FullScreenSurface = QImage(size(), QImage::Format_RGB32);
        paintBackgroundGradient(FullScreenForm->FullScreenSurface);
        FullScreenForm->show();
    } else {
        // When the old parent is gone (QPointer null) the view becomes a top-level window with its
        // old flags.
        if (oldParent_) setParent(oldParent_);
        else setParent(nullptr, oldFlags_);
        setGeometry(OldBounds);
        show();
        if (FullScreenForm) FullScreenForm->hide();
    }
    // Cells are re-laid out for the new size in both directions.
    MultiScreenResize();
}

// --- file ---

void TK3MultiScreen::Save()
{
    Save(platform::programFolder());
}

bool TK3MultiScreen::Save(const std::filesystem::path& folder)
{
    // Stores type and count under this view's ScreenNum; the result is the writer's.
    return writeMultiScreenFile(multiScreenFilePath(folder, ScreenNum), {ScreenType, FCount});
}

bool TK3MultiScreen::Load()
{
    return Load(platform::programFolder());
}

bool TK3MultiScreen::Load(const std::filesystem::path& folder)
{
    const auto record = readMultiScreenFile(multiScreenFilePath(folder, ScreenNum));
    // A missing or unreadable file returns false and leaves the layout unchanged.
    if (!record) return false;
    // multiScreenCountValue turns the stored record back into a value for SetCount.
    SetCount(multiScreenCountValue(*record));
    return true;
}

} // namespace k3

// The mini monitor; see MiniMonitor.h.
#include "korvan3/liveview/MiniMonitor.h"

#include "common/K3Logger.h"
#include "korvan3/controls/GraphicButton.h"
#include "korvan3/controls/Skin.h"
#include "korvan3/core/Cam.h"
#include "korvan3/liveview/K3MultiScreen.h"
#include "korvan3/liveview/OneScreen.h"
#include "korvan3/liveview/ScreenLayout.h"
#include "platform/LocalWindows.h"

#include <QCloseEvent>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QSystemTrayIcon>

#include <algorithm>

namespace k3 {

namespace {

// The tool window that holds the camera tree for a while.
class TTreeToolForm : public QWidget {
public:
    // The form is a top-level tool window with no parent.
    TTreeToolForm() : QWidget(nullptr, Qt::Tool)
    {
        // Closing the form deletes it, so CloseTreeWindow needs nothing more than close().
        setAttribute(Qt::WA_DeleteOnClose);
        // Closing the borrowed-tree window never ends the application.
        setAttribute(Qt::WA_QuitOnClose, false);
        setWindowTitle(QStringLiteral("cam tree"));
    }
    std::function<void()> onClose;

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // Each direct child, which is the borrowed camera tree, is stretched over the whole form.
        for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            child->setGeometry(rect());
            child->update();
        }
    }
    void closeEvent(QCloseEvent* e) override
    {
        // onClose hands the tree back to its old parent before the form is deleted, because
        // otherwise deleting the form would delete the tree along with it.
        if (onClose) onClose();
        e->accept();
    }
};

} // namespace

TForm3::TForm3(QWidget* mainForm, IMonitorScreens& screens)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), MainForm(mainForm), screens_(screens)
{
    setWindowTitle(QString::fromLatin1(kCaption));
    setAttribute(Qt::WA_QuitOnClose, false);
    // paintEvent always covers the whole window, either with the surface or with a plain fill.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // TopOffset is both the height of the title strip and the side of each square button.
    TopOffset = 25;
    MiniMS = new TK3MultiScreen(this);
    MiniMS->setObjectName(QStringLiteral("miniMultiScreen"));
    SetCount(4);
    // A button's Tag is its index, which ButtonClick switches on; the tooltips follow the same
    // order.
    for (int i = 0; i < 5; ++i) {
        auto* b = new TGraphicButton(this);
        b->Name = QStringLiteral("control_MMS_%1").arg(i);
        b->setObjectName(b->Name);
        b->Tag = i;
        b->setParentBackground(&surface);
        b->setToolTip(QStringList{"Hide", "Stay on top", "Camera tree", "4 cells / 1 cell", "Close"}[i]);
        connect(b, &TGraphicButton::clicked, this, [this](TGraphicButton* s) { ButtonClick(s->Tag); });
        ControlButtons[static_cast<std::size_t>(i)] = b;
    }
    // Without a notification area, trycn1 stays null and hiding turns into minimising (see
    // hideToTray).
    if (screens_.trayAvailable()) {
        trycn1 = new QSystemTrayIcon(this);
        trycn1->setToolTip(QStringLiteral("Korvan3"));
        connect(trycn1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
            if (r == QSystemTrayIcon::DoubleClick) TrayDoubleClick();
            else if (r == QSystemTrayIcon::Trigger) TrayClick();
        });
    }
    resize(320, 240);
    platform::WindowServer::Handlers handlers;
    // When another start of the program asks to bring a window to the front, this window reacts
    // only while inUse_ is set.
    handlers.bringToFront = [this] {
        if (!inUse_) return;
        WriteLog("Another start of the program: mini monitor brought to front");
        if (isMinimized() || !isVisible()) showNormal();
        raise();
        activateWindow();
    };
    windowServer_ = std::make_unique<platform::WindowServer>(kCaption, std::move(handlers));
}

TForm3::~TForm3()
{
    // A borrowed camera tree goes home before this window goes.
    if (treeInfo.Visiable) CloseTreeWindow();
    // The window server is released in the destructor body, before the members its handler reaches
    // through this are destroyed.
    windowServer_.reset();
}

void TForm3::SetCount(std::int32_t Value)
{
    // FCount is kept so that button 3 can switch between 1 and 4 cells.
    FCount = Value;
    MiniMS->SetCount(Value);
}

void TForm3::SetTopMost(bool Value)
{
    FTopMost = Value;
    const bool shown = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, Value);
    if (shown) show();   // changing the flags hides the window
}

void TForm3::LoadSkin()
{
    // An empty size would give a null image; paintEvent then fills the window with the gradient's
    // bottom colour.
    if (!size().isEmpty()) {
        surface = QImage(size(), QImage::Format_RGB32);
        paintBackgroundGradient(surface);
    }
    MiniMS->LoadSkin();
    const auto buttons = skinFolder() / "Buttons";
    for (TGraphicButton* b : ControlButtons) b->LoadSkin(buttons);
    if (trycn1) {
        const QImage icon = loadKeyedBitmap(resolveNoCase(skinFolder(), QStringLiteral("CamTreeIco\\m_0.bmp")));
        // When the icon cannot be loaded, a 16x16 square in the selection frame colour is used
        // instead.
        QPixmap pix = icon.isNull() ? QPixmap(16, 16) : QPixmap::fromImage(icon);
        if (icon.isNull()) pix.fill(skinColor(scSelectionFrame));
        trycn1->setIcon(QIcon(pix));
    }
    update();
}

QRect TForm3::titleStrip() const
{
    // Button 4 is the leftmost button, so the strip runs from x 0 to just left of it. At width 320
    // it covers x 0 to 194 and y 0 to 24.
    return QRect(QPoint(0, 0), QPoint(ControlButtons[4]->x() - 1, TopOffset - 1));
}

void TForm3::placeControls()
{
    MiniMS->setGeometry(0, TopOffset, width(), std::max(0, height() - TopOffset));
    // Button i sits at width - 25 * (i + 1), so the buttons run right to left: Hide is at the
    // right edge and Close is 125 pixels in from it.
    for (int i = 0; i < 5; ++i)
        ControlButtons[static_cast<std::size_t>(i)]->setGeometry(width() - TopOffset * (i + 1), 0, TopOffset,
                                                                 TopOffset);
}

void TForm3::resizeEvent(QResizeEvent*)
{
    // The buttons are redrawn after the surface is rebuilt, because they draw the surface as their
    // background.
    placeControls();
    if (!size().isEmpty()) {
        surface = QImage(size(), QImage::Format_RGB32);
        paintBackgroundGradient(surface);
    }
    for (TGraphicButton* b : ControlButtons) b->Draw();
}

void TForm3::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (surface.isNull()) p.fillRect(rect(), skinColor(scGradientBottom));
    else p.drawImage(0, 0, surface);
}

// --- showing and closing ---

void TForm3::FormShow()
{
    const auto monitors = screens_.monitors();
    if (!monitors.empty()) {
        const TMonitorInfo& m = monitors.front();
        // The width is 30% of the primary screen's width. For example, on a 1920x1080 screen with
        // a work area 1040 high: w = 576, top = 1080 - 576 = 504, height = 1040 - 504 = 536, and
        // the window is flush with the work area's right edge.
        const int w = roundHalfEven(0.3 * m.geometry.width());
        // Bottom right of the primary screen, above whatever the work area leaves out.
        const int right = m.available.x() + m.available.width();
        const int bottom = m.available.y() + m.available.height();
        const int top = m.geometry.y() + m.geometry.height() - w;
        // The height never drops below the title strip.
        setGeometry(right - w, top, w, std::max(TopOffset, bottom - top));
    }
    show();
    raise();
    if (trycn1) trycn1->show();
    if (reportEvent) reportEvent(kEventShown);
}

void TForm3::ShowFrom(TK3MultiScreen& ms)
{
    // inUse_ is set first, so bringing to front and closing act on this showing.
    inUse_ = true;
    FormShow();
    int next = 0;
    // Cameras are taken in cell order, starting at the selected cell, into consecutive mini cells.
    // For example, with cameras in cells 2, 3, 5, 6 and 8, selected cell 2 and 4 mini cells,
    // cameras 2, 3, 5 and 6 go to mini cells 0 to 3, and the loop stops when cell 8 finds no fifth
    // mini cell.
    for (int i = ms.SelectedScreen(); i < ms.Count(); ++i) {
        TOneScreen* cell = ms.screen(i);
        TCam* cam = cell && cell->Used() ? cell->PlayedCam() : nullptr;
        if (!cam) continue;
        TOneScreen* mini = MiniMS->screen(next++);
        if (!mini) break;
        cam->Play(mini);
    }
}

void TForm3::closeEvent(QCloseEvent* e)
{
    // A close while the window is not in use does no restoring.
    if (inUse_) FormClose();
    e->accept();
}

void TForm3::FormClose()
{
    // inUse_ is cleared before the restore, so a bring-to-front request that arrives during
    // closing is ignored.
    inUse_ = false;
    if (treeInfo.Visiable) CloseTreeWindow();
    // The main form is shown again before the cameras go back to their cells.
    if (MainForm) MainForm->show();
    RestoreVideos();
    if (trycn1) trycn1->hide();
    if (reportEvent) reportEvent(kEventClosed);
}

TOneScreen* TForm3::liveCell(const void* cell) const
{
    if (!cell || !liveScreens) return nullptr;
    // The remembered cell is trusted only while one of the live multi-screens
    // still has it: a layout may have removed it since.
    for (TK3MultiScreen* ms : liveScreens())
        for (TOneScreen* c : ms->screens())
            if (static_cast<const void*>(static_cast<ICamCell*>(c)) == cell) return c;
    return nullptr;
}

void TForm3::RestoreVideos()
{
    // The mini cell list is copied before any Play or Stop.
    const std::vector<TOneScreen*> cells = MiniMS->screens();
    for (TOneScreen* cell : cells) {
        TCam* cam = cell->Used() ? cell->PlayedCam() : nullptr;
        if (!cam) continue;
        if (TOneScreen* old = liveCell(cam->oldScreen)) {
            // A camera goes back to its old cell when that cell is free; otherwise it takes the
            // first free cell of the same multi-screen; when none is free it is left where it is.
            if (!old->Used()) {
                cam->Play(old);
            } else if (TK3MultiScreen* owner = old->multiScreen()) {
                const auto& list = owner->screens();
                auto free = std::find_if(list.begin(), list.end(), [](TOneScreen* c) { return !c->Used(); });
                if (free != list.end()) cam->Play(*free);
            }
        } else {
            // A camera whose old cell no longer exists in any live multi-screen is stopped.
            cam->Stop();
        }
    }
}

// --- buttons, title strip, notification icon ---

void TForm3::hideToTray()
{
    if (trycn1) {
        hide();
        return;
    }
    // No notification area: the taskbar keeps the window reachable.
    static bool told = false;
    if (!told) {
        WriteLog("No notification area on this desktop: the mini monitor is minimised instead of hidden");
        told = true;
    }
    showMinimized();
}

void TForm3::ButtonClick(int tag)
{
    switch (tag) {
    case 0:
        hideToTray();
        break;
    case 1:
        SetTopMost(!FTopMost);
        break;
    case 2:
        if (!treeInfo.Visiable) OpenTreeWindow(QCursor::pos());
        break;
    case 3:
        // Any count other than 1, not only 4, switches to 1 cell.
        SetCount(FCount == 1 ? 4 : 1);
        break;
    case 4:
        close();
        break;
    default:
        break;
    }
}

void TForm3::OpenTreeWindow(QPoint mouse)
{
    if (treeInfo.Visiable || !cameraTree) return;
    QWidget* ct = cameraTree();
    if (!ct) return;
    auto* form = new TTreeToolForm;
    treeInfo.ct = ct;
    // The parent, geometry and visibility are remembered so that onClose can put the tree back
    // exactly as it was.
    treeInfo.OldParent = ct->parentWidget();
    treeInfo.oldBounds = ct->geometry();
    treeInfo.oldVisible = ct->isVisible();
    treeInfo.Visiable = true;
    treeInfo.TreeForm = form;
    form->onClose = [this] {
        QWidget* tree = treeInfo.ct;
        if (tree) {
            tree->setParent(treeInfo.OldParent);
            tree->setGeometry(treeInfo.oldBounds);
            tree->setVisible(treeInfo.oldVisible);
        }
        treeInfo.ct = nullptr;
        treeInfo.Visiable = false;
        treeInfo.TreeForm = nullptr;
    };
    ct->setParent(form);
    ct->show();
    const auto monitors = screens_.monitors();
    // When no monitor is reported, a screen 1024 pixels wide is assumed.
    const int screenWidth = monitors.empty() ? 1024 : monitors.front().geometry.width();
    // When the cursor is closer to the right edge than kToolWidth, the form is placed flush with
    // that edge; otherwise its left edge is at the cursor. It sits kToolHeight above the cursor,
    // but never above y 0.
    const int x = screenWidth - mouse.x() < kToolWidth ? screenWidth - kToolWidth : mouse.x();
    const int y = std::max(0, mouse.y() - kToolHeight);
    form->setGeometry(x, y, kToolWidth, kToolHeight);
    ct->setGeometry(form->rect());
    form->show();
}

void TForm3::CloseTreeWindow()
{
    // close() runs the form's closeEvent, which returns the tree through onClose, and the form is
    // then deleted.
    if (QWidget* form = treeInfo.TreeForm) form->close();
}

void TForm3::TrayClick()
{
    // A single click on the tray icon never shows a hidden window; it only raises a window that is
    // already visible.
    if (!isVisible()) return;
    raise();
    activateWindow();
}

// close() leads through closeEvent to FormClose while the window is in use.
void TForm3::TrayDoubleClick() { close(); }

void TForm3::mousePressEvent(QMouseEvent* e)
{
    // Only a left press inside the title strip starts a move; any other press gets the default
    // handling.
    if (e->button() != Qt::LeftButton || !titleStrip().contains(e->position().toPoint())) {
        QWidget::mousePressEvent(e);
        return;
    }
    moving_ = true;
    moved_ = false;
    // The cursor's offset from the frame is kept, so the window follows the cursor without
    // jumping.
    moveOffset_ = e->globalPosition().toPoint() - frameGeometry().topLeft();
}

void TForm3::mouseMoveEvent(QMouseEvent* e)
{
    if (!moving_) return;
    move(e->globalPosition().toPoint() - moveOffset_);
    moved_ = true;
}

void TForm3::mouseReleaseEvent(QMouseEvent*)
{
    // A press with no movement ends nothing, so a plain click on the strip tells the players
    // nothing.
    const bool ended = moving_ && moved_;
    moving_ = moved_ = false;
    if (!ended) return;
    // Players that draw into the cells learn the new place of their windows.
    for (TOneScreen* cell : MiniMS->screens())
        if (cell->Used() && cell->PlayedCam()) cell->PlayedCam()->StopMove();
}

} // namespace k3

// TOneScreen: one video cell of a multi-screen. A camera shows itself in a
// cell by handing the cell's video-surface handle to its player; the cell
// paints the latest picture of that surface, or the logo of an empty cell, or
// "NO VIDEO". It carries the status icons (recording, detectors) that camera
// threads post to it, the digital zoom of the wheel and the 4:3 fitted
// picture. Mouse, drag and drop and double click are handled by the owning
// multi-screen (TK3MultiScreen), as the cells only forward them.
//
// Threads: everything runs on the user-interface thread except AddIcoAsync,
// DelIcoAsync and SetNoSignal_async, which only post, and the surface's
// picture notification, which only queues a repaint.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>

#include "korvan3/core/CamCell.h"
#include "korvan3/liveview/ScreenLayout.h"
#include "platform/Messages.h"
#include "platform/VideoSurface.h"

class QMimeData;
class QPainter;

namespace k3 {

class TCam;
class TK3MultiScreen;
class TOneScreen;

// The two kinds of status icon of a cell; the ordinals travel in wParam.
enum class TInfoIco : int { iRecord = 0, iDetector = 1 };

// The child into which the picture goes while zoom or the fitted picture is
// in use. Mouse actions pass through it to the cell underneath.
class TZoommPanel : public QWidget {
public:
    explicit TZoommPanel(TOneScreen* cell);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    TOneScreen* cell_;
};

class TOneScreen : public QWidget, public platform::MessageTarget, public ICamCell {
    Q_OBJECT
public:
    // The cell's window messages.
    static constexpr std::uint32_t WM_ADDICO = platform::WM_USER + 1;     // ico, DetIndex
    static constexpr std::uint32_t WM_DELICO = platform::WM_USER + 2;     // ico, DetIndex
    static constexpr std::uint32_t WM_NOSIGNAL = platform::WM_USER + 3;   // Value
    static constexpr int kIconSize = 16;

    explicit TOneScreen(TK3MultiScreen* owner);
    ~TOneScreen() override;

    // --- virtual operations of the cell (add-on screens override them) ---
    virtual std::uintptr_t GetZoomHandle() const;
    void SetUsed(bool value) override;
    virtual void SetSelected(bool value);
    virtual QRect GetPlayRect() const;

    // --- ICamCell: what a camera uses ---
    // The one-argument forms take the TInfoIco ordinal, with detector index 0.
    void AddIcoAsync(int icon) override;
    void DelIcoAsync(int icon) override;
    bool Used() const override { return FUsed; }
    TCam* PlayedCam() const override { return FPlayedCam; }
    void SetPlayedCam(TCam* cam) override;
    void SetProportional(bool value) override { Setproportional(value); }
    std::uintptr_t SurfaceHandle() const override { return GetZoomHandle(); }
    void Repaint() override;
    bool PlacedInMultiScreen(std::int32_t& index, std::int32_t& screenNum) const override;
    bool ExchangeCells(ICamCell* target) override;

    // Any thread; posts WM_USER+1 / +2 / +3 to the cell.
    void AddIcoAsync(TInfoIco ico, int DetIndex);
    void DelIcoAsync(TInfoIco ico, int DetIndex);
    void SetNoSignal_async(bool Value);

    void AddIco(TInfoIco ico, int DetIndex);
    void DelIco(TInfoIco ico, int DetIndex);
    void SortIcons();
    // Name of an icon in the strip: "i_Rec", "i_MDH" or "i_" + four hex digits.
    static QString iconName(TInfoIco ico, int DetIndex);
    // The icons in strip order (their names), for the view and tests.
    QStringList iconNames() const;

    bool Selected() const { return FSelected; }
    bool NoSignal() const { return FNoSignal; }
    void SetNoSignal(bool Value);
    bool proportional() const { return Fproportional; }
    void Setproportional(bool Value);
    void InitZoomPanel();

    // One wheel step at the cursor position (cell coordinates).
    void WheelZoomIn(QPoint cursor);
    void WheelZoomOut(QPoint cursor);

    TK3MultiScreen* multiScreen() const { return owner_; }
    // The surface the player draws into (always the cell's own; its size
    // follows GetPlayRect).
    platform::VideoSurface& surface() { return *surface_; }
    // Looks a live cell up by its message-target id (drags carry the id).
    static TOneScreen* fromTargetId(platform::TargetId id);
    // What a drag of this cell carries (owned by the caller, usually a QDrag).
    QMimeData* makeDragMimeData() const;

    // Draws the latest picture into target (used by the cell and its zoom panel).
    bool paintPicture(QPainter& p, const QRect& target) const;

    // --- fields, in their declared order ---
    std::int32_t state = 0;
    bool Maximized = false;
    QRect oldSize;
    QWidget* detPnl = nullptr;
    bool Fproportional = false;
    std::int32_t ZoomCount = 0;
    bool FUsed = false;
    bool FNoSignal = false;
    bool FSelected = false;
    std::int32_t index = 0;
private:
    TCam* FPlayedCam = nullptr;   // not owned
    platform::LiveId playedCamId_ = 0;   // FPlayedCam's identity: is it still alive?
public:
    bool canAddMark = true;
    TZoommPanel* ZoomSurface = nullptr;

protected:
    void handleMessage(platform::Message& m) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    friend class TZoommPanel;
    void AssignCam();
    void ScreenResize();
    void newPositionOfCam();
    void updateSurfaceSize();
    void pictureArrived();   // any thread
    void setZoomRect(const TCellRect& r);
    TCellRect zoomRect() const;
    void startCellDrag();

    TK3MultiScreen* owner_;
    std::unique_ptr<platform::VideoSurface> surface_;
    std::atomic<bool> repaintQueued_{false};
    QPoint pressPos_;
    bool dragArmed_ = false;
};

} // namespace k3

// TForm3: the mini monitor - a small borderless window with a four-cell
// multi-screen that the operator switches to instead of the full main window.
// The main window hides itself and its cameras, from the selected cell on,
// move into the mini monitor's cells; closing the mini monitor shows the main
// window again and sends the cameras back. The window sits at the bottom
// right of the primary screen, is moved by its title strip, can stay on top,
// lends the camera tree to a small tool window and has an icon in the
// notification area (where the desktop has none, hiding it minimises it
// instead, so it can always be brought back). Its title is "Korvan3_MiniF":
// a second start of the program brings it forward while it is in use.
//
// Runs on the user-interface thread.
#pragma once

#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "korvan3/liveview/MonitorScreens.h"

class QSystemTrayIcon;

namespace k3 {

class TGraphicButton;
class TK3MultiScreen;
class TOneScreen;

namespace platform { class WindowServer; }

// The camera tree while the tool window has it.
struct TTreeInfo {
    QPointer<QWidget> ct;          // the camera tree control, or none
    QPointer<QWidget> OldParent;   // its parent before
    QRect oldBounds;               // its bounds before
    bool oldVisible = true;
    bool Visiable = false;         // the tool window is open
    QPointer<QWidget> TreeForm;    // the tool window
};

class TForm3 : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "Korvan3_MiniF";
    static constexpr int kEventShown = 7, kEventClosed = 8;
    static constexpr int kToolWidth = 200, kToolHeight = 300;

    // mainForm: shown again when the mini monitor closes (not owned).
    explicit TForm3(QWidget* mainForm, IMonitorScreens& screens = systemMonitorScreens());
    ~TForm3() override;

    std::int32_t Count() const { return FCount; }
    void SetCount(std::int32_t Value);
    bool TopMost() const { return FTopMost; }
    void SetTopMost(bool Value);
    void LoadSkin();

    // Shows the window at its place and plays the cameras of `ms`, from its
    // selected cell to its last, in the mini monitor's cells in order.
    void ShowFrom(TK3MultiScreen& ms);
    // Gives the cameras back to the cells they came from (or to a free cell
    // of the same multi-screen); a camera without a live cell to go back to stops.
    void RestoreVideos();
    // The five control buttons by tag: 0 hide, 1 stay on top, 2 camera tree,
    // 3 four cells / one cell, 4 close.
    void ButtonClick(int tag);
    // The camera-tree tool window near the mouse position.
    void OpenTreeWindow(QPoint mouse);
    void CloseTreeWindow();
    // The notification icon: a click brings a visible window forward, a
    // double click closes it.
    void TrayClick();
    void TrayDoubleClick();
    // Between ShowFrom and the close: shown, or hidden to the notification area.
    bool inUse() const { return inUse_; }
    QSystemTrayIcon* trayIcon() const { return trycn1; }
    // The title strip, where a press moves the window.
    QRect titleStrip() const;

    // --- hooks the main window sets ---
    // The camera tree control the tool window borrows.
    std::function<QWidget*()> cameraTree;
    // The multi-screens whose cells a camera may go back to.
    std::function<std::vector<TK3MultiScreen*>()> liveScreens;
    // System events 7 (shown) and 8 (closed).
    std::function<void(int)> reportEvent;

    // --- fields, in declared order ---
    QSystemTrayIcon* trycn1 = nullptr;   // only where the desktop has a notification area
    std::int32_t TopOffset = 25;
    std::array<TGraphicButton*, 5> ControlButtons{};
    TTreeInfo treeInfo;
    TK3MultiScreen* MiniMS = nullptr;
    QImage surface;
    QWidget* MainForm = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void FormShow();
    void FormClose();
    void placeControls();
    void hideToTray();
    TOneScreen* liveCell(const void* cell) const;

    bool FTopMost = false;
    std::int32_t FCount = 4;
    bool inUse_ = false;
    bool moving_ = false;
    bool moved_ = false;
    QPoint moveOffset_;
    IMonitorScreens& screens_;
    std::unique_ptr<platform::WindowServer> windowServer_;
};

} // namespace k3

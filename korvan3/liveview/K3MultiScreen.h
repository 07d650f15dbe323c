// TK3MultiScreen: the panel on which live video is shown, divided into cells
// (TOneScreen) as a square grid of 1 … 64 cells or one of ten mosaics. It owns
// its cells, the selection frame, the status-icon pictures, the logo of empty
// cells and the full-screen form; it stores its arrangement in "ms_%d.o".
// Cells refer to the cameras they show; cameras are never owned here.
//
// The camera tree, the main window's context menu and the add-ons plug in
// through the hooks below (connectCamTree in CamTreeDrag.h wires the tree).
// Everything runs on the user-interface thread.
#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "korvan3/liveview/CamTreeDrag.h"
#include "korvan3/liveview/OneScreen.h"

class QMenu;
class QMimeData;

namespace k3 {

class TCam;
class TK3MultiScreen;

struct TKorvan3ScreenSettings {
    QImage LogoOriginal;   // drawn in empty cells; null when the skin has none
};

// The outline around the selected cell. Only its 2-pixel ring belongs to the
// widget, so video repaints of the cell below never involve it.
class TSelector : public QWidget {
public:
    explicit TSelector(QWidget* parent);
    void setColor(const QColor& c);
    QColor color() const { return color_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QColor color_ = Qt::white;
};

// The borderless form of full-screen mode; its picture (the skin gradient)
// lies behind the multi-screen. Esc leaves full screen.
class TFullScreenForm : public QWidget {
public:
    explicit TFullScreenForm(TK3MultiScreen* owner);
    QImage FullScreenSurface;

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    TK3MultiScreen* owner_;
};

class TK3MultiScreen : public QWidget {
    Q_OBJECT
public:
    explicit TK3MultiScreen(QWidget* parent = nullptr);
    ~TK3MultiScreen() override;

    // Count: 1 … 64 a square grid, 65 … 74 the mosaics (above: mosaic 1),
    // 0 or less one cell.
    std::int32_t Count() const { return FCount; }
    void SetCount(std::int64_t Value);
    void ArrangeScreens();

    // Exchanges the contents of two cells: places within one multi-screen,
    // cameras between two.
    void Exchange(TOneScreen* source, TOneScreen* sender);

    std::int32_t SelectedScreen() const { return FSelectedScreen; }
    void SetSelectedScreen(std::int32_t Value);
    void SelectScreen(TOneScreen* Screen);

    QColor SelectionColor() const { return FSelectionColor; }
    void SetSelectionColor(const QColor& c);

    bool FullScreen() const { return FFullScreen; }
    void SetFullScreen(bool Value);

    // "ms_<ScreenNum>.o" in the program folder, or in folder.
    void Save();
    bool Save(const std::filesystem::path& folder);
    bool Load();
    bool Load(const std::filesystem::path& folder);

    // Re-reads the skin: logo of empty cells and selection colour (colour 4).
    void LoadSkin();

    TOneScreen* screen(int i) const;
    const std::vector<TOneScreen*>& screens() const { return VideoScreen; }
    // The picture of a status icon: 0 recording, 1 the next tile of alarmIcons.bmp.
    const QPixmap& statusIcon(int i) const { return il[static_cast<std::size_t>(i & 1)]; }
    // A detector icon by imgIndex (blank when the list has none).
    QPixmap detectorIcon(int imgIndex) const;

    // --- cell handlers (the cells forward their events) ---
    void ScreenMouseDown(TOneScreen* cell, Qt::MouseButton button, const QPoint& globalPos);
    bool ScreenDragOver(TOneScreen* target, const QMimeData* mime) const;
    void ScreenDragDrop(TOneScreen* target, const QMimeData* mime);
    void ScreenDblClick(TOneScreen* cell);

    // --- hooks ---
    // Selecting a used cell selects its camera in the camera tree.
    std::function<void(TCam*)> onSelectCam;
    // The cameras a drop from the camera tree plays (the camera, or a source's cameras).
    std::function<std::vector<TCam*>(const TCamTreeDragItem&)> camerasOfDrop;
    // The main window's screen context menu for a used cell, at a global position.
    std::function<void(TOneScreen*, const QPoint&)> screenMenu;
    // A press on a cell whose camera has detectors (add-ons exporting "SelectScreen").
    std::function<void(TCam*)> onAddonSelectScreen;
    // The imgIndex of every detector of a camera (icons shown when it starts to play).
    std::function<std::vector<int>(const TCam*)> detectorIcons;
    // The multi-screen's own pop-up menu for empty cells (not owned).
    QPointer<QMenu> PopupMenu;
    // The detector icons of the camera tree, by imgIndex.
    std::vector<QPixmap> DetIcoList;

    // The cell selected last in any multi-screen (read by the main window's commands).
    static TOneScreen* programSelectedScreen();

    // --- fields, in their declared order ---
private:
    std::array<QPixmap, 2> il;
    std::int32_t FCount = 0;
public:
    TSelector* Selector = nullptr;
private:
    std::int32_t FSelectedScreen = 0;
    QColor FSelectionColor = Qt::white;
public:
    TKorvan3ScreenSettings K3SS;
    std::int32_t SmalLogoW = 0;
    std::int32_t SmalLogoH = 0;
private:
    bool FFullScreen = false;
    QRect OldBounds;
    std::unique_ptr<TFullScreenForm> FullScreenForm;
    std::vector<TOneScreen*> VideoScreen;   // owned through the Qt parent
public:
    std::int32_t ScreenType = 0;
    bool PaintLogo = true;
    std::int32_t ScreenNum = 0;

    TFullScreenForm* fullScreenForm() const { return FullScreenForm.get(); }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void MultiScreenResize();
    void frameCell(const TOneScreen* cell);
    void clearMaximized();
    void dropFromCamTree(TOneScreen* target, const TCamTreeDragItem& item);

    QPointer<QWidget> oldParent_;
    Qt::WindowFlags oldFlags_;
};

} // namespace k3

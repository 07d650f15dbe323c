// TMonitorTree: the panel of the main window that lists the desktop's
// monitors and, under each, its saved layouts (TLayout). TMonitorNode is one
// monitor: monitor 0's multi-screen is the main window's; any other monitor,
// once enabled, gets a borderless window on its screen holding its own
// multi-screen. The tree draws 21-pixel rows with the skin's icons and a
// scroll thumb, selects rows with the mouse, applies a layout on a double
// click, runs the layout tour through its slide panel (TSlidePanel) and keeps
// everything in "mTree.o" with the multi-screens' "ms_%d.o" beside it.
//
// Everything runs on the user-interface thread; the tour's timers are the
// slide panel's.
#pragma once

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvan3/liveview/MonitorScreens.h"

class QMenu;

namespace k3 {

class TCamTree;
class TK3MultiScreen;
class TLayout;
class TMonitorTree;
class TOneScreen;
class TSlidePanel;

// The row states; the ordinals index the tree's four row icons.
enum class TItemState : int { isCollapsed = 0, isExpanded = 1, isOk = 2, isError = 3 };

// The borderless window of a monitor other than the first: the skin's
// gradient behind a multi-screen that fills it.
class TMonitorForm : public QWidget {
public:
    TMonitorForm();
    // Paints the gradient of the skin's first two colours at the current size.
    void repaintSurface();
    QImage surface;
    TK3MultiScreen* multiScreen = nullptr;   // a child; fills the client area

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
};

class TMonitorNode {
public:
    explicit TMonitorNode(TMonitorTree& tree);
    ~TMonitorNode();
    TMonitorNode(const TMonitorNode&) = delete;
    TMonitorNode& operator=(const TMonitorNode&) = delete;

    bool Enabled() const { return FEnabled; }
    // Shows (first time: creates) or hides the monitor's window; hiding stops
    // the cameras of its cells. Nothing for monitor 0, for an absent monitor
    // or when the value is unchanged.
    void SetEnabled(bool Value);
    TMonitorTree& tree() const { return tree_; }

    // --- fields, in declared order ---
    std::unique_ptr<TMonitorForm> msForm;   // created at the first enabling (never for monitor 0)
private:
    bool FEnabled = false;
public:
    std::string Name;                       // "Monitor " + number
    std::string SLabel;                     // "%dx%d"
    std::int32_t MonitorIndex = 0;
    bool Avaliable = false;
    bool Expanded = false;
    bool Selected = false;
    TItemState State = TItemState::isOk;
    TK3MultiScreen* ms = nullptr;           // monitor 0: the main window's; others: msForm's
    std::vector<std::unique_ptr<TLayout>> Screen;
    std::int32_t SelectedLayout = -1;

private:
    TMonitorTree& tree_;
};

class TMonitorTree : public QWidget {
    Q_OBJECT
public:
    enum class TSelectedItemType { stMonitor, stScreenType, stNone };

    static constexpr int kRowHeight = 21;
    static constexpr int kSlidePanelHeight = 22;
    static constexpr int kScrollWidth = 10;
    static constexpr int kMarkerX = 0, kStateX = 16, kMonitorTextX = 34, kLayoutTextX = 58;
    static constexpr int kDefaultCells = 64;

    struct TDrawInfo {
        int TopOffset = 5;        // y of the first row
        int LeftOffset = 0;
        int TopLabel = 0;
        int TopScroll = 0;        // rows scrolled off at the top
        int BottomScroll = 0;     // rows that do not fit below
        bool moveScroll = false;  // the thumb is being dragged
        int ScrollerPosition = 0;
        QColor scrollBrush;       // translucent colour of the thumb
    };

    // One node per monitor of `screens`; monitor 0's multi-screen is created
    // on `mainWindow` (owner and parent) and reads its "ms_0.o".
    explicit TMonitorTree(QWidget* mainWindow, IMonitorScreens& screens = systemMonitorScreens());
    ~TMonitorTree() override;

    // "mTree.o" in the program folder, or the given file. Load applies what
    // the file holds (see MonitorTreeFile.h); a file that cannot be read in
    // full is copied to "<file>.bad" first, so the next save loses nothing.
    bool Load();
    bool Load(const std::filesystem::path& file);
    // Writes the multi-screen files beside `file` (monitor 0's always, the
    // others' when present and enabled), then the file itself, atomically.
    bool Save();
    bool Save(const std::filesystem::path& file);

    void Draw();
    void LoadSkin();
    void DelSelected();
    void RenameSelected();
    void ScrollUp();
    void ScrollDown();
    // The tour's step for a monitor: its next layout, applied and selected.
    void NextLayout(TMonitorNode* node);
    // Applies a layout as the operator's double click does: an error is
    // logged and shown, never thrown.
    void ApplyLayout(TLayout* layout);
    // "As main screen": the main multi-screen as it is, kept as a new layout
    // of monitor 0 named "MSC:" + the date. The layout.
    TLayout* AddMainScreenLayout();
    // Appends a layout to monitor `monitorIndex`, adding monitor nodes up to
    // it when the desktop has that monitor. Null when it has not.
    TLayout* AddLayout(int monitorIndex, const std::string& name, std::vector<std::uint8_t> data);
    // "ENABLE": toggles the selected monitor (nothing when a layout is selected).
    void ToggleSelectedMonitor();
    void SelectItem(TMonitorNode* node);
    void SelectItem(TLayout* layout);

    // The cell a camera stored with monitor m and cell w goes back to: that
    // monitor exists, is shown (or is monitor 0) and has the cell.
    TOneScreen* CellOf(int monitor, int cell) const;
    // The multi-screens of monitor 0 and of every enabled monitor, in order.
    std::vector<TK3MultiScreen*> shownMultiScreens() const;
    // Every multi-screen that exists, shown or not.
    std::vector<TK3MultiScreen*> allMultiScreens() const;

    TSelectedItemType selectedType() const { return FselectedType; }
    TMonitorNode* selectedMonitor() const;
    TLayout* selectedLayout() const;
    IMonitorScreens& screens() const { return screens_; }
    TLayout* layoutAt(QPoint pos) const;
    TMonitorNode* monitorAt(QPoint pos) const;
    const QImage& buffer() const { return Buffer; }
    // The thumb's rectangle (empty when every row fits).
    QRect thumbRect() const { return scrollRect; }

    int SkinOffset() const { return FSkinOffset; }
    void SetSkinOffset(int v);
    // The main window's background picture (not owned); null draws grey.
    void SetParentBack(const QImage* back);

    // --- hooks and links the main window sets ---
    TCamTree* camTree = nullptr;              // layouts find their cameras here
    QPointer<QMenu> PopupMenu;                // right click (owned by the main window)
    // A new monitor's multi-screen, to be wired like the main one.
    std::function<void(TK3MultiScreen&)> onMultiScreenCreated;
    // The rename box: the new name, or nothing when cancelled. Default: an input dialog.
    std::function<std::optional<std::string>(const std::string& caption, const std::string& prompt,
                                             const std::string& current)> inputBox;

    // --- fields, in declared order ---
    TSlidePanel* SlidePanel = nullptr;
    std::array<QImage, 4> MonitorIcoList;
    TDrawInfo DrawInfo;
    std::vector<std::unique_ptr<TMonitorNode>> Monitor;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    friend class TMonitorNode;
    TMonitorNode* appendNode(int monitorIndex, const TMonitorInfo* info);
    void drawRow(QPainter& p, const QRect& r, bool selected, int textX, const QString& text);
    int visibleHeight() const;
    int sliceAt(int y) const;
    void clearSelection();

    QImage Buffer;
    std::vector<TMonitorNode*> VMonitorPointer;
    std::vector<QRect> VMonitorRect;
    std::vector<TLayout*> VSTPointer;
    std::vector<QRect> VSTRect;
    std::vector<QRect> ScrollPositions;
    QRect scrollRect;
    int FSkinOffset = 0;
    const QImage* FParentBack = nullptr;
    TSelectedItemType FselectedType = TSelectedItemType::stNone;
    TMonitorNode* selectedNode_ = nullptr;    // selectedObject when a monitor row is selected
    TLayout* selectedLayout_ = nullptr;       // selectedObject when a layout row is selected
    QWidget* mainWindow_;
    IMonitorScreens& screens_;
};

} // namespace k3

// TCamTreeView: the drawn camera tree. One 21-pixel row per source and, when
// the source is expanded, per camera (and sub-channel), with the skin's icons
// from "CamTreeIco", the selection filled with the skin's selection colour
// under a white gradient, a 10-pixel scroller on the right when the rows do not
// fit, the wheel, clicks that select and a drag that carries a camera to a
// cell. The model is TCamTree; the view only reads it and calls its
// selection operations.
#pragma once

#include <QImage>
#include <QPoint>

#include <array>
#include <functional>
#include <vector>

#include "korvan3/controls/BaseKorvanComponent.h"
#include "korvan3/core/CamTree.h"

namespace k3 {

class TCamTreeView : public TBaseKorvanComponent, public ICamTreeView {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 21;
    static constexpr int kScrollerWidth = 10;
    static constexpr int kDragDistance = 10;
    // Row geometry: source rows expand marker / state icon / text; camera rows
    // detector icon / state icon / text.
    static constexpr int kMarkerX = 0, kServerIcoX = 16, kServerTextX = 34;
    static constexpr int kDetIcoX = 24, kCamIcoX = 40, kCamTextX = 58;
    // Sub-channels are indented by this much per level below a camera.
    static constexpr int kSubChannelIndent = 16;

    explicit TCamTreeView(TCamTree& tree, QWidget* owner = nullptr);
    ~TCamTreeView() override;

    // Loads "dPdet.bmp", "cs_<n>.bmp" and "ss_<n>.bmp" from the skin's
    // "CamTreeIco" folder; missing pictures are drawn as nothing.
    void LoadSkin();
    // Detector icons by icon index (index 0 = the built-in detector).
    void SetDetIcons(std::vector<QImage> icons);

    void Draw() override;
    void DrawCam(TCam* cam, TClipPart part) override;
    void ScrollUp();
    void ScrollDown();
    int TopScroll() const { return FTopScroll; }
    // Rows that fit the height.
    int VisibleRowCount() const;
    bool ScrollerShown() const;

    // The context menu of the selection's kind opens here (kind, global position).
    std::function<void(TSelectedItemType, QPoint)> onPopup;
    // A row dragged 10 pixels: the multi-screen takes the drop. cam is null
    // for a source row (the drop shows all its cameras).
    std::function<void(TCamServer*, TCam*)> onStartDrag;
    // A press on a camera row: the multi-screen selects its cell.
    std::function<void(TCam*)> onCamPressed;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    struct HitRow {
        TTreeRow row;
        QRect rect;
    };
    void clampTopScroll(int rowCount);
    void drawRow(QPainter& p, const TTreeRow& row, const QRect& rect);
    void drawScroller(QPainter& p, int rowCount);
    void scrollToY(int y);
    const HitRow* rowAt(QPoint pos) const;

    TCamTree& tree_;
    QImage FDetIco;                                   // the program's detector icon
    std::array<QImage, kCamStateCount> FCamIcons;
    std::array<QImage, kServerStateCount> FServerIcons;
    std::vector<QImage> FDetIcons;
    int FTopScroll = 0;
    bool FScrollDrag = false;
    bool FPressed = false;
    QPoint FPressPos;
    TCam* FPressedCam = nullptr;
    TCamServer* FPressedServer = nullptr;   // the row pressed last, for a drag
    std::vector<HitRow> FHitRows;                     // rebuilt on every draw
};

} // namespace k3

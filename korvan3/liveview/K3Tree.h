// TK3Tree: the two-level check tree of the layout dialog - one item per
// source of the camera tree and, under it, one per camera that is not an
// archive camera. Rows are 21 pixels high with a check box each; ticking a
// box or dragging a row onto the layout preview places cameras into the
// preview's cells (TMultiScreenPreview). The items keep what a layout needs
// of their source or camera (names and kinds), so the dialog never reaches
// into the camera tree after it was built.
#pragma once

#include <QImage>
#include <QPoint>
#include <QString>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "korvan3/controls/BaseKorvanComponent.h"
#include "korvan3/core/Vocabulary.h"

namespace k3 {

class TCamTree;
class TMultiScreenPreview;
struct TPreScreen;

enum class TNodeType { ntServer, ntCam };

// What a drag from the check tree carries (the tree it started in, see
// dragOriginData); the dragged item is the tree's current item.
inline constexpr char kK3TreeMimeType[] = "application/x-korvan3-check-tree-item";

struct TNode {
    QString Caption;      // source or camera name
    QString SubCaption;   // source label or camera caption
    // The source or camera the item stands for, as the layout data names it.
    std::string Name;
    std::string ServerName;                   // cameras
    TCamType CType = TCamType::ctRunTime;     // cameras
    TBoardType BoardType = TBoardType::btIPCam;   // sources
    bool Selected = false;
    bool Expanded = true;
    bool Checked = false;
    std::vector<std::unique_ptr<TNode>> SubNode;   // a source's cameras
    TNode* ParentNode = nullptr;                   // a camera's source
    TPreScreen* screenPreview = nullptr;           // the cell a camera occupies
    TNodeType NodeType = TNodeType::ntServer;

    // "%s(%s)" of Caption and SubCaption, or the caption alone.
    QString rowText() const;
};

class TK3Tree : public TBaseKorvanComponent {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 21;
    static constexpr int kDragDistance = 10;
    static constexpr int kServerCheckX = 16, kServerTextX = 34;
    static constexpr int kCamCheckX = 34, kCamTextX = 52;
    static constexpr int kCheckWidth = 16;

    TK3Tree(QWidget* owner, const TCamTree& camTree);
    ~TK3Tree() override;

    void Draw() override;
    void LoadSkin();

    // The item under a point, and whether the point is on its check box.
    TNode* nodeAt(QPoint pos, bool* onCheckBox = nullptr) const;
    // The row of an item as drawn now (empty when not shown).
    QRect rowRect(const TNode* node) const;
    // The current (selected) item: what a drag carries.
    TNode* current() const { return current_; }
    void select(TNode* node);

    std::vector<std::unique_ptr<TNode>> Node;
    bool ShowCheckRect = true;
    // Ticking places cameras in this preview's cells.
    TMultiScreenPreview* Preview = nullptr;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    struct HitRow {
        TNode* node;
        QRect rect;
    };
    std::vector<TNode*> visibleNodes() const;

    std::vector<HitRow> rows_;
    TNode* current_ = nullptr;
    int topRow_ = 0;
    bool pressed_ = false;
    QPoint pressPos_;
    std::array<QImage, 2> expandIcons_;   // collapsed, expanded
};

} // namespace k3

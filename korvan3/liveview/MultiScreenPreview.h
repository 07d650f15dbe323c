// TMultiScreenPreview: the miniature multi-screen of the layout dialog. It
// takes the same grids and mosaics as the live view, with one-pixel gaps, and
// shows which camera goes into which cell: red background, black empty cells,
// green used cells with the camera's caption. Cells are swapped by dragging
// one onto another; cameras arrive from the check tree (TK3Tree) by dragging
// or ticking. Runs on the user-interface thread.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

namespace k3 {

class TK3Tree;
struct TNode;

// One cell of the preview.
struct TPreScreen {
    QString caption;
    QRect Bounds;
    bool used = false;
    std::int32_t index = 0;            // always its position in the list
    TNode* IncludedObject = nullptr;   // the camera item last placed here
};

// What a drag of a preview cell carries (the preview it started in; the cell
// is the preview's dragIndex).
inline constexpr char kPreviewCellMimeType[] = "application/x-korvan3-preview-cell";

// The payload of the dialog's drags: which widget a drag started in, as a
// number that is only ever compared with live widgets.
QByteArray dragOriginData(const void* widget);
const void* dragOrigin(const QByteArray& data);

class TMultiScreenPreview : public QWidget {
    Q_OBJECT
public:
    static constexpr int kGap = 1;
    static constexpr int kDragDistance = 3;

    explicit TMultiScreenPreview(QWidget* owner = nullptr);
    ~TMultiScreenPreview() override;

    // 1 … 64 a square grid, 65 … 74 the mosaics (others as the live view
    // takes them). A camera in a cell that goes is unchecked in the tree.
    void SetCount(std::int64_t Value);
    void Draw();
    int Count() const { return FCount; }
    TPreScreen* cell(int i) const;
    // The cell under a point, -1 when none.
    int cellAt(QPoint pos) const;

    // A preview cell dropped on cell b: the two swap places, so each position
    // keeps its number and rectangle while the contents move.
    void DropCell(int a, int b);
    // An item of the check tree dropped on cell b.
    void DropTreeItem(TNode* node, int b);
    // A click on the check box of an item.
    void Tick(TNode* node);

    std::int32_t dragIndex = -1;
    QImage Buffer;
    std::int32_t FCount = 0;
    std::int32_t ScreenType = -1;
    std::vector<std::unique_ptr<TPreScreen>> Screen;
    TK3Tree* Tree = nullptr;   // drops from it are accepted; it is redrawn with the preview

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void arrange();
    void drawAll();
    TPreScreen* firstUnused() const;
    bool acceptable(const QDropEvent* e) const;

    bool pressed_ = false;
    QPoint pressPos_;
};

} // namespace k3

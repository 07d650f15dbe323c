// What the camera tree puts on a drag and the cells accept on a drop: the MIME
// format both sides share, and its resolution into cameras of the tree. The
// payload names the item (source name, camera name) instead of carrying a
// pointer, so a drop that arrives after the item was deleted finds nothing.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

class QMimeData;

namespace k3 {

class TCam;
class TCamTree;
class TK3MultiScreen;

// The camera tree's drag: a camera or a whole source.
inline constexpr char kCamTreeMimeType[] = "application/x-korvan3-camtree-item";
// A cell's own drag (exchange of cells): the dragged cell's message-target id.
inline constexpr char kScreenCellMimeType[] = "application/x-korvan3-screen-cell";

struct TCamTreeDragItem {
    bool isCamera = false;   // false: the whole source
    QString serverName;
    QString camName;         // empty for a source
    bool operator==(const TCamTreeDragItem&) const = default;
};

QByteArray encodeCamTreeDragItem(const TCamTreeDragItem& item);
std::optional<TCamTreeDragItem> decodeCamTreeDragItem(const QByteArray& bytes);
// A MIME object carrying the item (owned by the caller, usually a QDrag).
QMimeData* makeCamTreeMimeData(const TCamTreeDragItem& item);
std::optional<TCamTreeDragItem> camTreeDragItemOf(const QMimeData* mime);

// The cameras a drop of the item plays: the camera itself, or the source's
// cameras in list order; nothing when the item no longer exists.
std::vector<TCam*> camerasOfDragItem(const TCamTree& tree, const TCamTreeDragItem& item);

// Connects a multi-screen to the camera tree: selecting a used cell selects
// its camera in the tree, and drops from the tree resolve there.
void connectCamTree(TK3MultiScreen& multiScreen, TCamTree& tree);

} // namespace k3

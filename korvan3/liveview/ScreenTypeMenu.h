// The layout menu of grids and mosaics: "1x1" … "8x8" (SetCount n × n) and
// the ten mosaics by their captions (SetCount 65 … 74). The main window's
// screen-grid button opens it; the layout dialog's screen-type button uses
// the same menu through the main window.
#pragma once

#include <QString>

#include <functional>
#include <vector>

class QMenu;
class QWidget;

namespace k3 {

struct TScreenTypeItem {
    QString caption;
    int value = 1;   // the SetCount value the item asks for
};
// Grids first, then the mosaics, in menu order.
const std::vector<TScreenTypeItem>& screenTypeItems();

// A menu of the items; choosing one calls choose(value). Owned by parent.
QMenu* makeScreenTypeMenu(QWidget* parent, std::function<void(int)> choose);

} // namespace k3

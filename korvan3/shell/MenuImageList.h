// The main window's menu image list, shared by the four context menus: the
// skin's "MenuIco.bmp", a strip of 16 x 16 pictures (picture i at x = 16 i)
// on a keyed background. A skin without the strip gives menus without
// pictures.
#pragma once

#include <QIcon>

#include <vector>

namespace k3 {

class TMenuImageList {
public:
    static constexpr int kSize = 16;
    // Reads the strip of the current skin.
    void LoadSkin();
    // Picture `index`; a null icon for -1 or past the strip.
    QIcon icon(int index) const;
    int count() const { return static_cast<int>(icons_.size()); }

private:
    std::vector<QIcon> icons_;
};

} // namespace k3

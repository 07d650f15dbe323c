/*
 * Cuts the skin's strip into kSize-square icons, left to right, and answers them by index, with a
 * null icon outside the list.
 */
#include "korvan3/shell/MenuImageList.h"

#include <QPixmap>

#include "korvan3/controls/Skin.h"

namespace k3 {

void TMenuImageList::LoadSkin() {
    icons_.clear();
    const QImage strip = loadKeyedBitmap(skinFolder() / "MenuIco.bmp");
    if (strip.isNull() || strip.height() < kSize) return;
    // A 40-pixel strip gives two icons; its last 8 columns are dropped.
    for (int x = 0; x + kSize <= strip.width(); x += kSize)
        icons_.emplace_back(QPixmap::fromImage(strip.copy(x, 0, kSize, kSize)));
}

QIcon TMenuImageList::icon(int index) const {
    return index >= 0 && index < count() ? icons_[static_cast<std::size_t>(index)] : QIcon();
}

} // namespace k3

// The layout menu; see ScreenTypeMenu.h.
#include "korvan3/liveview/ScreenTypeMenu.h"

#include "korvan3/liveview/ScreenLayout.h"

#include <QMenu>

namespace k3 {

const std::vector<TScreenTypeItem>& screenTypeItems()
{
    // Built once, on first use, by a lambda, and shared by every menu afterwards.
    static const std::vector<TScreenTypeItem> items = [] {
        std::vector<TScreenTypeItem> v;
        // n runs while n * n <= 64, giving "1x1" … "8x8" with values 1, 4, 9 … 64.
        for (int n = 1; n * n <= kMaxGridCells; ++n) v.push_back({QString("%1x%1").arg(n), n * n});
        // Mosaics 1 … 10 get values 65 … 74, matching chooseScreens.
        for (int t = 1; t <= kMosaicCount; ++t) v.push_back({QString::fromLatin1(mosaicCaption(t)), kMosaicValueBase + t});
        return v;
    }();
    return items;
}

QMenu* makeScreenTypeMenu(QWidget* parent, std::function<void(int)> choose)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("screenTypeMenu"));
    for (const TScreenTypeItem& item : screenTypeItems()) {
        // The separator goes in just before the first mosaic (value 65), between the grids and the
        // mosaics.
        if (item.value == kMosaicValueBase + 1) menu->addSeparator();
        const int value = item.value;
        // Each action keeps its own copy of choose and of the value; an empty choose makes the
        // click do nothing.
        QAction* a = menu->addAction(item.caption, menu, [choose, value] { if (choose) choose(value); });
        a->setData(value);
    }
    return menu;
}

} // namespace k3

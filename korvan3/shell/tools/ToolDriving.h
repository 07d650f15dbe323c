// What the picture tools share to drive the main window as an operator does:
// letting the event loop run, finding the pop-up menu that opened and
// clicking one of its items.
#pragma once

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QTest>

#include <cstdio>

namespace k3::tools {

inline void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The pop-up menu that opened, or null after 2 s.
inline QMenu* openMenu() {
    for (int i = 0; i < 100; ++i) {
        settle(20);
        if (auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget())) return m;
    }
    return nullptr;
}

// Clicks the item; false (and a line on stderr) when the menu lacks it.
inline bool clickItem(QMenu* menu, const QString& text) {
    if (menu)
        for (QAction* a : menu->actions())
            if (a->text() == text) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                settle(100);
                return true;
            }
    std::fprintf(stderr, "no menu item \"%s\"\n", qPrintable(text));
    return false;
}

} // namespace k3::tools

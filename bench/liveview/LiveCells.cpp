/*
 * Builds the cells a display benchmark plays into: bare surfaces owned here, or the screens of a
 * multi-screen shown through Qt whose paint events are counted per cell by an event filter. The
 * constructor fills cells_ and surfaces_ side by side, so index i names the same cell in both.
 * paints() reads the counter, which exists only in the Qt case. QtSession picks the offscreen
 * platform unless QT_QPA_PLATFORM is already set, creates the QApplication and installs the
 * platform layer; it must exist before Qt cells are built.
 */
#include "LiveCells.h"

#include <QApplication>
#include <QEvent>

#include <cmath>
#include <cstdlib>
#include <map>

#include "korvan3/liveview/K3MultiScreen.h"
#include "korvan3/liveview/OneScreen.h"
#include "platform/ProgramFolder.h"
#include "platform/qt/QtPlatform.h"

namespace k3::livebench {

// Counts the paint events of the cells; it only watches, never filters.
class LiveCells::PaintCounter : public QObject {
public:
    explicit PaintCounter(std::size_t cells) : counts_(cells, 0) {}
    void watch(QObject* cell, std::size_t index) {
        indexOf_[cell] = index;
        cell->installEventFilter(this);
    }
    std::uint64_t count(std::size_t i) const { return counts_[i]; }

protected:
    // Returning false passes every event on to the cell unchanged; only paint events of watched
    // objects are counted.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            const auto it = indexOf_.find(watched);
            if (it != indexOf_.end()) ++counts_[it->second];
        }
        return false;
    }

private:
    std::vector<std::uint64_t> counts_;   // user-interface thread only
    std::map<QObject*, std::size_t> indexOf_;
};

LiveCells::LiveCells(int count, int width, int height, bool qt) {
    if (!qt) {
        for (int i = 0; i < count; ++i) {
            bare_.push_back(std::make_unique<BareCell>(width, height));
            cells_.push_back(bare_.back().get());
            surfaces_.push_back(&bare_.back()->surface());
        }
        return;
    }
    // A square grid whose cells are width x height: two pixels of frame
    // around and between them.
    const int n = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
    view_ = std::make_unique<TK3MultiScreen>();
    view_->resize(2 + n * (width + 2), 2 + n * (height + 2));
    // Example: 16 cells give n = 4 and a view of 2826 x 2314 pixels; 5 cells give n = 3, nine
    // screens, of which only the first five are used.
    view_->SetCount(n * n);
    view_->show();
    // Lets the shown view handle its pending events before its screens are taken and watched.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
    counter_ = std::make_unique<PaintCounter>(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        TOneScreen* cell = view_->screen(i);
        cells_.push_back(cell);
        surfaces_.push_back(&cell->surface());
        counter_->watch(cell, static_cast<std::size_t>(i));
    }
}

LiveCells::~LiveCells() {
    // The cells go with the view; the counter must not outlive its watch.
    view_.reset();
}

// Bare cells have no counter and so always report 0.
std::uint64_t LiveCells::paints(int i) const { return counter_ ? counter_->count(static_cast<std::size_t>(i)) : 0; }

struct QtSession::Impl {
    std::unique_ptr<QApplication> app;
};

QtSession::QtSession(int& argc, char** argv) : impl_(std::make_unique<Impl>()) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    impl_->app = std::make_unique<QApplication>(argc, argv);
    platform::installQtPlatform(true);
}

QtSession::~QtSession() = default;

} // namespace k3::livebench

// The cells the display benchmarks play into: bare surfaces of 704x576 that
// nothing paints on a screen, or the cells of a multi-screen (TK3MultiScreen)
// on Qt's offscreen platform, so that every picture is also painted by Qt
// into the window's backing store. A QApplication must exist for the latter.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "LiveBench.h"

namespace k3 {
class TK3MultiScreen;
}

namespace k3::livebench {

class LiveCells {
public:
    LiveCells(int count, int width, int height, bool qt);
    ~LiveCells();
    LiveCells(const LiveCells&) = delete;
    LiveCells& operator=(const LiveCells&) = delete;

    int count() const { return static_cast<int>(cells_.size()); }
    ICamCell* cell(int i) const { return cells_[static_cast<std::size_t>(i)]; }
    platform::VideoSurface& surface(int i) const { return *surfaces_[static_cast<std::size_t>(i)]; }
    bool qt() const { return view_ != nullptr; }
    // Paint events Qt delivered to cell i (0 for bare cells): the pictures
    // that reached the window, as against those painted into the surface.
    std::uint64_t paints(int i) const;

private:
    std::vector<std::unique_ptr<BareCell>> bare_;
    std::unique_ptr<TK3MultiScreen> view_;
    class PaintCounter;
    std::unique_ptr<PaintCounter> counter_;
    std::vector<ICamCell*> cells_;
    std::vector<platform::VideoSurface*> surfaces_;
};

// Qt for the multi-screen: the offscreen platform unless one was chosen, and
// the program's message loop on it.
class QtSession {
public:
    QtSession(int& argc, char** argv);
    ~QtSession();
    QtSession(const QtSession&) = delete;
    QtSession& operator=(const QtSession&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace k3::livebench

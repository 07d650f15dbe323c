// The face of a screen cell that a camera uses while it is shown there. The
// live-view cells implement it; core tests fake it. All calls except the
// *Async ones run on the user-interface thread.
#pragma once

#include <cstdint>
#include <utility>

namespace k3 {

class TCam;

class ICamCell {
public:
    virtual ~ICamCell() = default;

    // Any thread: add / remove a state icon of the cell (index 0 = iRecord).
    virtual void AddIcoAsync(int icon) = 0;
    virtual void DelIcoAsync(int icon) = 0;

    virtual void SetUsed(bool used) = 0;
    virtual bool Used() const = 0;
    virtual TCam* PlayedCam() const = 0;
    virtual void SetPlayedCam(TCam* cam) = 0;
    virtual void SetProportional(bool value) = 0;
    virtual std::uintptr_t SurfaceHandle() const = 0;
    virtual void Repaint() = 0;

    // Size of the cell's picture rectangle (GetPlayRect), pixels; 0 x 0 lets
    // the player use the surface's own size.
    virtual std::pair<int, int> PlayRectSize() const { return {0, 0}; }
    // The "NO VIDEO" state: SetNoSignal on the user-interface thread,
    // SetNoSignal_async from any thread (it only posts).
    virtual void SetNoSignal(bool /*value*/) {}
    virtual void SetNoSignal_async(bool /*value*/) {}

    // Whether the cell has been placed in a multi-screen; when it has, its
    // index in it and the multi-screen's ScreenNum.
    virtual bool PlacedInMultiScreen(std::int32_t& index, std::int32_t& screenNum) const = 0;

    // A camera shown here is played on `target`: the two cells exchange their
    // places (same multi-screen) or their cameras (two multi-screens), as the
    // multi-screen does for a dragged cell. False when this cell cannot
    // (cells outside a multi-screen); the camera then simply moves.
    virtual bool ExchangeCells(ICamCell* /*target*/) { return false; }
};

// Icon indices of a cell.
constexpr int iRecord = 0;

} // namespace k3

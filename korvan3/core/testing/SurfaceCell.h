// The smallest cell a camera can play in, for tests without a window: a real
// video surface that the player libraries paint, and the cell state a camera
// reads and writes. Tests choose where it claims to sit in a multi-screen.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "korvan3/core/CamCell.h"
#include "platform/VideoSurface.h"

namespace k3::testing {

class SurfaceCell : public ICamCell {
public:
    SurfaceCell() { surface.setSize(352, 288); }
    void AddIcoAsync(int) override {}
    void DelIcoAsync(int) override {}
    void SetUsed(bool used) override { used_ = used; }
    bool Used() const override { return used_; }
    TCam* PlayedCam() const override { return played_; }
    void SetPlayedCam(TCam* cam) override { played_ = cam; }
    void SetProportional(bool) override {}
    std::uintptr_t SurfaceHandle() const override { return surface.handle(); }
    void Repaint() override {}
    bool PlacedInMultiScreen(std::int32_t& index, std::int32_t& screenNum) const override {
        if (placedIndex < 0) return false;
        index = placedIndex;
        screenNum = placedScreen;
        return true;
    }
    std::pair<int, int> PlayRectSize() const override { return {352, 288}; }
    void SetNoSignal(bool value) override { noSignal = value; }
    void SetNoSignal_async(bool value) override { noSignal = value; }

    platform::VideoSurface surface;
    std::atomic<bool> noSignal{false};
    // Where the cell says it sits; a negative index: in no multi-screen.
    std::int32_t placedIndex = -1;
    std::int32_t placedScreen = 0;

private:
    bool used_ = false;
    TCam* played_ = nullptr;
};

} // namespace k3::testing

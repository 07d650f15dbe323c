// The picture a simulated input delivers: a slowly drifting gradient (which
// no motion threshold sees), optionally a bright block bouncing inside a
// region (which every threshold sees), and the on-screen text burned in as
// large block characters. Drawn as I420 into buffers the caller reuses.
#pragma once

#include <cstdint>
#include <span>

#include "BoardSim.h"

namespace k3::boards {

constexpr int kInputWidth = 704;
constexpr int kInputHeight = 576;

// Planes of an I420 picture (not owned).
struct PlaneView {
    std::uint8_t* y = nullptr;
    std::uint8_t* u = nullptr;
    std::uint8_t* v = nullptr;
    int strideY = 0;
    int strideU = 0;
    int strideV = 0;
    int width = 0;
    int height = 0;
};

// The scene at time t (ms since the channel started); `moving`: the bouncing
// block inside region (empty region: the whole picture).
void drawScene(const PlaneView& p, std::int64_t tMs, int channel, bool moving, Region region);
// The blue picture of an input without signal.
void drawNoSignal(const PlaneView& p);

// One line of on-screen text: x, y, then characters (digits, ':', '.', '-',
// '/', ' ', letters drawn as blocks) or the clock codes of BoardTypes.h,
// expanded with the local time wallMs. Characters are 24 x 32 pixels.
void burnText(const PlaneView& p, int x, int y, std::span<const std::uint16_t> text, std::int64_t wallMs);
// The text a channel shows when nobody set one: its number and the clock.
void burnDefaultText(const PlaneView& p, int channel, std::int64_t wallMs);

} // namespace k3::boards

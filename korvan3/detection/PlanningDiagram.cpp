// The schedule grid's model.
#include "korvan3/detection/PlanningDiagram.h"

#include <cmath>

namespace k3 {

// indexAt maps the moment to a slot index; any index outside the 336 plan bytes counts as "not
// set" instead of being read.
bool TPlanningDiagram::Check(const TWeekPlan& plan, std::uint8_t mask, TDateTime dt) {
    const int index = TWeekPlan::indexAt(dt);
    if (index < 0 || index >= static_cast<int>(TWeekPlan::kSize)) return false;
    return (plan.bytes[static_cast<std::size_t>(index)] & mask) != 0;
}

bool TPlanningDiagram::AssignData(TWeekPlan* p) {
    if (p) {
        Data = p;
        return true;
    }
    // With no plan the grid edits a zeroed scratch copy, so mouse edits change no real plan; false
    // tells the caller not to redraw.
    ClearData.bytes.fill(0);
    Data = &ClearData;
    return false;
}

void TPlanningDiagram::SetFields(const std::vector<std::string>& texts, int lastIndex, int firstID,
                                 const std::vector<int>& IDs) {
    items_.clear();
    IDList.clear();
    // Stops at lastIndex, at kMaxItems (8), at the end of texts or, when IDs are used, at the end
    // of IDs. Example: three texts, lastIndex 5 and firstID -1 give three items with layer numbers
    // 0, 1, 2.
    for (int k = 0; k <= lastIndex && static_cast<int>(items_.size()) < kMaxItems; ++k) {
        if (k >= static_cast<int>(texts.size())) break;
        if (firstID != -1 && k >= static_cast<int>(IDs.size())) break;
        items_.push_back(texts[static_cast<std::size_t>(k)]);
        IDList.push_back(firstID == -1 ? k : IDs[static_cast<std::size_t>(k)]);
    }
    if (!items_.empty()) ChooseItem(0);
}

void TPlanningDiagram::ChooseItem(int item) {
    if (item < 0 || item >= static_cast<int>(IDList.size())) return;
    itemIndex_ = item;
    // A negative layer number keeps the sign of mod, as stored plans expect.
    const int layer = IDList[static_cast<std::size_t>(item)] % 32;
    // Only layers 0..7 fit in a plan byte; any other layer, including a negative remainder, leaves
    // Mask 0 so dragging neither sets nor clears anything. Example: ID 35 gives 35 % 32 = 3 and
    // Mask 0x08.
    Mask = (layer >= 0 && layer < 8) ? static_cast<std::uint8_t>(1u << layer) : 0;
}

void TPlanningDiagram::SetBufferSize(int width, int height) {
    width_ = width;
    height_ = height;
}

std::optional<TPlanningDiagram::Cell> TPlanningDiagram::CellAt(int x, int y) const {
    const double w = CellWidth();
    const double h = RowHeight();
    if (w <= 0 || h <= 0) return std::nullopt;
    // Example: a 506 x 156 buffer gives cells 10 px wide and rows 20 px high; point (130, 75)
    // gives slot trunc(105 / 10) = 10 and day trunc(60 / 20) = 3, which MouseMove turns into byte
    // 3 * 48 + 10 = 154.
    const double s = std::trunc((x - kLeft) / w);
    const double d = std::trunc((y - kTop) / h);
    if (s < 0 || s > 47 || d < 0 || d > 6) return std::nullopt;
    return Cell{static_cast<int>(d), static_cast<int>(s)};
}

bool TPlanningDiagram::MouseMove(int x, int y) {
    if (!DrawPlan || !Data) return false;
    const auto cell = CellAt(x, y);
    if (!cell) return false;
    std::uint8_t& b = Data->bytes[static_cast<std::size_t>(cell->day * 48 + cell->slot)];
    // True only when the byte really changed, so dragging over cells already in the wanted state
    // causes no redraw; with Mask 0 the byte stays as it was and the answer is false.
    if (setMode_) {
        if (b & Mask) return false;
        b = static_cast<std::uint8_t>(b | Mask);
        return Mask != 0;
    }
    if (!(b & Mask)) return false;
    b = static_cast<std::uint8_t>(b & ~Mask);
    return true;
}

bool TPlanningDiagram::ApplyToAll() {
    if (!Data) return false;
    // Same mode as dragging, applied to every byte; bits of the other layers stay as they were.
    for (auto& b : Data->bytes) b = setMode_ ? static_cast<std::uint8_t>(b | Mask) : static_cast<std::uint8_t>(b & ~Mask);
    return true;
}

TPlanningDiagram::Rect TPlanningDiagram::CellRect(int day, int slot) const {
    const double w = CellWidth();
    const double h = RowHeight();
    // Right and bottom reach one pixel past the next cell's start, so neighbouring cells share a
    // border line; the view takes that pixel off again when it builds its QRect.
    return Rect{static_cast<int>(std::lround(kLeft + slot * w)), static_cast<int>(std::lround(kTop + day * h)),
                static_cast<int>(std::lround(kLeft + (slot + 1) * w + 1)),
                static_cast<int>(std::lround(kTop + (day + 1) * h + 1))};
}

bool TPlanningDiagram::CellActive(int day, int slot) const {
    if (!Data || day < 0 || day > 6 || slot < 0 || slot > 47) return false;
    return (Data->bytes[static_cast<std::size_t>(day * 48 + slot)] & Mask) != 0;
}

int TPlanningDiagram::HourLabelX(int hour, int textWidth) const {
    // Integer step. Example: width 506 gives step 20, so a 16-px label for hour 3 starts at 25 + 2
    // + 60 = 87, centred in its 20-px hour.
    const int step = (width_ - 25) / 24;
    return 25 + (step - textWidth) / 2 + hour * step;
}

} // namespace k3

// TPlanningDiagram: the schedule grid's model - one bit layer of a weekly
// plan (7 days x 48 half-hour slots) edited by dragging the mouse over the
// grid in set or clear mode, the layer box's items, the whole-week command,
// the grid geometry, and the plan evaluation Check. TPlanningDiagramView is
// the Qt control that draws it with the skin; the model needs no window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/DateTime.h"
#include "korvan3/core/WeekPlan.h"

namespace k3 {

class TPlanningDiagram {
public:
    static constexpr int kLeft = 25;      // day label column
    static constexpr int kTop = 15;       // hour label row
    static constexpr int kMaxItems = 8;

    struct Cell {
        int day = 0;    // 0 Monday .. 6 Sunday
        int slot = 0;   // 0 .. 47
        bool operator==(const Cell&) const = default;
    };
    struct Rect {
        int left = 0, top = 0, right = 0, bottom = 0;
    };

    // True when the slot byte of dt AND mask is not zero (callers pass now).
    static bool Check(const TWeekPlan& plan, std::uint8_t mask, TDateTime dt);

    TPlanningDiagram() = default;

    // p given: edit it; none: edit the cleared scratch schedule ClearData.
    // True when the grid must be redrawn.
    bool AssignData(TWeekPlan* p);
    // The layer box: texts[0..lastIndex], at most 8; layer numbers k when
    // firstID is -1, else IDs[k]. Selects item 0.
    void SetFields(const std::vector<std::string>& texts, int lastIndex, int firstID, const std::vector<int>& IDs);
    // Choosing an item: Mask := 1 shl (IDList[item] mod 32).
    void ChooseItem(int item);
    int ItemIndex() const { return itemIndex_; }
    const std::vector<std::string>& Items() const { return items_; }

    // Set mode (btn1) or clear mode (btn2).
    void SetSetMode(bool set) { setMode_ = set; }
    bool SetMode() const { return setMode_; }

    // The back buffer's size (the image's), for the mouse and drawing.
    void SetBufferSize(int width, int height);
    int BufferWidth() const { return width_; }
    int BufferHeight() const { return height_; }

    // Mouse: press sets DrawPlan, release clears it; a move while DrawPlan
    // edits the cell under (x, y). True when a cell changed (redraw).
    void MouseDown() { DrawPlan = true; }
    void MouseUp() { DrawPlan = false; }
    bool MouseMove(int x, int y);
    // The cell under (x, y) of the buffer (truncation toward zero).
    std::optional<Cell> CellAt(int x, int y) const;
    // Whole week: the mode applied to all 336 slots. True (redraw).
    bool ApplyToAll();

    // Drawing geometry.
    double CellWidth() const { return (width_ - 26) / 48.0; }
    double RowHeight() const { return (height_ - 16) / 7.0; }
    Rect CellRect(int day, int slot) const;
    bool CellActive(int day, int slot) const;
    int HourLabelX(int hour, int textWidth) const;

    // --- fields, in their declared order ---
    TWeekPlan ClearData;
    std::vector<std::int32_t> IDList;
    bool DrawPlan = false;
    std::uint8_t Mask = 0;
    TWeekPlan* Data = nullptr;

private:
    std::vector<std::string> items_;
    int itemIndex_ = -1;
    bool setMode_ = true;
    int width_ = 0;
    int height_ = 0;
};

} // namespace k3

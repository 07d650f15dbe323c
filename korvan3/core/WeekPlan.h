// TWeekPlan: 7 days x 48 half-hour slots, one byte per slot, day-major; each
// byte holds up to eight independent layers, one bit each. Record plans use
// bit 0; detector plans use bit 0 (on by schedule) and bits 1..3 (beep,
// record, mark reactions).
#pragma once

#include <array>
#include <cstdint>

#include "common/DateTime.h"

namespace k3 {

struct TWeekPlan {
    static constexpr int kDays = 7;
    static constexpr int kSlotsPerDay = 48;
    static constexpr std::size_t kSize = kDays * kSlotsPerDay;   // 336 bytes on disk

    std::array<std::uint8_t, kSize> bytes{};

    // Slot of a time of day: 2h for h:00..h:30, 2h+1 for h:31..h:59.
    static constexpr int slotOf(int hour, int minute) { return 2 * hour + (minute > 30 ? 1 : 0); }
    // Byte index; day 1 = Monday .. 7 = Sunday.
    static constexpr int indexOf(int day, int hour, int minute) {
        return (day - 1) * kSlotsPerDay + slotOf(hour, minute);
    }
    static int indexAt(TDateTime t);

    bool layerOn(int index, int bit) const { return (bytes[index] >> bit) & 1u; }
    bool layerOnAt(TDateTime t, int bit) const { return layerOn(indexAt(t), bit); }
    void setLayer(int index, int bit, bool on) {
        if (on) bytes[index] = static_cast<std::uint8_t>(bytes[index] | (1u << bit));
        else bytes[index] = static_cast<std::uint8_t>(bytes[index] & ~(1u << bit));
    }
    // Every slot of every day.
    void fillLayer(int bit, bool on) { for (std::size_t i = 0; i < kSize; ++i) setLayer(static_cast<int>(i), bit, on); }

    bool operator==(const TWeekPlan&) const = default;
};

static_assert(TWeekPlan::indexOf(1, 0, 30) == 0);
static_assert(TWeekPlan::indexOf(1, 0, 31) == 1);
static_assert(TWeekPlan::indexOf(7, 23, 59) == 335);

// Bits of a detector plan.
namespace planbit {
constexpr int kSchedule = 0;   // record plan: record; detector plan: detector on
constexpr int kBeep = 1;
constexpr int kRecord = 2;
constexpr int kMark = 3;
} // namespace planbit

} // namespace k3

// Lookup of the plan slot of a moment.
#include "korvan3/core/WeekPlan.h"

namespace k3 {

int TWeekPlan::indexAt(TDateTime t) {
    const DateParts p = decodeDateTime(t);
    return indexOf(dayOfWeekMonday1(t), p.hour, p.minute);
}

} // namespace k3

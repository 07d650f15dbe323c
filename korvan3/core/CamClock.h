// Time as the pre-record ring, the plan checker and the drivers see it: a
// millisecond tick count, the wall-clock date-time and a sleep. The system
// clock serves the program; tests inject a clock that they move by hand, so
// that 10-second pre-record spans and half-hour plan slots run instantly.
#pragma once

#include <cstdint>

#include "common/DateTime.h"

namespace k3 {

class ICamClock {
public:
    virtual ~ICamClock() = default;
    virtual std::uint32_t tickMs() = 0;
    virtual TDateTime now() = 0;
    virtual void sleepMs(std::uint32_t ms) = 0;
};

// The process-wide system clock (steady ticks, local date-time, real sleep).
ICamClock& systemCamClock();

} // namespace k3

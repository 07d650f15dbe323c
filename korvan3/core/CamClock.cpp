// The system clock of the recording control.
#include "korvan3/core/CamClock.h"

#include <chrono>
#include <thread>

namespace k3 {

namespace {
class SystemCamClock final : public ICamClock {
public:
    // Steady-clock milliseconds truncated to 32 bits, wrapping about every 49.7 days; callers
    // compare ticks by unsigned subtraction.
    std::uint32_t tickMs() override {
        using namespace std::chrono;
        return static_cast<std::uint32_t>(
            duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    TDateTime now() override { return k3::now(); }
    void sleepMs(std::uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};
} // namespace

ICamClock& systemCamClock() {
    // Built once on first call with thread-safe initialisation and shared by every caller.
    static SystemCamClock clock;
    return clock;
}

} // namespace k3

// Brightness / contrast regulation ARU_*: 64 channels stepping a brightness
// and a contrast setting by one unit a call towards remembered statistics.
#include "Frame.h"
#include "scenelib.h"

#include <opencv2/imgproc.hpp>

#include <array>
#include <cstdint>
#include <mutex>

using namespace k3::scene;

namespace {

// Valid channels are 0..63; ARU_Start and ARU_Run ignore any other.
constexpr int kChannels = 64;

struct Regulators {
    std::mutex lock;   // guards every field below
    // A reference of 0.0 means none: the next ARU_Run records the measured statistic there.
    std::array<double, kChannels> referenceMean{}, referenceDeviation{};
    // Shared by all channels: odd calls step brightness, even calls contrast.
    std::uint32_t calls = 0;
};

Regulators& regulators() {
    static Regulators r;
    return r;
}

// One unit towards the reference, kept within 0..top.
int step(int value, double measured, double reference, int top) {
    // Example: value 10 with the measurement below the reference gives 11; a value stays at top or
    // 0 at the ends.
    if (measured < reference) return value >= top ? top : value + 1;
    if (measured > reference) return value <= 0 ? 0 : value - 1;
    return value;
}

} // namespace

extern "C" void ARU_Start(int channel, scenelib_bool resetBrightness, scenelib_bool resetContrast) {
    if (channel < 0 || channel >= kChannels) return;
    Regulators& r = regulators();
    std::lock_guard l(r.lock);
    if (resetBrightness) r.referenceMean[channel] = 0.0;
    if (resetContrast) r.referenceDeviation[channel] = 0.0;
}

extern "C" void ARU_Run(int channel, const uint8_t* grey, int width, int height, int* brightness, int* contrast,
                        scenelib_bool regulateBrightness, scenelib_bool regulateContrast) {
    if (channel < 0 || channel >= kChannels || !grey || !brightness || !contrast || !validSize(width, height) ||
        width < 4 || height < 4)
        return;
    guardedVoid([&] {
        cv::Mat small;
        cv::resize(wrapFrame(grey, width, height, 1), small, cv::Size(width / 4, height / 4), 0, 0, cv::INTER_LINEAR);
        cv::Scalar mean, deviation;
        cv::meanStdDev(small, mean, deviation);
        const double m = mean[0], s = deviation[0];

        Regulators& r = regulators();
        std::lock_guard l(r.lock);
        double& refMean = r.referenceMean[channel];
        double& refDeviation = r.referenceDeviation[channel];
        // While a setting is not regulated its reference follows each picture, so regulation
        // resumes from the latest statistics.
        if (!regulateBrightness || refMean == 0.0) refMean = m;
        if (!regulateContrast || refDeviation == 0.0) refDeviation = s;
        int b = *brightness, c = *contrast;
        // Tested before the increment: the first call (calls 0) steps contrast, the second
        // brightness; calls is shared, so alternation is per process, not per channel. Brightness
        // runs 0..255, contrast 0..127.
        if (r.calls++ % 2 == 1)
            b = step(b, m, refMean, 255);
        else
            c = step(c, s, refDeviation, 127);
        // A setting that is not regulated is left as the caller passed it.
        if (regulateBrightness) *brightness = b;
        if (regulateContrast) *contrast = c;
    });
}

// Zone detectors MDD_*: up to 64 instances, each a running average of 88 x 72
// thumbnails against which every call measures the changing share of its zones.
#include "Frame.h"
#include "scenelib.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <mutex>

using namespace k3::scene;

namespace {

constexpr int kThumbWidth = 88, kThumbHeight = 72;
constexpr int kInstances = 64;
constexpr int kMaxZones = 15;

struct ZoneInstance {
    std::atomic_flag busy;   // set for the length of one MDD_Run, by test-and-set
    std::array<float, kThumbWidth * kThumbHeight> average{};
};

struct ZoneTable {
    std::mutex startLock;            // orders MDD_Start calls
    std::atomic<int> handedOut{0};   // instances given out; published after the instance is ready
    std::array<ZoneInstance, kInstances> instances;
};

ZoneTable& zoneTable() {
    static ZoneTable table;
    return table;
}

// Clears an instance's busy flag when the call ends, however it ends.
struct BusyGuard {
    std::atomic_flag& flag;
    ~BusyGuard() { flag.clear(std::memory_order_release); }
};

} // namespace

extern "C" int MDD_Start(void) {
    ZoneTable& t = zoneTable();
    std::lock_guard l(t.startLock);
    const int instance = t.handedOut.load();
    if (instance >= kInstances) return -1;
    ZoneInstance& z = t.instances[instance];
    z.average.fill(0.0f);
    z.busy.clear();
    t.handedOut.store(instance + 1, std::memory_order_release);
    return instance;
}

extern "C" void MDD_Run(int instance, const uint8_t* grey, int width, int height, const int zones[][4], int zoneCount,
                        int diffThreshold, int percent, int flags[]) {
    ZoneTable& t = zoneTable();
    if (instance < 0 || instance >= t.handedOut.load(std::memory_order_acquire)) return;
    ZoneInstance& z = t.instances[instance];
    if (z.busy.test_and_set(std::memory_order_acquire)) return;
    BusyGuard guard{z.busy};
    if (zoneCount < 1 || zoneCount > kMaxZones || !grey || !zones || !flags || !validSize(width, height)) return;
    guardedVoid([&] {
        cv::Mat thumb;
        cv::resize(wrapFrame(grey, width, height, 1), thumb, cv::Size(kThumbWidth, kThumbHeight), 0, 0,
                   cv::INTER_LINEAR);
        cv::Mat average(kThumbHeight, kThumbWidth, CV_32F, z.average.data());
        cv::accumulateWeighted(thumb, average, 0.1);
        cv::Mat background, change;
        average.convertTo(background, CV_8U);
        cv::absdiff(thumb, background, change);
        cv::compare(change, cv::Scalar(diffThreshold), change, cv::CMP_GT);
        for (int i = 0; i < zoneCount; ++i) {
            const int* zone = zones[i];
            flags[i] = 0;
            // Percent to thumbnail pixels; a zone reaching past the thumbnail is cut to it.
            const double w = std::trunc((static_cast<double>(zone[2]) - zone[0]) * 0.88);
            const double h = std::trunc((static_cast<double>(zone[3]) - zone[1]) * 0.72);
            if (!(w > 0 && h > 0)) continue;
            const double x = std::trunc(zone[0] * 0.88), y = std::trunc(zone[1] * 0.72);
            const int x0 = static_cast<int>(std::clamp(x, 0.0, 1.0 * kThumbWidth));
            const int x1 = static_cast<int>(std::clamp(x + w, 0.0, 1.0 * kThumbWidth));
            const int y0 = static_cast<int>(std::clamp(y, 0.0, 1.0 * kThumbHeight));
            const int y1 = static_cast<int>(std::clamp(y + h, 0.0, 1.0 * kThumbHeight));
            if (x1 <= x0 || y1 <= y0) continue;
            const int changed = cv::countNonZero(change(cv::Rect(x0, y0, x1 - x0, y1 - y0)));
            flags[i] = changed > static_cast<double>((x1 - x0) * (y1 - y0)) * percent * 0.01 ? 1 : 0;
        }
    });
}

extern "C" void MDD_Stop(void) {}

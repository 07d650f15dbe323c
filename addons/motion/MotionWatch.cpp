// Motion analysis of one camera through scenelib.
#include "MotionWatch.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "scenelib.h"

namespace k3::motion {

namespace {

constexpr auto kAnalysisGap = std::chrono::milliseconds(125);   // at most eight pictures a second
constexpr auto kAlarmGap = std::chrono::milliseconds(1000);
constexpr int kLearnFrames = 8;
constexpr int kZoneWarmUp = 40;        // a zone detector's average settles (alpha 0.1)
constexpr int kRelearnQuiet = 240;     // about 30 s without motion: take the scene again
constexpr int kRelearnBusy = 480;      // about a minute of motion without pause: likewise
constexpr int kMaxRegions = 64;

// The library's one precise detector and its zone detectors are shared by
// every camera of the process.
std::mutex& engineLock() {
    static std::mutex m;
    return m;
}
const void* gPreciseOwner = nullptr;   // engineLock
std::vector<int>& freeZoneInstances() {  // engineLock
    static std::vector<int> v;
    return v;
}
// MD_* keeps process-wide state: one call at a time.
std::mutex& preciseCallLock() {
    static std::mutex m;
    return m;
}

int diffThreshold(int sensitivity) { return 8 + (100 - sensitivity) * 40 / 100; }
int persistThreshold(int sensitivity) { return 1 + (100 - sensitivity) / 25; }
int zonePercent(int sensitivity) { return 1 + (100 - sensitivity) / 5; }

} // namespace

TMotionWatch::TMotionWatch(const TMotionSettings& settings)
    : settings_(settings), grey_(kWorkWidth * kWorkHeight), work_(kWorkWidth * kWorkHeight) {
    std::lock_guard lk(engineLock());
    if (!gPreciseOwner) {
        gPreciseOwner = this;
        precise_ = true;
    } else if (!freeZoneInstances().empty()) {
        zoneInstance_ = freeZoneInstances().back();
        freeZoneInstances().pop_back();
    } else {
        zoneInstance_ = MDD_Start();   // -1 once the library has none left
    }
    buildZones();
}

TMotionWatch::~TMotionWatch() {
    std::lock_guard lk(engineLock());
    if (gPreciseOwner == this) gPreciseOwner = nullptr;
    if (zoneInstance_ >= 0) freeZoneInstances().push_back(zoneInstance_);
}

TMotionSettings TMotionWatch::settings() const {
    std::lock_guard lk(lock_);
    return settings_;
}

void TMotionWatch::setSettings(const TMotionSettings& s) {
    std::lock_guard lk(lock_);
    settings_ = s;
    restart_ = true;
    buildZones();
}

bool TMotionWatch::thumbnail(std::vector<std::uint8_t>& out) const {
    if (analysed_.load() == 0) return false;
    std::lock_guard lk(lock_);
    out = grey_;
    return true;
}

void TMotionWatch::buildZones() {
    // The zone detector takes at most 15 zones: the grid is cut into blocks of
    // four by four cells (12 blocks), and each block's zone is the box around
    // its cells that are on, so that motion is weighed against the part of
    // the picture it happens in.
    constexpr int kBlock = 4;
    zones_.clear();
    for (int by = 0; by < kGridRows; by += kBlock) {
        for (int bx = 0; bx < kGridCols; bx += kBlock) {
            int c0 = kGridCols, c1 = -1, r0 = kGridRows, r1 = -1;
            for (int row = by; row < by + kBlock; ++row)
                for (int col = bx; col < bx + kBlock; ++col)
                    if (settings_.cell(col, row)) {
                        c0 = std::min(c0, col), c1 = std::max(c1, col);
                        r0 = std::min(r0, row), r1 = std::max(r1, row);
                    }
            if (c1 < 0) continue;
            zones_.push_back({c0 * 100 / kGridCols, r0 * 100 / kGridRows, (c1 + 1) * 100 / kGridCols,
                              (r1 + 1) * 100 / kGridRows});
        }
    }
}

void TMotionWatch::reduce(const std::uint8_t* y, int width, int height) {
    // Each work pixel: the mean of the two-by-two source pixels at its place.
    for (int ty = 0; ty < kWorkHeight; ++ty) {
        const int sy = std::min(height - 2, ty * height / kWorkHeight);
        const std::uint8_t* r0 = y + static_cast<std::size_t>(std::max(sy, 0)) * width;
        const std::uint8_t* r1 = height > 1 ? r0 + width : r0;
        std::uint8_t* out = work_.data() + static_cast<std::size_t>(ty) * kWorkWidth;
        for (int tx = 0; tx < kWorkWidth; ++tx) {
            const int sx = std::max(0, std::min(width - 2, tx * width / kWorkWidth));
            const int sx1 = width > 1 ? sx + 1 : sx;
            out[tx] = static_cast<std::uint8_t>((r0[sx] + r0[sx1] + r1[sx] + r1[sx1] + 2) / 4);
        }
    }
}

bool TMotionWatch::motionPrecise() {
    TMotionSettings s;
    bool restart;
    {
        std::lock_guard lk(lock_);
        s = settings_;
        restart = std::exchange(restart_, false);
    }
    std::lock_guard call(preciseCallLock());
    if (restart) {
        const int roi[4] = {0, 0, kWorkWidth, kWorkHeight};
        MD_Start(kLearnFrames, persistThreshold(s.sensitivity), kWorkWidth, kWorkHeight, roi, 1);
        framesSinceStart_ = 0;
        quietRun_ = 0;
    }
    const bool relearn = quietRun_ >= kRelearnQuiet || motionRun_ >= kRelearnBusy;
    if (relearn) quietRun_ = motionRun_ = 0;
    int rects[kMaxRegions][4];
    const int n = MD_RunCapped(work_.data(), rects, kMaxRegions, 0.5f, diffThreshold(s.sensitivity), relearn ? 1 : 0);
    ++framesSinceStart_;
    for (int i = 0; i < n; ++i) {
        // The region in percent, against the cells of the mask.
        const int c0 = std::clamp(rects[i][0] * kGridCols / 100, 0, kGridCols - 1);
        const int c1 = std::clamp(rects[i][2] * kGridCols / 100, 0, kGridCols - 1);
        const int r0 = std::clamp(rects[i][1] * kGridRows / 100, 0, kGridRows - 1);
        const int r1 = std::clamp(rects[i][3] * kGridRows / 100, 0, kGridRows - 1);
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
                if (s.cell(c, r)) return true;
    }
    return false;
}

bool TMotionWatch::motionZones() {
    if (zoneInstance_ < 0) return false;
    std::vector<std::array<int, 4>> zones;
    int sensitivity;
    {
        std::lock_guard lk(lock_);
        zones = zones_;
        sensitivity = settings_.sensitivity;
        if (std::exchange(restart_, false)) framesSinceStart_ = 0;
    }
    if (zones.empty()) return false;
    int flags[15] = {};
    MDD_Run(zoneInstance_, work_.data(), kWorkWidth, kWorkHeight, reinterpret_cast<const int(*)[4]>(zones.data()),
            static_cast<int>(zones.size()), diffThreshold(sensitivity), zonePercent(sensitivity), flags);
    if (++framesSinceStart_ <= kZoneWarmUp) return false;
    return std::any_of(flags, flags + zones.size(), [](int f) { return f != 0; });
}

bool TMotionWatch::feed(const std::uint8_t* i420, int width, int height, int bufSize,
                        std::chrono::steady_clock::time_point pictureTime) {
    if (!i420 || width < 2 || height < 2 || bufSize < width * height) return false;
    if (analysed_.load() > 0 && pictureTime - lastAnalysis_ < kAnalysisGap) return false;
    lastAnalysis_ = pictureTime;
    reduce(i420, width, height);
    const bool motion = precise_ ? motionPrecise() : motionZones();
    {
        std::lock_guard lk(lock_);
        grey_ = work_;
    }
    ++analysed_;
    if (!motion) {
        motionRun_ = 0;
        ++quietRun_;
        return false;
    }
    quietRun_ = 0;
    if (++motionRun_ < 2 || pictureTime - lastAlarm_ < kAlarmGap) return false;
    lastAlarm_ = pictureTime;
    ++alarms_;
    return true;
}

} // namespace k3::motion

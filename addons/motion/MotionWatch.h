// TMotionWatch: the motion analysis of one camera. Pictures (I420) are
// reduced to a 352 x 288 grey picture, at most eight a second, and analysed
// by scenelib: the library's one precise motion detector (MD_*) serves the
// first camera that asks for it, every further camera gets one of the
// library's zone detectors (MDD_*). Motion counts only inside the cells of
// the zone mask that are on; two analysed pictures in a row with motion make
// an alarm, at most one a second.
//
// Threads: feed runs on the camera's delivery thread; the settings and the
// thumbnail are read and changed from the user-interface thread; lock_
// guards what both use.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "MotionSettings.h"

namespace k3::motion {

inline constexpr int kWorkWidth = 352;
inline constexpr int kWorkHeight = 288;

class TMotionWatch {
public:
    explicit TMotionWatch(const TMotionSettings& settings);
    ~TMotionWatch();
    TMotionWatch(const TMotionWatch&) = delete;
    TMotionWatch& operator=(const TMotionWatch&) = delete;

    // One picture (Y plane first, width x height bytes). True when an alarm
    // is due now. pictureTime lets tests feed pictures faster than real time.
    bool feed(const std::uint8_t* i420, int width, int height, int bufSize,
              std::chrono::steady_clock::time_point pictureTime = std::chrono::steady_clock::now());

    TMotionSettings settings() const;
    void setSettings(const TMotionSettings& s);
    // The latest analysed grey picture (kWorkWidth x kWorkHeight); false before the first.
    bool thumbnail(std::vector<std::uint8_t>& out) const;
    // Whether this camera has the precise detector (else a zone detector, or
    // none when the library has no zone detector left).
    bool precise() const { return precise_; }
    std::int64_t alarms() const { return alarms_.load(); }
    std::int64_t analysed() const { return analysed_.load(); }

private:
    void reduce(const std::uint8_t* y, int width, int height);
    bool motionPrecise();
    bool motionZones();
    void buildZones();

    mutable std::mutex lock_;              // guards settings_, grey_, zones_, restart_
    TMotionSettings settings_;
    std::vector<std::uint8_t> grey_;       // kWorkWidth x kWorkHeight
    std::vector<std::uint8_t> work_;       // the delivery thread's copy
    std::vector<std::array<int, 4>> zones_;
    bool restart_ = true;

    bool precise_ = false;
    int zoneInstance_ = -1;
    int framesSinceStart_ = 0;
    int motionRun_ = 0;
    int quietRun_ = 0;
    std::chrono::steady_clock::time_point lastAnalysis_{};
    std::chrono::steady_clock::time_point lastAlarm_{};
    std::atomic<std::int64_t> alarms_{0};
    std::atomic<std::int64_t> analysed_{0};
};

} // namespace k3::motion

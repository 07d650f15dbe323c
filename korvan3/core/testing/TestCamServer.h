// A source and camera kind that exists only in tests and benchmarks: each
// camera produces encoded units of a chosen size, each led by a timing SEI,
// a key frame (SPS, PPS, IDR slice) every so many units,
// either on demand (pushUnit) or on its own delivery thread at a chosen rate,
// and records them through the shared recording protocol like every driver.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "korvan3/core/Cam.h"
#include "korvan3/core/CamServer.h"
#include "common/TimingSei.h"

namespace k3::testing {

class TTestCam : public TCam {
public:
    TTestCam(std::string name, std::string caption, ICamTreeSink* tree = nullptr);
    ~TTestCam() override;

    using TCam::StartRec;
    using TCam::StopRec;
    void StartRec() override;
    void StopRec() override;
    void SetBuffered(bool value) override;
    void SetImgStream(bool value) override;
    void FlushRecFile() override;
    // Shown in a cell like any driver's camera (no picture is drawn): linked
    // to the cell both ways; a camera shown elsewhere moves, its cell
    // exchanging places with the new one.
    using TCam::Play;
    void Play(ICamCell* screen) override;
    void newScreen(ICamCell* screen) override;

    // Size of every unit (timing SEI included, give or take a few bytes); at
    // least 96 bytes.
    void setUnitSize(std::size_t bytes);
    // A key frame every `units` units, the next unit first (0: none at all).
    void setGop(std::uint32_t units);
    // Whether the unit pushed next is a key frame.
    bool nextIsKey() const { return gop_ > 0 && sent_ % gop_ == 0; }
    // Delivers one unit now on the calling thread (time stamp from the camera's clock).
    void pushUnit();
    // Delivery thread: one unit every intervalMs (0 = as fast as possible)
    // until stopStream; it notices the stop within 40 ms.
    void startStream(std::uint32_t intervalMs);
    void stopStream();
    std::uint64_t unitsDelivered() const { return delivered_.load(); }

private:
    void run(std::uint32_t intervalMs);

    std::vector<std::uint8_t> unit_;      // a unit after its timing SEI, made once
    std::vector<std::uint8_t> keyUnit_;   // the same for a key frame
    std::array<std::uint8_t, sei::kMaxTimingSeiSize> sei_{};
    std::size_t unitSize_ = 4096;
    std::uint32_t gop_ = 25;              // delivery thread (or the test's)
    std::uint64_t sent_ = 0;
    std::atomic<std::uint64_t> delivered_{0};
    std::mutex threadLock_;               // guards stop_ (with wake_)
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

class TTestCamServer : public TCamServer {
public:
    TTestCamServer(std::string name, int camCount, ICamTreeSink* tree = nullptr);
    TTestCam& cam(std::size_t i);
};

} // namespace k3::testing

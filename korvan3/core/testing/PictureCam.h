// A test camera that delivers decoded pictures like a driver does: while its
// picture delivery is switched on (SetImgStream), a thread of its own hands
// I420 pictures to DispatchData at a chosen rate - a still picture or a
// bright square that moves across a grey ground.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "korvan3/core/testing/TestCamServer.h"

namespace k3::testing {

class TPictureCam : public TTestCam {
public:
    TPictureCam(std::string name, int width = 352, int height = 288, int intervalMs = 40, bool moving = true,
                ICamTreeSink* tree = nullptr);
    ~TPictureCam() override;

    void SetImgStream(bool value) override;
    std::uint64_t picturesDelivered() const { return delivered_.load(); }

private:
    void run();
    void paint(std::uint64_t frame);

    const int width_, height_, intervalMs_;
    const bool moving_;
    std::vector<std::uint8_t> picture_;
    std::atomic<std::uint64_t> delivered_{0};
    std::mutex lock_;   // guards stop_ (with wake_) and the thread's start and end
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace k3::testing

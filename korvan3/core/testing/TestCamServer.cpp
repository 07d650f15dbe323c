// The test driver: units of a chosen size through the shared recording protocol.
#include "korvan3/core/testing/TestCamServer.h"

#include "korvan3/core/CamCell.h"

#include <chrono>
#include <cstring>

#include "common/DateTime.h"
#include "common/TimingSei.h"
#include "korvan3/core/CamClock.h"
#include "korvan3/core/RecordControl.h"

namespace k3::testing {

TTestCam::TTestCam(std::string name, std::string caption, ICamTreeSink* tree)
    : TCam(std::move(name), std::move(caption), tree) {
    CType = TCamType::ctIPcam;
    setUnitSize(unitSize_);
}

TTestCam::~TTestCam() {
    stopStream();
    destroyCamera();
}

void TTestCam::Play(ICamCell* screen) {
    if (FLocked || !screen) return;
    if (screen != Screen.load()) {
        if (TCam* other = screen->PlayedCam(); other && other != this) other->Stop();
        if (Displayed) {
            moveToScreen(screen);
        } else {
            Displayed = true;
            Screen = screen;
            screen->SetPlayedCam(this);
            screen->SetUsed(true);
        }
        RefreshIco();
    }
    TCam::Play(screen);
}

void TTestCam::newScreen(ICamCell* screen) {
    if (!Displayed || !screen) return;
    if (ICamCell* old = Screen; old && old->PlayedCam() == this) {
        old->SetUsed(false);
        old->SetPlayedCam(nullptr);
    }
    Screen = screen;
    screen->SetPlayedCam(this);
    screen->SetUsed(true);
}

void TTestCam::StartRec() {
    if (Recorder().start()) TCam::StartRec();
}

void TTestCam::StopRec() {
    if (Recorder().stop()) TCam::StopRec();
}

void TTestCam::SetBuffered(bool value) { Recorder().setBuffered(value); }
void TTestCam::SetImgStream(bool value) { FImgStream = value; }
void TTestCam::FlushRecFile() { Recorder().flush(); }

void TTestCam::setUnitSize(std::size_t bytes) {
    unitSize_ = std::max<std::size_t>(bytes, 96);
    // The access units after their timing SEI, made once: for a key frame an
    // SPS and a PPS, then a start code, the slice's NAL header (IDR or not)
    // and a first slice of a picture (first_mb_in_slice 0), then filler
    // without zero bytes; the size is what counts here, not the picture.
    static constexpr std::uint8_t kParameterSets[] = {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0xDA,
                                                      0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80};
    for (const bool key : {false, true}) {
        std::vector<std::uint8_t>& u = key ? keyUnit_ : unit_;
        u.assign(unitSize_ - sei::kMaxTimingSeiSize / 2, 0x5A);
        std::uint8_t* p = u.data();
        if (key) {
            std::memcpy(p, kParameterSets, sizeof kParameterSets);
            p += sizeof kParameterSets;
        }
        p[0] = 0; p[1] = 0; p[2] = 0; p[3] = 1; p[4] = key ? 0x65 : 0x41; p[5] = 0x9A;
    }
}

void TTestCam::setGop(std::uint32_t units) {
    gop_ = units;
    sent_ = 0;
}

void TTestCam::pushUnit() {
    const auto ms = static_cast<std::int64_t>(Clock().now() * 86400000.0);
    const bool key = gop_ > 0 && sent_ % gop_ == 0;
    ++sent_;
    // Two parts, as the IP camera's player library hands them over.
    const std::size_t n = sei::writeTimingSei(sei_.data(), sei_.size(), ms);
    Recorder().writeUnit(std::span<const std::uint8_t>(sei_.data(), n), key ? keyUnit_ : unit_);
    delivered_.fetch_add(1, std::memory_order_relaxed);
}

void TTestCam::startStream(std::uint32_t intervalMs) {
    stopStream();
    {
        std::lock_guard lk(threadLock_);
        stop_ = false;
    }
    thread_ = std::thread([this, intervalMs] { run(intervalMs); });
}

void TTestCam::stopStream() {
    {
        std::lock_guard lk(threadLock_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void TTestCam::run(std::uint32_t intervalMs) {
    using clock = std::chrono::steady_clock;
    auto next = clock::now();
    for (;;) {
        {
            std::unique_lock lk(threadLock_);
            if (stop_) return;
            if (intervalMs > 0) {
                next += std::chrono::milliseconds(intervalMs);
                // Waits in steps of at most 40 ms, woken at once by stopStream.
                while (!stop_ && clock::now() < next) {
                    const auto step = std::min<clock::duration>(next - clock::now(), std::chrono::milliseconds(40));
                    wake_.wait_for(lk, step);
                }
                if (stop_) return;
            }
        }
        try {
            pushUnit();
        } catch (...) {
            // A test driver's thread must not die on an error either.
        }
    }
}

TTestCamServer::TTestCamServer(std::string name, int camCount, ICamTreeSink* tree)
    : TCamServer(std::move(name), {}, TBoardType::btIPCam) {
    SetTree(tree);
    for (int i = 0; i < camCount; ++i)
        AddCam(std::make_unique<TTestCam>("Cam" + std::to_string(i + 1), std::string(), tree));
}

TTestCam& TTestCamServer::cam(std::size_t i) { return static_cast<TTestCam&>(*CamList.at(i)); }

} // namespace k3::testing

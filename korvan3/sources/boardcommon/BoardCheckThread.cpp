// TBoardCheckThread: the signal watch of a board source.
#include "korvan3/sources/boardcommon/BoardCheckThread.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>

#include "common/K3Logger.h"
#include "korvan3/core/CamCell.h"
#include "korvan3/core/CamTreeSink.h"
#include "korvan3/core/CameraTreeLock.h"
#include "korvan3/sources/boardcommon/BoardCam.h"
#include "korvan3/sources/boardcommon/BoardKit.h"
#include "korvan3/sources/boardcommon/BoardServer.h"

namespace k3 {

namespace {
constexpr int kSleepStepMs = 40;
}

TBoardCheckThread::TBoardCheckThread(TBoardServer& server, int startDelayMs)
    : server_(server), startDelayMs_(startDelayMs) {
    thread_ = std::thread([this] { run(); });
}

TBoardCheckThread::~TBoardCheckThread() { WaitFor(); }

void TBoardCheckThread::Terminate() {
    {
        std::lock_guard lk(waitLock_);
        terminated_.store(true, std::memory_order_release);
    }
    wake_.notify_all();
}

void TBoardCheckThread::WaitFor() {
    Terminate();
    if (thread_.joinable()) thread_.join();
}

bool TBoardCheckThread::sleep(int ms) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock lk(waitLock_);
    while (!Terminated()) {
        const auto now = Clock::now();
        if (now >= end) return true;
        wake_.wait_for(lk, std::min<Clock::duration>(end - now, std::chrono::milliseconds(kSleepStepMs)));
    }
    return false;
}

void TBoardCheckThread::run() {
    if (!sleep(startDelayMs_)) return;
    while (!Terminated()) {
        try {
            pass();
        } catch (const std::exception& e) {
            // An error ends this pass over the channels; the next one runs.
            WriteLog(std::string("K3: TCheckThread ") + e.what());
        } catch (...) {
            WriteLog("K3: TCheckThread unknown error");
        }
        passes_.fetch_add(1, std::memory_order_acq_rel);
        for (int i = 0; i < 3; ++i)
            if (!sleep(kPassPauseMs / 3)) return;
    }
}

void TBoardCheckThread::pass() {
    const TBoardSdk& sdk = server_.Kind().sdk;
    for (std::size_t ch = 0; ch < server_.channelCount() && !Terminated(); ++ch) {
        // The sub-stream camera may be removed meanwhile on the user-interface
        // thread, which does that under this lock.
        std::lock_guard lk(CameraTreeLock());
        TBoardCam* main = server_.mainCam(ch);
        if (!main || main->Handle == -1) continue;
        TBoardCam* sub = server_.subCam(ch);
        const bool lost = sdk.GetVideoSignal(main->Handle) != 0;
        for (TBoardCam* cam : {main, sub}) {
            if (!cam) continue;
            if (lost) signalLost(*cam);
            else signalBack(*cam);
        }
    }
}

void TBoardCheckThread::signalLost(TBoardCam& cam) {
    if (cam.State == TCamState::csError) return;
    if (cam.Rec) cam.StopRec();
    cam.State = TCamState::csError;
    if (ICamCell* cell = cam.Screen) cell->SetNoSignal_async(true);
    if (ICamTreeSink* tree = cam.Tree()) tree->DrawCamAsync(&cam);
    cam.VideoLost();
}

void TBoardCheckThread::signalBack(TBoardCam& cam) {
    if (cam.State == TCamState::csError) {
        cam.State = TCamState::csRefresh;
        if (ICamCell* cell = cam.Screen) cell->SetNoSignal_async(false);
        if (ICamTreeSink* tree = cam.Tree()) tree->DrawCamAsync(&cam);
        cam.VideoRestore();
    } else if (cam.State == TCamState::csRefresh) {
        // One pass later the ordinary state rule takes over again.
        cam.RefreshIco();
        if (ICamTreeSink* tree = cam.Tree()) tree->DrawCamIcoAsync(&cam);
    }
}

} // namespace k3

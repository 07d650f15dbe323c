// TBoardCheckThread: the signal watch of a board source.
#include "korvan3/sources/boardcommon/BoardCheckThread.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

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

bool TBoardCheckThread::lockTree(std::unique_lock<std::recursive_mutex>& lock) {
    // The source's destruction waits for this thread: a wait for the tree's
    // lock must end as soon as the thread is told to stop, whoever holds it.
    lock = std::unique_lock(CameraTreeLock(), std::defer_lock);
    while (!lock.try_lock()) {
        if (Terminated()) return false;
        std::unique_lock lk(waitLock_);
        wake_.wait_for(lk, std::chrono::milliseconds(kLockRetryMs));
    }
    return true;
}

void TBoardCheckThread::pass() {
    const TBoardSdk& sdk = server_.Kind().sdk;
    for (std::size_t ch = 0; ch < server_.channelCount() && !Terminated(); ++ch) {
        // Decided under the tree's lock (the user-interface thread removes
        // a sub-stream camera under it); acted on outside it, with the
        // cameras pinned: stopping a recording ends a file on disk.
        std::vector<std::pair<platform::LiveId, bool>> changes;
        {
            std::unique_lock<std::recursive_mutex> lk;
            if (!lockTree(lk)) return;
            TBoardCam* main = server_.mainCam(ch);
            if (!main || main->Handle == -1) continue;
            TBoardCam* sub = server_.subCam(ch);
            const bool lost = sdk.GetVideoSignal(main->Handle) != 0;
            for (TBoardCam* cam : {main, sub})
                if (cam) changes.emplace_back(cam->Id(), lost);
        }
        for (const auto& [id, lost] : changes) {
            const TCam::Pin pin(id);
            auto* cam = static_cast<TBoardCam*>(pin.get());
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
    cam.withScreen([](ICamCell& cell) { cell.SetNoSignal(true); });
    if (ICamTreeSink* tree = cam.Tree()) tree->DrawCamAsync(&cam);
    cam.VideoLost();
}

void TBoardCheckThread::signalBack(TBoardCam& cam) {
    if (cam.State == TCamState::csError) {
        cam.State = TCamState::csRefresh;
        cam.withScreen([](ICamCell& cell) { cell.SetNoSignal(false); });
        if (ICamTreeSink* tree = cam.Tree()) tree->DrawCamAsync(&cam);
        cam.VideoRestore();
    } else if (cam.State == TCamState::csRefresh) {
        // One pass later the ordinary state rule takes over again.
        cam.RefreshIco();
        if (ICamTreeSink* tree = cam.Tree()) tree->DrawCamIcoAsync(&cam);
    }
}

} // namespace k3

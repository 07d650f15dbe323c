// The record plan checker thread.
#include "korvan3/core/RecPlanChecker.h"

#include <chrono>
#include <exception>
#include <utility>
#include <vector>

#include "common/K3Logger.h"
#include "korvan3/core/CamClock.h"
#include "korvan3/core/CamServer.h"
#include "korvan3/core/CameraTreeLock.h"

namespace k3 {

TRecPlanChecker::TRecPlanChecker(const ServerList& servers, ICamClock* clock)
    : servers_(servers), clock_(clock ? clock : &systemCamClock()) {}

TRecPlanChecker::~TRecPlanChecker() {
    Terminate();
    WaitFor();
}

void TRecPlanChecker::Start() {
    if (thread_.joinable()) return;
    {
        std::lock_guard lk(lock_);
        terminated_ = false;
    }
    thread_ = std::thread([this] { Execute(); });
}

void TRecPlanChecker::Terminate() {
    {
        std::lock_guard lk(lock_);
        terminated_ = true;
    }
    wake_.notify_all();
}

void TRecPlanChecker::WaitFor() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TRecPlanChecker::Round() {
    try {
        const TDateTime now = clock_->now();
        // Decided under the tree's lock, acted on outside it: a start may
        // wait 1100 ms and do disk work, and the user-interface thread takes
        // the same lock. A pinned camera's destruction waits for the act.
        std::vector<std::pair<platform::LiveId, bool>> acts;   // camera, start (else stop)
        {
            std::lock_guard tree(CameraTreeLock());
            for (const auto& server : servers_) {
                if (!server) continue;
                for (const auto& cam : server->CamList) {
                    if (!cam) continue;
                    if (cam->RecPlan.layerOnAt(now, planbit::kSchedule)) {
                        if (!cam->Locked() && !cam->Rec) acts.emplace_back(cam->Id(), true);
                    } else if (cam->Rec) {
                        acts.emplace_back(cam->Id(), false);
                    }
                }
            }
        }
        for (const auto& [id, start] : acts) {
            if (terminated()) return;
            // Pinned only while acted on: a camera deleted meanwhile is skipped.
            TCam::Pin cam(id);
            if (!cam) continue;
            try {
                if (start) {
                    if (!cam->Locked() && !cam->Rec) cam->StartRec(TRecType::rtPlaning);
                } else if (cam->Rec) {
                    cam->StopRec(TRecType::rtPlaning);
                }
            } catch (const std::exception& e) {
                WriteLog(std::string("K3: TRecPlanChecker ") + e.what());
            }
        }
    } catch (const std::exception& e) {
        WriteLog(std::string("K3: TRecPlanChecker ") + e.what());
    } catch (...) {
        WriteLog("K3: TRecPlanChecker unknown error");
    }
}

bool TRecPlanChecker::terminated() {
    std::lock_guard lk(lock_);
    return terminated_;
}

void TRecPlanChecker::Execute() {
    using clock = std::chrono::steady_clock;
    for (;;) {
        const auto began = clock::now();
        {
            std::lock_guard lk(lock_);
            if (terminated_) return;
        }
        Round();
        std::unique_lock lk(lock_);
        // Rounds of about a second, asleep in steps of at most 40 ms and
        // woken at once by Terminate.
        while (!terminated_ && clock::now() - began <= std::chrono::milliseconds(999))
            wake_.wait_for(lk, std::chrono::milliseconds(40));
        if (terminated_) return;
    }
}

} // namespace k3

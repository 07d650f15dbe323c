// The detector plan checker thread.
#include "korvan3/detection/DetPlanChecker.h"

#include <chrono>
#include <exception>
#include <string>
#include <vector>

#include "common/K3Logger.h"
#include "korvan3/core/CamClock.h"
#include "korvan3/core/CamServer.h"
#include "korvan3/core/CameraTreeLock.h"
#include "korvan3/detection/Detector.h"

namespace k3 {

TDetPlanChecker::TDetPlanChecker(const ServerList& servers, ICamClock* clock)
    : servers_(servers), clock_(clock ? clock : &systemCamClock()) {}

// Terminate wakes any sleep at once, so the join waits at most one round; WaitFor skips the join
// when the destructor runs on the checker's own thread.
TDetPlanChecker::~TDetPlanChecker() {
    Terminate();
    WaitFor();
}

void TDetPlanChecker::Start() {
    // A second Start while the thread exists does nothing; terminated_ is cleared so a checker
    // terminated before it ever started can still run.
    if (thread_.joinable()) return;
    {
        std::lock_guard lk(lock_);
        terminated_ = false;
    }
    thread_ = std::thread([this] { Execute(); });
}

void TDetPlanChecker::Terminate() {
    {
        std::lock_guard lk(lock_);
        terminated_ = true;
    }
    wake_.notify_all();
}

void TDetPlanChecker::WaitFor() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TDetPlanChecker::DeactivateAllAndTerminate() {
    // The flag is set before the wake so the sleep loop sees it and Execute goes straight into the
    // switch-off round; without a thread, that round runs here on the caller's thread instead.
    deactivate_ = true;
    wake_.notify_all();
    if (thread_.joinable()) {
        WaitFor();
    } else {
        Round();
    }
}

void TDetPlanChecker::checkCam(TCam& cam, double now, bool switchOff) {
    for (const auto& d : cam.DetList) {
        auto* det = dynamic_cast<TDetector*>(d.get());
        if (!det) continue;
        // Switch-off mode turns off only enabled detectors. Otherwise a detector neither
        // auto-activated nor scheduled now goes off, and any other that is not enabled is switched
        // on, so one whose switching on failed is tried again each round. Entries that are not
        // TDetector are skipped.
        if (switchOff) {
            if (det->Enabled()) det->SetEnabled(false);
        } else if (!det->AutoActivate && !det->PlanBitAt(now, planbit::kSchedule)) {
            if (det->Enabled()) det->SetEnabled(false);
        } else if (!det->Enabled()) {
            det->SetEnabled(true);
        }
    }
    for (const auto& sub : cam.SubChannels)
        if (sub) checkCam(*sub, now, switchOff);
}

bool TDetPlanChecker::Round() {
    // The mode is read once, so a whole round runs in one mode; a switch-off asked for mid-round
    // is caught by Execute's continue.
    const bool switchOff = deactivate_.load();
    try {
        const TDateTime now = clock_->now();
        // The cameras are taken under the tree's lock and switched outside
        // it (an add-on's activation may take long), each pinned meanwhile.
        std::vector<platform::LiveId> cams;
        {
            std::lock_guard tree(CameraTreeLock());
            for (const auto& server : servers_) {
                if (!server) continue;
                for (const auto& cam : server->CamList)
                    if (cam) cams.push_back(cam->Id());
            }
        }
        for (platform::LiveId id : cams) {
            // A camera removed between the collection and this point gives an empty pin and is
            // skipped.
            TCam::Pin cam(id);
            if (cam) checkCam(*cam.get(), now, switchOff);
        }
    } catch (const std::exception& e) {
        // A failing round is only logged; the loop goes on and the next round tries again.
        WriteLog(std::string("K3: TDetPlanChecker ") + e.what());
    } catch (...) {
        WriteLog("K3: TDetPlanChecker unknown error");
    }
    return switchOff;
}

bool TDetPlanChecker::sleepUntil(std::chrono::steady_clock::time_point began, int ms) {
    std::unique_lock lk(lock_);
    // Asleep in steps of at most 40 ms, woken at once by Terminate.
    while (!terminated_ && !deactivate_ && std::chrono::steady_clock::now() - began <= std::chrono::milliseconds(ms))
        wake_.wait_for(lk, std::chrono::milliseconds(kStepMs));
    // False only when terminated: a switch-off request ends the sleep early but returns true, so
    // Execute still runs the switch-off round.
    return !terminated_;
}

void TDetPlanChecker::Execute() {
    using clock = std::chrono::steady_clock;
    // The first round waits 300 ms after start.
    if (!sleepUntil(clock::now(), kStartDelayMs)) return;
    for (;;) {
        const auto began = clock::now();
        {
            std::lock_guard lk(lock_);
            if (terminated_) return;
        }
        if (Round()) return;   // the round that switched everything off
        // Asked to switch off during this round: that round follows at once.
        if (deactivate_) continue;
        // The round's own time counts against the 999 ms: a round taking 200 ms is followed by
        // about 799 ms of sleep, so rounds begin about once a second.
        if (!sleepUntil(began, kRoundMs)) return;
    }
}

} // namespace k3

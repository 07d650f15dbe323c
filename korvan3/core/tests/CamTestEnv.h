// The station the camera and recording tests run in: a temporary home with
// the real storage library (disk C = <home>/Archive, a low free-space floor),
// a pumped dispatcher for the user-interface loop, a clock the test moves by
// hand, a camera tree stand-in that counts what cameras post, and a fake cell.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/K3Logger.h"
#include "korvan3/core/AfterRecTimer.h"
#include "korvan3/core/Cam.h"
#include "korvan3/core/CamCell.h"
#include "korvan3/core/CamClock.h"
#include "korvan3/core/CamTreeSink.h"
#include "korvan3/core/VaultdevInstance.h"
#include "platform/Messages.h"
#include "platform/ProgramFolder.h"
#include "vaultdev/include/Vaultdev.h"

namespace k3::camtest {

// Ticks and date-time move only when the test (or a sleep) moves them.
class FakeClock final : public ICamClock {
public:
    explicit FakeClock(TDateTime start) : start_(start) {}
    std::uint32_t tickMs() override { return tick_.load(); }
    TDateTime now() override { return start_ + static_cast<double>(tick_.load() - base_) / kMsPerDay; }
    void sleepMs(std::uint32_t ms) override {
        slept_ += ms;
        tick_ += ms;
    }
    void advance(std::uint32_t ms) { tick_ += ms; }
    std::uint64_t slept() const { return slept_.load(); }

private:
    TDateTime start_;
    static constexpr std::uint32_t base_ = 500000;
    std::atomic<std::uint32_t> tick_{base_};
    std::atomic<std::uint64_t> slept_{0};
};

// Counts the camera tree operations that cameras call; owns the after-record
// timers as the tree does.
class FakeTree final : public ICamTreeSink {
public:
    void DrawCamAsync(TCam*) override { ++drawCam; }
    void DrawCamIcoAsync(TCam*) override { ++drawIco; }
    void DrawCamDetIcoAsync(TCam*) override {}
    void DrawAsync() override {}
    void SetAlarmDetector_Async(TCam*, std::int32_t) override {}
    void Alarm(TCam*, std::int32_t det) override { alarms.push_back(det); }
    std::string CaptureFolder() override { return captureFolder; }
    void KillAfterRecTimer(TCam* cam) override { timer.Kill(cam); }
    bool IsEventEnabled(int) override { return true; }
    void AddEvent(int type, const std::string& sender, const std::string& caption) override {
        std::lock_guard lk(m);
        events.push_back(std::to_string(type) + "|" + sender + "|" + caption);
    }

    std::atomic<int> drawCam{0}, drawIco{0};
    std::vector<std::int32_t> alarms;
    std::string captureFolder;
    std::mutex m;
    std::vector<std::string> events;
    TAfterRecTimer timer;
};

// A cell that records what the camera asks of it, in order.
class FakeCell final : public ICamCell {
public:
    void AddIcoAsync(int icon) override { log.push_back("add" + std::to_string(icon)); }
    void DelIcoAsync(int icon) override { log.push_back("del" + std::to_string(icon)); }
    void SetUsed(bool used) override { used_ = used; log.push_back(used ? "used" : "free"); }
    bool Used() const override { return used_; }
    TCam* PlayedCam() const override { return played_; }
    void SetPlayedCam(TCam* cam) override { played_ = cam; }
    void SetProportional(bool) override {}
    std::uintptr_t SurfaceHandle() const override { return 77; }
    void Repaint() override {}
    bool PlacedInMultiScreen(std::int32_t& index, std::int32_t& screenNum) const override {
        if (!placed) return false;
        index = 0x105;   // only the low byte is stored
        screenNum = 2;
        return true;
    }

    bool placed = false;
    std::vector<std::string> log;

private:
    bool used_ = false;
    TCam* played_ = nullptr;
};

// Shows a camera in a cell the way drivers do.
inline void showIn(TCam& cam, FakeCell& cell) {
    cam.Screen = &cell;
    cam.Displayed = true;
    cell.SetPlayedCam(&cam);
    cell.SetUsed(true);
    cam.RefreshIco();
}

class CamTestEnv : public ::testing::Test {
protected:
    void SetUp() override {
        home = std::filesystem::temp_directory_path() /
               ("k3cam_" + std::to_string(::getpid()) + "_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(home);
        platform::setProgramFolder(home);
        setLogFile(home / "Log.txt");
        platform::setDispatcher(&dispatcher);
        instance = CreateVaultdev(0, "C");
        SetMinFreeSize(instance, 1 << 20);
        setVaultdevInstance(instance);
        tree.captureFolder = (home / "Archive" / "_CaptureImage_").string();
    }
    void TearDown() override {
        setVaultdevInstance(0);
        platform::setDispatcher(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }

    std::string logText() const {
        std::ifstream f(home / "Log.txt");
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }

    // Every file under the home with its size, for failure messages.
    std::string debugListing() const {
        std::string out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(home))
            if (e.is_regular_file()) out += "\n" + e.path().string() + " " + std::to_string(e.file_size());
        std::ifstream f(home / "Vaultdev.txt");
        std::stringstream ss;
        ss << f.rdbuf();
        return out + "\n" + ss.str();
    }

    // 2026-03-02 (a Monday) 10:00:00.000 local time.
    static TDateTime startTime() { return encodeDateTime({2026, 3, 2, 10, 0, 0, 0}); }

    std::filesystem::path home;
    platform::ManualDispatcher dispatcher;
    std::uint32_t instance = 0;
    FakeTree tree;
    FakeClock clock{startTime()};
};

} // namespace k3::camtest

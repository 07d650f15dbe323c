// The station the detection tests run in: a temporary home with the real
// storage library (disk C = <home>/Archive), a pumped dispatcher for the
// user-interface loop, a clock the test moves by hand, beeps and message
// boxes recorded instead of sounded and shown.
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
#include "korvan3/core/CamClock.h"
#include "korvan3/core/VaultdevInstance.h"
#include "platform/MessageBox.h"
#include "platform/Messages.h"
#include "platform/ProgramFolder.h"
#include "platform/SystemInfo.h"
#include "platform/Volumes.h"
#include "vaultdev/include/Vaultdev.h"

namespace k3::dettest {

// Ticks and date-time move only when the test moves them.
class FakeClock final : public ICamClock {
public:
    explicit FakeClock(TDateTime start) : start_(start) {}
    std::uint32_t tickMs() override { return tick_.load(); }
    TDateTime now() override { return start_ + static_cast<double>(tick_.load() - base_) / kMsPerDay; }
    void sleepMs(std::uint32_t ms) override { tick_ += ms; }
    void advance(std::uint32_t ms) { tick_ += ms; }
    // Moves the date-time to t (ticks go on as they were).
    void setNow(TDateTime t) { start_ = t - static_cast<double>(tick_.load() - base_) / kMsPerDay; }

private:
    std::atomic<TDateTime> start_;
    static constexpr std::uint32_t base_ = 500000;
    std::atomic<std::uint32_t> tick_{base_};
};

class DetTestEnv : public ::testing::Test {
protected:
    void SetUp() override {
        home = std::filesystem::temp_directory_path() /
               ("k3det_" + std::to_string(::getpid()) + "_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(home);
        platform::setProgramFolder(home);
        platform::volumes().clear();
        platform::volumes().bind('C', home / "Archive");
        std::filesystem::create_directories(home / "Archive");
        setLogFile(home / "Log.txt");
        platform::setDispatcher(&dispatcher);
        platform::setBeepHandler([this](int hz, int ms) {
            std::lock_guard lk(m);
            beeps.push_back({hz, ms});
        });
        previousBox = platform::setMessageBoxHandler([this](const std::string& text, const std::string&, unsigned) {
            std::lock_guard lk(m);
            boxes.push_back(text);
            return platform::IDOK;
        });
        instance = CreateVaultdev(0, "C");
        SetMinFreeSize(instance, 1 << 20);
        setVaultdevInstance(instance);
    }
    void TearDown() override {
        setVaultdevInstance(0);
        platform::setBeepHandler(nullptr);
        platform::setMessageBoxHandler(previousBox);
        platform::setDispatcher(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }

    std::size_t beepCount() {
        std::lock_guard lk(m);
        return beeps.size();
    }

    std::string logText() const {
        std::ifstream f(home / "Log.txt");
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }

    // 2026-03-02 (a Monday) 10:00:00.000 local time.
    static TDateTime startTime() { return encodeDateTime({2026, 3, 2, 10, 0, 0, 0}); }

    std::filesystem::path home;
    platform::ManualDispatcher dispatcher;
    std::uint32_t instance = 0;
    FakeClock clock{startTime()};
    std::mutex m;
    std::vector<std::pair<int, int>> beeps;
    std::vector<std::string> boxes;
    platform::MessageBoxHandler previousBox;
};

} // namespace k3::dettest

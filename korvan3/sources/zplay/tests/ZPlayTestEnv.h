// The station the IP camera driver's tests run in: a temporary home with the
// real storage library (disk C = <home>/Archive), message boxes answered and
// remembered, a camera tree stand-in that counts what cameras post, and a
// cell with a real video surface.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/K3Logger.h"
#include "korvan3/core/CamCell.h"
#include "korvan3/core/testing/SurfaceCell.h"
#include "korvan3/core/CamTreeSink.h"
#include "korvan3/core/VaultdevInstance.h"
#include "platform/MessageBox.h"
#include "platform/Messages.h"
#include "platform/ProgramFolder.h"
#include "platform/VideoSurface.h"
#include "vaultdev/include/Vaultdev.h"

namespace k3::zplaytest {

// Stands in for the camera tree. It counts draw requests, records events and reports every event
// type as enabled, so a test can check what a camera posted.
class FakeTree final : public ICamTreeSink {
public:
    void DrawCamAsync(TCam*) override { ++drawCam; }
    void DrawCamIcoAsync(TCam*) override { ++drawIco; }
    void DrawCamDetIcoAsync(TCam*) override {}
    void DrawAsync() override {}
    void SetAlarmDetector_Async(TCam*, std::int32_t) override {}
    void Alarm(TCam*, std::int32_t) override {}
    std::string CaptureFolder() override { return captureFolder; }
    void KillAfterRecTimer(TCam*) override {}
    bool IsEventEnabled(int) override { return true; }
    // Each event is stored under the mutex as "type|sender"; the third argument is dropped.
    void AddEvent(int type, const std::string& sender, const std::string&) override {
        std::lock_guard lk(m);
        events.push_back(std::to_string(type) + "|" + sender);
    }
    // Returns a copy taken under the lock, so a test can inspect it while cameras keep adding
    // events.
    std::vector<std::string> eventList() {
        std::lock_guard lk(m);
        return events;
    }

    // Atomic because cameras post draws from their own threads while the test reads the counts.
    std::atomic<int> drawCam{0}, drawIco{0};
    std::string captureFolder;
    std::mutex m;
    std::vector<std::string> events;
};

// The smallest cell a camera can play in: a real surface the player paints.
using SurfaceCell = k3::testing::SurfaceCell;

// Polls until the condition holds or the deadline passes.
inline bool waitFor(const std::function<bool()>& cond, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!cond()) {
        // Once the deadline has passed, the condition is checked one more time, so a condition
        // that becomes true during the last 20 ms sleep still counts as met.
        if (std::chrono::steady_clock::now() >= end) return cond();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class ZPlayTestEnv : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and a random number together keep parallel or repeated runs from sharing
        // a home.
        home = std::filesystem::temp_directory_path() /
               ("k3zplay_" + std::to_string(::getpid()) + "_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(home);
        // The program folder is set first, because the log file, the storage library and the
        // device list below all live under home.
        platform::setProgramFolder(home);
        setLogFile(home / "Log.txt");
        platform::setDispatcher(&dispatcher);
        // Every message box is answered IDOK at once and recorded as "caption|text"; the handler
        // it replaces is kept so TearDown can restore it.
        previousBox = platform::setMessageBoxHandler(
            [this](const std::string& text, const std::string& caption, unsigned) {
                std::lock_guard lk(boxLock);
                boxes.push_back(caption + "|" + text);
                return platform::IDOK;
            });
        instance = CreateVaultdev(0, "C");
        SetMinFreeSize(instance, 1 << 20);
        setVaultdevInstance(instance);
        // Captures go into the archive inside home, so they are deleted along with it.
        tree.captureFolder = (home / "Archive" / "_CaptureImage_").string();
    }
    // Undoes SetUp: the storage instance, box handler and dispatcher are reset before home is
    // deleted.
    void TearDown() override {
        setVaultdevInstance(0);
        platform::setMessageBoxHandler(previousBox);
        platform::setDispatcher(nullptr);
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }

    // Reads the whole file as bytes; a missing file gives an empty string.
    std::string readFile(const std::filesystem::path& p) const {
        std::ifstream f(p, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    std::string logText() const { return readFile(home / "Log.txt"); }
    std::vector<std::string> boxList() {
        std::lock_guard lk(boxLock);
        return boxes;
    }
    // Overwrites DeviceList.dl in home with the given text.
    void writeDeviceList(const std::string& text) {
        std::ofstream(home / "DeviceList.dl", std::ios::binary) << text;
    }

    std::filesystem::path home;
    platform::ManualDispatcher dispatcher;
    platform::MessageBoxHandler previousBox;
    std::mutex boxLock;
    std::vector<std::string> boxes;
    std::uint32_t instance = 0;
    FakeTree tree;
};

} // namespace k3::zplaytest

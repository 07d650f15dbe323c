// The station the board drivers' tests run in: a temporary home with the
// simulated boards' INI, the real storage library (disk C = <home>/Archive),
// message boxes and beeps answered and remembered, a pumped dispatcher, a
// camera tree stand-in that records what cameras post, a cell with a real
// video surface, a hand-moved clock, and readers for the record files.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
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
#include "common/TimingSei.h"
#include "korvan3/core/CamCell.h"
#include "korvan3/core/testing/SurfaceCell.h"
#include "korvan3/core/CamClock.h"
#include "korvan3/core/CamTreeSink.h"
#include "korvan3/core/VaultdevInstance.h"
#include "platform/MessageBox.h"
#include "platform/Messages.h"
#include "platform/ProgramFolder.h"
#include "platform/SystemInfo.h"
#include "platform/VideoSurface.h"
#include "vaultdev/include/Vaultdev.h"

namespace k3::boardtest {

using namespace std::chrono_literals;

class FakeTree final : public ICamTreeSink {
public:
    void DrawCamAsync(TCam*) override { ++drawCam; }
    void DrawCamIcoAsync(TCam*) override { ++drawIco; }
    void DrawCamDetIcoAsync(TCam*) override {}
    void DrawAsync() override { ++draw; }
    void SetAlarmDetector_Async(TCam*, std::int32_t) override {}
    void Alarm(TCam* cam, std::int32_t det) override {
        std::lock_guard lk(m);
        alarms.emplace_back(cam, det);
    }
    std::string CaptureFolder() override { return captureFolder; }
    void KillAfterRecTimer(TCam*) override {}
    bool IsEventEnabled(int) override { return true; }
    void AddEvent(int type, const std::string& sender, const std::string&) override {
        std::lock_guard lk(m);
        events.push_back(std::to_string(type) + "|" + sender);
    }
    std::vector<std::string> eventList() {
        std::lock_guard lk(m);
        return events;
    }
    std::vector<std::pair<TCam*, std::int32_t>> alarmList() {
        std::lock_guard lk(m);
        return alarms;
    }

    std::atomic<int> drawCam{0}, drawIco{0}, draw{0};
    std::string captureFolder;
    std::mutex m;
    std::vector<std::string> events;
    std::vector<std::pair<TCam*, std::int32_t>> alarms;
};

// A cell that claims to be cell 3 of monitor 1, so saved records carry a place.
class SurfaceCell : public k3::testing::SurfaceCell {
public:
    SurfaceCell() {
        placedIndex = 3;
        placedScreen = 1;
    }
};

// Ticks move only when the test moves them (the pre-record ring's clock).
class FakeClock final : public ICamClock {
public:
    std::uint32_t tickMs() override { return tick_.load(); }
    TDateTime now() override { return systemCamClock().now(); }
    void sleepMs(std::uint32_t ms) override { tick_ += ms; }
    void advance(std::uint32_t ms) { tick_ += ms; }

private:
    std::atomic<std::uint32_t> tick_{100000};
};

class BoardTestEnv : public ::testing::Test {
protected:
    void SetUp() override {
        home = std::filesystem::temp_directory_path() /
               ("k3board_" + std::to_string(::getpid()) + "_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(home / "Settings");
        platform::setProgramFolder(home);
        setLogFile(home / "Log.txt");
        platform::setDispatcher(&dispatcher);
        previousBox = platform::setMessageBoxHandler([this](const std::string& text, const std::string& caption,
                                                            unsigned) {
            std::lock_guard lk(boxLock);
            boxes.push_back(caption + "|" + text);
            return platform::IDOK;
        });
        platform::setBeepHandler([this](int hz, int ms) { beeps.push_back(std::to_string(hz) + "/" + std::to_string(ms)); });
        instance = CreateVaultdev(0, "C");
        SetMinFreeSize(instance, 1 << 20);
        setVaultdevInstance(instance);
        tree.captureFolder = (home / "Archive" / "_CaptureImage_").string();
    }
    void TearDown() override {
        setVaultdevInstance(0);
        platform::setBeepHandler(nullptr);
        platform::setMessageBoxHandler(previousBox);
        platform::setDispatcher(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }

    // The simulated boards of one library ("DS40xx" or "VEC").
    void writeBoards(const char* section, int boards, int channels, int boardType, int frameRate = 25) {
        std::ofstream f(home / "Settings" / "CaptureBoards.ini", std::ios::app);
        // The tests serve on loopback only.
        f << "[" << section << "]\nBoards=" << boards << "\nChannels=" << channels << "\nBoardType=" << boardType
          << "\nFrameRate=" << frameRate << "\nServingAddress=127.0.0.1\n";
    }

    // Pumps the user-interface loop until pred holds or timeoutMs passes.
    bool waitFor(const std::function<bool()>& pred, int timeoutMs = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            dispatcher.pump();
            if (pred()) return true;
            std::this_thread::sleep_for(10ms);
        }
        dispatcher.pump();
        return pred();
    }

    std::vector<std::string> boxList() {
        std::lock_guard lk(boxLock);
        return boxes;
    }

    // Record files under the archive, oldest name first.
    std::vector<std::filesystem::path> recordFiles() const {
        std::vector<std::filesystem::path> out;
        const auto root = home / "Archive";
        if (!std::filesystem::exists(root)) return out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(root))
            if (e.is_regular_file() && e.path().extension() == ".264") out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }

    static std::vector<std::uint8_t> readFile(const std::filesystem::path& p) {
        std::ifstream f(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }

    // NAL unit types of an Annex B buffer, in order.
    static std::vector<int> nalTypes(std::span<const std::uint8_t> buf) {
        std::vector<int> types;
        sei::forEachNal(buf, [&](std::span<const std::uint8_t> nal) { types.push_back(nal[0] & 0x1F); });
        return types;
    }

    // A record file without its record-start SEI (its first NAL unit).
    static std::span<const std::uint8_t> afterRecordStart(std::span<const std::uint8_t> buf) {
        std::size_t codeLen = 0;
        const std::size_t first = sei::findStartCode(buf, 0, &codeLen);
        if (first != 0 || codeLen == 0) return buf;
        const std::size_t next = sei::findStartCode(buf, codeLen, &codeLen);
        if (!sei::parseRecordStartSei(buf.subspan(4, next - 4))) return buf;
        return buf.subspan(next);
    }

    // True when buf begins with the record-start SEI and header, and the
    // stream that follows plays from its first picture: nothing but SPS, PPS
    // and SEIs lies between header and the first key frame.
    static bool startsWithHeaderAndKeyFrame(std::span<const std::uint8_t> file, std::span<const std::uint8_t> header) {
        const std::span<const std::uint8_t> buf = afterRecordStart(file);
        if (buf.size() == file.size()) return false;
        if (header.empty() || buf.size() < header.size()) return false;
        if (std::memcmp(buf.data(), header.data(), header.size()) != 0) return false;
        bool sps = false, pps = false;
        for (int t : nalTypes(buf.subspan(header.size()))) {
            if (t == 7) sps = true;
            else if (t == 8) pps = true;
            else if (t == 1) return false;
            else if (t == 5) return sps && pps;
        }
        return false;
    }

    std::filesystem::path home;
    platform::ManualDispatcher dispatcher;
    platform::MessageBoxHandler previousBox;
    std::mutex boxLock;
    std::vector<std::string> boxes;
    std::vector<std::string> beeps;
    std::uint32_t instance = 0;
    FakeTree tree;
};

} // namespace k3::boardtest

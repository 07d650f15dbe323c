// The station the board drivers' tests run in: a temporary home with the
// simulated boards' INI, the real storage library (disk C = <home>/Archive),
// message boxes and beeps answered and remembered, a pumped dispatcher, a
// camera tree stand-in that records what cameras post, a cell with a real
// video surface, a hand-moved clock, and readers for the record files, the
// log and the index.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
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
#include "korvan3/core/Cam.h"
#include "korvan3/core/CamClock.h"
#include "korvan3/core/CamTreeSink.h"
#include "korvan3/core/VaultdevInstance.h"
#include "korvan3/core/testing/RecordFiles.h"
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

    std::string logText() const {
        const auto bytes = readFile(home / "Log.txt");
        return {bytes.begin(), bytes.end()};
    }

    // Today's records of a camera in the storage library's index.
    std::vector<TRecordItem> records(const TCam& cam) const { return testing::todaysRecords(instance, cam); }
    static std::uint32_t seconds(const TRecordItem& r) { return testing::recordSeconds(r); }

    // Waits until `cameras` camera folders of the archive hold at least
    // `files` record files each (their recordings were rotated).
    bool waitForRecordFiles(std::size_t cameras, std::size_t files, int timeoutMs) {
        return waitFor(
            [&] {
                const auto byCamera = testing::recordFilesByCamera(home / "Archive");
                return byCamera.size() == cameras &&
                       std::all_of(byCamera.begin(), byCamera.end(),
                                   [&](const auto& e) { return e.second.size() >= files; });
            },
            timeoutMs);
    }

    // Every camera's files hold each unit its encoder numbered from their
    // first unit to their last, once and in order (at least `atLeast` units).
    void expectEveryNumberedUnitRecorded(std::size_t cameras, std::int64_t atLeast) {
        const auto byCamera = testing::recordFilesByCamera(home / "Archive");
        ASSERT_EQ(byCamera.size(), cameras);
        for (const auto& [dir, files] : byCamera) {
            const auto tally = testing::tallyUnitNumbers(files);
            EXPECT_TRUE(tally.clean()) << dir << ": " << tally.text();
            EXPECT_EQ(tally.recorded, tally.sent) << dir << ": " << tally.text();
            EXPECT_GT(tally.recorded, atLeast) << dir << ": " << tally.text();
        }
    }

    // The disk under a recording camera's file fills up once the file holds
    // something: the recording ends as a stop does (its stop event, once; the
    // index entry closed and listed) and the log says why.
    void fillDiskAndExpectRecordingEnd(TCam& cam) {
        const std::string name = cam.WriteName;
        ASSERT_TRUE(waitFor([&] { return std::filesystem::file_size(name) > 0; }));
        ASSERT_TRUE(testing::fillDiskUnder(name));
        // The stop runs on the library's thread and ends with the event.
        const std::string stopEvent = "3|" + cam.EventSender();
        const auto stops = [&] {
            const auto events = tree.eventList();
            return std::count(events.begin(), events.end(), stopEvent);
        };
        ASSERT_TRUE(waitFor([&] { return stops() > 0; }, 8000));
        EXPECT_EQ(stops(), 1);
        EXPECT_FALSE(cam.Rec);
        EXPECT_EQ(cam.WriteIndex, 0u) << "the index entry is closed";
        EXPECT_EQ(records(cam).size(), 1u);
        const std::string log = logText();
        EXPECT_NE(log.find("Section = TFileStream.Write("), std::string::npos) << log;
        EXPECT_NE(log.find("K3: " + cam.ServerName + " " + cam.Name +
                           " : the recording ended after a record file error"),
                  std::string::npos)
            << log;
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

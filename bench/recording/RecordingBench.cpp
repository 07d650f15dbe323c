// 64 test cameras of 4 Mbit/s (25 units a second of 20000 bytes, a key frame
// every 25) push their units as fast as they can through the recording
// protocol - files prepared by the storage library, rotated at the first key
// frame after the size limit, index entries begun and ended - and, as the
// baseline, 64 threads write() the same units into files of the same sizes
// on the same disk. Prints both throughputs and the ratio; the best of a few
// interleaved rounds of each, as other work on the machine comes and goes.
//
//   recording_bench [cameras] [MiB per camera] [home dir]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "korvan3/core/CamServer.h"
#include "korvan3/core/VaultdevInstance.h"
#include "korvan3/core/testing/TestCamServer.h"
#include "platform/ProgramFolder.h"
#include "vaultdev/include/Vaultdev.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kUnitBytes = 20000;                  // 4 Mbit/s at 25 units a second
constexpr std::int64_t kFileLim = 10 * 1024 * 1024;        // one rotation per camera

double protocolRun(int cameras, std::size_t unitsPerCam, int round) {
    // A source of its own per round: the library keeps its catalogue of what it made.
    k3::testing::TTestCamServer server("Bench" + std::to_string(round), cameras);
    for (int i = 0; i < cameras; ++i) {
        auto& cam = server.cam(static_cast<std::size_t>(i));
        cam.setUnitSize(kUnitBytes);
        cam.setGop(25);
        cam.SetFileLim(kFileLim);
        cam.StartRec(k3::TRecType::rtManual);
        if (!cam.Rec) {
            std::fprintf(stderr, "camera %d did not start recording (%s, state %d)\n", i, cam.WriteName, static_cast<int>(cam.State.load()));
            std::exit(1);
        }
    }
    // The first rotation must not meet the 1100 ms spacing of the starts:
    // at 4 Mbit/s a camera fills its file in tens of seconds, not here.
    std::this_thread::sleep_for(std::chrono::milliseconds(1150));
    const auto t0 = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < cameras; ++i)
        threads.emplace_back([&server, i, unitsPerCam] {
            auto& cam = server.cam(static_cast<std::size_t>(i));
            for (std::size_t u = 0; u < unitsPerCam; ++u) cam.pushUnit();
            cam.StopRec(k3::TRecType::rtManual);
        });
    for (auto& t : threads) t.join();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double plainRun(int cameras, std::size_t unitsPerCam, const fs::path& dir) {
    fs::create_directories(dir);
    std::vector<std::uint8_t> unit(kUnitBytes, 0x5A);
    const auto t0 = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < cameras; ++i)
        threads.emplace_back([&, i] {
            int file = 0;
            std::int64_t pos = 0;
            auto openNext = [&] {
                const fs::path p = dir / ("cam" + std::to_string(i) + "_" + std::to_string(file++) + ".264");
                return ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            };
            int fd = openNext();
            for (std::size_t u = 0; u < unitsPerCam; ++u) {
                if (pos > kFileLim) {
                    ::close(fd);
                    fd = openNext();
                    pos = 0;
                }
                if (::write(fd, unit.data(), unit.size()) != static_cast<ssize_t>(unit.size())) std::abort();
                pos += static_cast<std::int64_t>(unit.size());
            }
            ::close(fd);
        });
    for (auto& t : threads) t.join();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv) {
    const int cameras = argc > 1 ? std::atoi(argv[1]) : 64;
    const std::size_t mibPerCam = argc > 2 ? static_cast<std::size_t>(std::atoi(argv[2])) : 12;
    const fs::path home = argc > 3 ? fs::path(argv[3])
                                   : fs::temp_directory_path() / ("k3recbench_" + std::to_string(::getpid()));
    fs::create_directories(home);
    k3::platform::setProgramFolder(home);
    const std::uint32_t instance = CreateVaultdev(0, "C");
    SetMinFreeSize(instance, 64ll << 20);
    k3::setVaultdevInstance(instance);

    const std::size_t unitsPerCam = mibPerCam * 1024 * 1024 / kUnitBytes;
    const double mib = static_cast<double>(cameras) * static_cast<double>(unitsPerCam * kUnitBytes) / (1024.0 * 1024.0);

    double bestProtocol = 1e9, bestPlain = 1e9;
    for (int round = 0; round < 3; ++round) {
        bestProtocol = std::min(bestProtocol, protocolRun(cameras, unitsPerCam, round));
        bestPlain = std::min(bestPlain, plainRun(cameras, unitsPerCam, home / "plain"));
        fs::remove_all(home / "plain");
    }
    const double protocolMiBs = mib / bestProtocol, plainMiBs = mib / bestPlain;
    std::printf("cameras %d, %.0f MiB per run, units of %zu bytes, file limit %lld bytes\n", cameras, mib,
                kUnitBytes, static_cast<long long>(kFileLim));
    std::printf("recording protocol: %8.1f MiB/s (%.0f camera streams of 4 Mbit/s)\n", protocolMiBs,
                protocolMiBs * 1024 * 1024 * 8 / 4e6);
    std::printf("plain write:        %8.1f MiB/s\n", plainMiBs);
    std::printf("ratio protocol/plain: %.2f (target >= 0.80), key-frame alignment on\n", protocolMiBs / plainMiBs);
    std::error_code ec;
    if (argc <= 3) fs::remove_all(home, ec);
    return 0;
}

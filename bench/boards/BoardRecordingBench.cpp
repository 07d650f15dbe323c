// 16 simulated DS-40xx channels at 25 frames a second, all recorded at once
// through the board driver. A counting shim stands between the board library
// and the driver's stream callback: it counts every packet the boards hand
// over and measures the CPU time the driver spends on it (thread CPU time
// around the callback - the driver path: sorting, header handling, the
// recording protocol, the file writes). The simulated encoders' own CPU time
// is measured in the same run (the kit's counter, minus the driver's share
// that runs on the same threads) as the baseline. At the end the record files
// are read back: every video packet handed over must be in them.
//
//   board_recording_bench [channels] [seconds] [home dir]
#include <time.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/TimingSei.h"
#include "kits/boards/BoardSim.h"
#include "kits/boards/DS40xxSDK.h"
#include "korvan3/core/VaultdevInstance.h"
#include "korvan3/sources/boardcommon/BoardCam.h"
#include "korvan3/sources/hik/HikServer.h"
#include "platform/Messages.h"
#include "platform/ProgramFolder.h"
#include "vaultdev/include/Vaultdev.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMaxChannels = 64;

std::int64_t threadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::array<std::atomic<std::int64_t>, kMaxChannels> gVideoPackets{};
std::atomic<std::int64_t> gPackets{0};
std::atomic<std::int64_t> gDriverNs{0};

int countingCallback(int channel, void* data, int length, int type, void* context) {
    if (channel >= 0 && channel < kMaxChannels && (type == PktIFrames || type == PktPFrames))
        gVideoPackets[static_cast<std::size_t>(channel)].fetch_add(1, std::memory_order_relaxed);
    gPackets.fetch_add(1, std::memory_order_relaxed);
    const std::int64_t t0 = threadCpuNs();
    k3::hikBoardKind().streamCallback(channel, data, length, type, context);
    gDriverNs.fetch_add(threadCpuNs() - t0, std::memory_order_relaxed);
    return 0;
}

// Slices (video packets) in the record files of one camera folder.
std::int64_t slicesIn(const fs::path& root, const std::string& camName) {
    std::int64_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file() || e.path().extension() != ".264" || e.path().parent_path().filename() != camName)
            continue;
        std::ifstream f(e.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
        k3::sei::forEachNal(std::span<const std::uint8_t>(bytes), [&](std::span<const std::uint8_t> nal) {
            const int t = nal[0] & 0x1F;
            if (t == 1 || t == 5) ++n;
        });
    }
    return n;
}

} // namespace

int main(int argc, char** argv) {
    const int channels = argc > 1 ? std::atoi(argv[1]) : 16;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    const fs::path home = argc > 3 ? fs::path(argv[3])
                                   : fs::temp_directory_path() / ("k3boardbench_" + std::to_string(::getpid()));
    if (channels < 1 || channels > 16 || seconds < 1) {
        std::fprintf(stderr, "usage: board_recording_bench [channels 1..16] [seconds] [home dir]\n");
        return 2;
    }
    fs::create_directories(home / "Settings");
    k3::platform::setProgramFolder(home);
    std::ofstream(home / "Settings" / "CaptureBoards.ini")
        << "[DS40xx]\nBoards=1\nChannels=" << channels << "\nBoardType=4\nFrameRate=25\n";
    const std::uint32_t instance = CreateVaultdev(0, "C");
    SetMinFreeSize(instance, 1 << 20);
    k3::setVaultdevInstance(instance);
    k3::platform::ManualDispatcher dispatcher;
    k3::platform::setDispatcher(&dispatcher);

    auto& sim = k3::boards::hikBoardSim();
    int lost = 0;
    {
        k3::THikServer server;
        if (static_cast<int>(server.channelCount()) != channels) {
            std::fprintf(stderr, "the simulated boards offer %zu channels\n", server.channelCount());
            return 1;
        }
        // The shim takes the driver's place; it forwards every packet.
        RegisterStreamDirectReadCallback(&countingCallback, &server);
        for (std::size_t ch = 0; ch < server.channelCount(); ++ch) {
            k3::TBoardCam* cam = server.mainCam(ch);
            cam->SetfrRate(25);
            cam->StartRec(k3::TRecType::rtManual);
            if (!cam->Rec) {
                std::fprintf(stderr, "channel %zu did not start recording\n", ch);
                return 1;
            }
        }
        const std::int64_t enc0 = sim.encoderCpuTimeNs();
        const std::int64_t frames0 = sim.encodedFrames();
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        // The boards stop first, so that every packet they handed over was
        // handed over while the cameras recorded.
        for (std::size_t ch = 0; ch < server.channelCount(); ++ch) StopVideoCapture(server.mainCam(ch)->Handle);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const std::int64_t driverNs = gDriverNs.load();
        const std::int64_t encoderNs = sim.encoderCpuTimeNs() - enc0 - driverNs;
        const std::int64_t frames = sim.encodedFrames() - frames0;
        for (std::size_t ch = 0; ch < server.channelCount(); ++ch) server.mainCam(ch)->StopRec(k3::TRecType::rtManual);

        std::int64_t handed = 0, written = 0;
        for (std::size_t ch = 0; ch < server.channelCount(); ++ch) {
            const std::int64_t h = gVideoPackets[ch].load();
            const std::int64_t w = slicesIn(home / "Archive", server.mainCam(ch)->Name);
            handed += h;
            written += w;
            if (h != w) {
                ++lost;
                std::fprintf(stderr, "channel %zu: %lld video packets handed over, %lld recorded\n", ch,
                             static_cast<long long>(h), static_cast<long long>(w));
            }
        }
        const double driverPct = 100.0 * static_cast<double>(driverNs) / 1e9 / wall;
        const double encoderPct = 100.0 * static_cast<double>(encoderNs) / 1e9 / wall;
        std::printf("channels %d, %.1f s, %lld packets (%lld video) handed over, %lld recorded, %lld lost\n", channels,
                    wall, static_cast<long long>(gPackets.load()), static_cast<long long>(handed),
                    static_cast<long long>(written), static_cast<long long>(handed - written));
        std::printf("pictures encoded: %.1f per second (%d channels x 25 wanted)\n",
                    static_cast<double>(frames) / wall, channels);
        std::printf("driver path: %.2f %% of one core, %.1f us per packet\n", driverPct,
                    gPackets.load() ? static_cast<double>(driverNs) / 1000.0 / static_cast<double>(gPackets.load()) : 0.0);
        std::printf("simulated encoders (baseline): %.2f %% of one core\n", encoderPct);
        std::printf("ratio driver / encoders: %.4f\n", encoderNs > 0 ? static_cast<double>(driverNs) / static_cast<double>(encoderNs) : 0.0);
    }
    k3::setVaultdevInstance(0);
    k3::platform::setDispatcher(nullptr);
    if (argc <= 3) {
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    return lost == 0 ? 0 : 1;
}

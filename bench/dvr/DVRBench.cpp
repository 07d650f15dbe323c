// N channels of a network video recorder received and recorded at once. The
// recorder is the simulator (k3dvrsim, its own process: drawing, encoding and
// serving the main stream of every channel); the station (this process) logs
// in through the Dahua DVR library and records every channel through the
// shared recording protocol. Printed: the CPU time per channel-second of each
// side over the same seconds, their ratio, and the access units recorded
// against those the recorder's frame rate promises.
//
//   dvr_bench [channels] [seconds] [fps]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <vector>
#include <thread>

#include "bench/BenchCpu.h"
#include "common/TimingSei.h"
#include "kits/dvr/testing/DvrSimProcess.h"
#include "korvan3/core/VaultdevInstance.h"
#include "korvan3/sources/dvr/DahuaDVRServer.h"
#include "platform/Messages.h"
#include "platform/ProgramFolder.h"
#include "vaultdev/include/Vaultdev.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

void pump(k3::platform::ManualDispatcher& d, std::chrono::milliseconds ms) {
    const auto end = std::chrono::steady_clock::now() + ms;
    while (std::chrono::steady_clock::now() < end) {
        d.pump();
        std::this_thread::sleep_for(10ms);
    }
}

long unitsIn(const fs::path& file) {
    std::ifstream f(file, std::ios::binary);
    std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    long n = 0;
    k3::sei::forEachNal(b, [&](std::span<const std::uint8_t> nal) {
        if ((nal[0] & 0x1F) == 1 || (nal[0] & 0x1F) == 5) ++n;
    });
    return n;
}

} // namespace

int main(int argc, char** argv) {
    const int channels = argc > 1 ? std::atoi(argv[1]) : 16;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    const int fps = argc > 3 ? std::atoi(argv[3]) : 12;
    k3::testing::DvrSimProcess sim(K3DVRSIM_BIN, {"--user", "bench", "--password", "bench", "--channels",
                                                  std::to_string(channels), "--fps", std::to_string(fps)});
    if (!sim.start()) {
        std::fprintf(stderr, "the recorder simulator did not start\n");
        return 1;
    }
    const fs::path home = fs::temp_directory_path() / ("k3dvrbench_" + std::to_string(::getpid()));
    fs::create_directories(home / "Settings");
    k3::platform::setProgramFolder(home);
    k3::platform::ManualDispatcher dispatcher;
    k3::platform::setDispatcher(&dispatcher);
    const std::uint32_t instance = CreateVaultdev(0, "C");
    SetMinFreeSize(instance, 1 << 20);
    k3::setVaultdevInstance(instance);
    double clientCpu = 0, serverCpu = 0;
    std::size_t cameras = 0;
    {
        k3::TDahuaDVRServer dvr("Bench", "127.0.0.1", "bench", "bench", static_cast<std::uint32_t>(sim.port()));
        cameras = dvr.CamList.size();
        for (const auto& c : dvr.CamList) c->StartRec(k3::TRecType::rtManual);
        pump(dispatcher, 2s);
        const double a0 = k3::bench::processCpuSeconds(sim.pid()), b0 = k3::bench::ownCpuSeconds();
        pump(dispatcher, std::chrono::seconds(seconds));
        serverCpu = k3::bench::processCpuSeconds(sim.pid()) - a0;
        clientCpu = k3::bench::ownCpuSeconds() - b0;
        for (const auto& c : dvr.CamList) c->StopRec(k3::TRecType::rtManual);
    }
    sim.stop();
    long units = 0;
    for (const auto& e : fs::recursive_directory_iterator(home))
        if (e.path().extension() == ".264") units += unitsIn(e.path());
    k3::setVaultdevInstance(0);
    k3::platform::setDispatcher(nullptr);
    fs::remove_all(home);

    const double perClient = clientCpu / channels / seconds * 1000.0;
    const double perServer = serverCpu / channels / seconds * 1000.0;
    std::printf("channels %d (cameras %zu), %d s measured, %d fps, main stream 704 x 576\n", channels, cameras,
                seconds, fps);
    std::printf("station (receive + record): %.2f ms CPU per channel-second\n", perClient);
    std::printf("recorder simulator (draw + encode + serve): %.2f ms CPU per channel-second\n", perServer);
    std::printf("ratio station / recorder: %.3f (target <= 1.0)\n", perServer > 0 ? perClient / perServer : 0.0);
    std::printf("access units recorded: %ld (about %d expected over the whole recording)\n", units,
                channels * fps * (seconds + 2));
    return cameras == static_cast<std::size_t>(channels) ? 0 : 2;
}

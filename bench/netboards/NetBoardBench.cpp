// 16 channels of another station received and recorded at once. Station A
// (this program started again with --serve) runs its simulated DS-40xx
// boards at the driver's 12 frames a second and serves them; station B (this process)
// shows them through the network board client with the signal watch on and
// records all of them through the shared recording protocol. Printed: the
// CPU time per channel of each side over the same seconds (A: encoders and
// serving, from /proc; B: the whole client process), their ratio, and the
// lost packets: every recorded access unit carries its capture time, so a
// gap in a file's 40 ms steps is a packet that never arrived.
//
//   netboard_bench [channels] [seconds]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

#include "bench/BenchCpu.h"
#include "common/TimingSei.h"
#include "korvan3/core/VaultdevInstance.h"
#include "korvan3/sources/boardcommon/BoardServer.h"
#include "korvan3/sources/hik/HikServer.h"
#include "korvan3/sources/netboard/HikNetBoardClient.h"
#include "platform/Messages.h"
#include "platform/ProgramFolder.h"
#include "vaultdev/include/Vaultdev.h"

extern char** environ;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The board driver runs every channel at its default frame rate.
constexpr int kFrameRate = 12;

fs::path tempHome(const char* tag) {
    fs::path p = fs::temp_directory_path() / (std::string("k3netbench_") + tag + "_" + std::to_string(::getpid()));
    fs::create_directories(p / "Settings");
    return p;
}

bool portFree(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (fd >= 0) ::close(fd);
    return ok;
}

void pump(k3::platform::ManualDispatcher& d, std::chrono::milliseconds ms) {
    const auto end = std::chrono::steady_clock::now() + ms;
    while (std::chrono::steady_clock::now() < end) {
        d.pump();
        std::this_thread::sleep_for(10ms);
    }
}

// Station A: serves until its standard input closes.
int serve(int port, int channels) {
    const fs::path home = tempHome("a");
    k3::platform::setProgramFolder(home);
    std::ofstream(home / "Settings" / "CaptureBoards.ini")
        << "[DS40xx]\nBoards=1\nChannels=" << channels << "\nBoardType=4\nFrameRate=" << kFrameRate << "\n";
    k3::platform::ManualDispatcher dispatcher;
    k3::platform::setDispatcher(&dispatcher);
    // Loopback only, for the benchmark: every client is let in.
    k3::TBoardServer::setRightsCheck([](auto&&...) { return true; });
    int rc = 1;
    {
        k3::THikServer a;
        a.Port = port;
        a.SetServer(true);
        if (a.Server()) {
            std::printf("READY %d\n", port);
            std::fflush(stdout);
            rc = 0;
            for (;;) {
                pollfd p{0, POLLIN, 0};
                if (::poll(&p, 1, 20) > 0) {
                    char c;
                    if (::read(0, &c, 1) <= 0) break;
                }
                dispatcher.pump();
            }
        }
    }
    k3::platform::setDispatcher(nullptr);
    fs::remove_all(home);
    return rc;
}

// Gaps in a record file's capture times, in frames.
long lostInFile(const fs::path& file, long& units) {
    std::ifstream f(file, std::ios::binary);
    std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<std::int64_t> times;
    k3::sei::forEachNal(b, [&](std::span<const std::uint8_t> nal) {
        if (auto t = k3::sei::parseTimingSei(nal)) times.push_back(*t);
    });
    units = static_cast<long>(times.size());
    long lost = 0;
    for (std::size_t i = 1; i < times.size(); ++i) {
        const double steps = static_cast<double>(times[i] - times[i - 1]) / (1000.0 / kFrameRate);
        if (steps > 1.5) lost += std::lround(steps) - 1;
    }
    return lost;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == "--serve") return serve(std::atoi(argv[2]), std::atoi(argv[3]));
    const int channels = argc > 1 ? std::atoi(argv[1]) : 16;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;

    int port = 0;
    for (int p = 31000; p < 45000 && !port; p += 37)
        if (portFree(p) && portFree(p + 10)) port = p;
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string self = fs::read_symlink("/proc/self/exe").string(), mode = "--serve", ps = std::to_string(port),
                cs = std::to_string(channels);
    char* args[] = {self.data(), mode.data(), ps.data(), cs.data(), nullptr};
    pid_t child = -1;
    if (posix_spawn(&child, self.c_str(), &actions, nullptr, args, environ) != 0) return 1;
    ::close(in[0]);
    ::close(out[1]);
    char line[64] = {};
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 20000) <= 0 || ::read(out[0], line, sizeof line - 1) <= 0) {
        std::fprintf(stderr, "station A did not start\n");
        return 1;
    }

    const fs::path home = tempHome("b");
    k3::platform::setProgramFolder(home);
    k3::platform::ManualDispatcher dispatcher;
    k3::platform::setDispatcher(&dispatcher);
    const std::uint32_t instance = CreateVaultdev(0, "C");
    SetMinFreeSize(instance, 1 << 20);
    k3::setVaultdevInstance(instance);
    long lost = 0, units = 0;
    double clientCpu = 0, serverCpu = 0;
    {
        k3::THikNetBoardClient b("127.0.0.1", port, "bench", "bench");
        b.SetCheckState(true);
        pump(dispatcher, 3s);
        for (const auto& c : b.CamList) c->StartRec(k3::TRecType::rtManual);
        pump(dispatcher, 1s);
        const double a0 = k3::bench::processCpuSeconds(child), b0 = k3::bench::ownCpuSeconds();
        pump(dispatcher, std::chrono::seconds(seconds));
        serverCpu = k3::bench::processCpuSeconds(child) - a0;
        clientCpu = k3::bench::ownCpuSeconds() - b0;
        for (const auto& c : b.CamList) c->StopRec(k3::TRecType::rtManual);
        std::printf("cameras: %zu\n", b.CamList.size());
    }
    ::close(in[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    for (const auto& e : fs::recursive_directory_iterator(home))
        if (e.path().extension() == ".264") {
            long u = 0;
            lost += lostInFile(e.path(), u);
            units += u;
        }
    k3::setVaultdevInstance(0);
    k3::platform::setDispatcher(nullptr);
    fs::remove_all(home);

    const double perClient = clientCpu / channels / seconds * 1000.0;
    const double perServer = serverCpu / channels / seconds * 1000.0;
    std::printf("channels %d, %d s, %d fps\n", channels, seconds, kFrameRate);
    std::printf("client (receive + record): %.2f ms CPU per channel-second\n", perClient);
    std::printf("serving side (encode + serve): %.2f ms CPU per channel-second\n", perServer);
    std::printf("ratio client / serving side: %.2f (target <= 1.0)\n", perServer > 0 ? perClient / perServer : 0.0);
    std::printf("access units recorded: %ld, lost packets: %ld\n", units, lost);
    return lost == 0 ? 0 : 2;
}

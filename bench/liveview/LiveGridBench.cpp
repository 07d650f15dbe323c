// Sixteen IP cameras at once, each a 704x576@25 RTSP stream shown in its own
// 704x576 cell: the CPU of the whole process over the window, per stream,
// and the pictures that did not reach the surfaces - every surface's frame
// counter against the 25 a second the server sends. With --qt the cells are
// those of a multi-screen that Qt paints (offscreen platform). The RTSP
// server runs in its own process with one shared pipeline per mount; with
// fewer mounts than cells (four by default), cells share mounts round-robin.
//
//   liveview_grid_bench [--seconds N] [--settle N] [--qt] [--tcp] [--mounts N] [--cells N]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "LiveBench.h"
#include "LiveCells.h"
#include "kits/rtspserver/RtspTestServer.h"
#include "korvan3/sources/zplay/ZPlayCam.h"
#include "korvan3/sources/zplay/ZPlayCamServer.h"

using namespace k3;
using namespace k3::livebench;

namespace {

constexpr const char* kUsage =
    "usage: liveview_grid_bench [--seconds N] [--settle N] [--qt] [--tcp] [--mounts N] [--cells N]\n"
    "  CPU and lost pictures of N cells (default 16) of 704x576@25 streams shown at once.\n"
    "  --qt        the cells are multi-screen cells that Qt paints (offscreen platform)\n"
    "  --tcp       RTSP over TCP (default: FFmpeg's choice, UDP first)\n"
    "  --mounts N  distinct server streams (default 4); cells share them round-robin\n";

constexpr int kWidth = 704;
constexpr int kHeight = 576;
constexpr int kFps = 25;

std::string mountPath(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "/m%02d", i + 1);
    return name;
}

} // namespace

int main(int argc, char** argv) {
    Options options = parseOptions(argc, argv, kUsage);
    options.cells = std::clamp(options.cells, 1, 64);
    options.mounts = std::clamp(options.mounts, 1, options.cells);
    std::unique_ptr<QtSession> qt;
    if (options.qt) qt = std::make_unique<QtSession>(argc, argv);

    testing::RtspTestServerOptions serverOptions;
    for (int i = 0; i < options.mounts; ++i) serverOptions.mounts.push_back({mountPath(i), kWidth, kHeight, kFps});
    testing::RtspTestServer rtsp(serverOptions);
    if (!rtsp.start()) {
        std::fprintf(stderr, "RTSP server: %s\n", rtsp.error().c_str());
        return 1;
    }
    std::printf("%d cells %dx%d of %d streams %dx%d@%d, window %.0f s, %s, %s, load average %s (2 cores shared)\n",
                options.cells, kWidth, kHeight, options.mounts, kWidth, kHeight, kFps, options.seconds,
                options.tcp ? "TCP" : "FFmpeg's transport",
                options.qt ? "Qt painting included (offscreen multi-screen)" : "no Qt painting (bare surfaces)",
                loadAverage().c_str());

    StationHome home(!options.qt);
    LiveCells cells(options.cells, kWidth, kHeight, options.qt);
    std::vector<std::unique_ptr<TZPlayCamServer>> servers;
    for (int i = 0; i < options.cells; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "bench%02d", i + 1);
        servers.push_back(std::make_unique<TZPlayCamServer>(
            "Bench", name, "127.0.0.1", "", "", static_cast<std::uint32_t>(rtsp.port()),
            options.tcp ? ZP_PROTOCOL_TCP : ZP_PROTOCOL_AUTO,
            std::vector<std::string>{"rtsp://%h:%p" + mountPath(i % options.mounts)}, 80));
        servers.back()->cam(0).Play(cells.cell(i));
    }
    auto allShowing = [&] {
        for (int i = 0; i < cells.count(); ++i)
            if (cells.surface(i).frameCount() == 0) return false;
        return true;
    };
    if (!home.waitUntil(allShowing, 30)) {
        for (int i = 0; i < cells.count(); ++i)
            if (cells.surface(i).frameCount() == 0)
                std::fprintf(stderr, "cell %d: no picture within 30 s (%s)\n", i + 1,
                             servers[static_cast<std::size_t>(i)]->cam(0).MaskedURI().c_str());
        return 1;
    }
    home.wait(options.settle);

    std::vector<std::uint64_t> frames0(static_cast<std::size_t>(cells.count()));
    std::vector<std::uint64_t> paints0(static_cast<std::size_t>(cells.count()));
    for (int i = 0; i < cells.count(); ++i) {
        frames0[static_cast<std::size_t>(i)] = cells.surface(i).frameCount();
        paints0[static_cast<std::size_t>(i)] = cells.paints(i);
    }
    const auto server0 = processCpuSeconds(rtsp.pid());
    const auto threads0 = threadsCpu();
    const double cpu0 = selfCpuSeconds(), t0 = wallSeconds();
    home.wait(options.seconds);
    const double cpu = selfCpuSeconds() - cpu0;
    const double window = wallSeconds() - t0;
    const std::string breakdown = cpuBreakdown(threads0, threadsCpu());
    const auto server1 = processCpuSeconds(rtsp.pid());
    std::vector<std::uint64_t> presented(static_cast<std::size_t>(cells.count()));
    std::uint64_t qtPaints = 0;
    for (int i = 0; i < cells.count(); ++i) {
        presented[static_cast<std::size_t>(i)] = cells.surface(i).frameCount() - frames0[static_cast<std::size_t>(i)];
        qtPaints += cells.paints(i) - paints0[static_cast<std::size_t>(i)];
    }
    for (auto& server : servers) server->cam(0).Stop();
    servers.clear();

    // What the server sends in the window at its nominal rate; a picture
    // still on its way when the window closes is not owed.
    const double expected = std::floor(kFps * window);
    double total = 0, shortfall = 0;
    double lowest = 1e9, highest = 0;
    std::printf("pictures per cell (expected %.0f):", expected);
    for (std::size_t i = 0; i < presented.size(); ++i) {
        const double p = static_cast<double>(presented[i]);
        std::printf("%s%.0f", i % 8 == 0 ? "\n  " : " ", p);
        total += p;
        shortfall += std::max(0.0, expected - p);
        lowest = std::min(lowest, p);
        highest = std::max(highest, p);
    }
    std::printf("\n");
    const double n = static_cast<double>(presented.size());
    std::printf("presented %.0f of %.0f pictures (%.2f/s per cell, lowest %.1f/s, highest %.1f/s)\n", total,
                expected * n, total / n / window, lowest / window, highest / window);
    if (cells.qt())
        std::printf("Qt paint events of the cells: %llu (%.2f/s per cell; repaints of a busy cell merge pictures)\n",
                    static_cast<unsigned long long>(qtPaints), static_cast<double>(qtPaints) / n / window);
    std::printf("dropped: %.0f pictures, %.2f%% of what the server sent at %d/s\n", shortfall,
                100 * shortfall / (expected * n), kFps);
    std::printf("ours: %s\n", breakdown.c_str());
    if (server0 && server1) {
        const double serverShare = (*server1 - *server0) / window;
        std::printf("server (not counted): %.2f s CPU in the window, %.0f%% of a core\n", *server1 - *server0,
                    100 * serverShare);
        // The server's encoders are live: when the machine cannot give them
        // their time they send fewer pictures, and those count as dropped here.
        if (serverShare > 0.6 && shortfall > 0)
            std::printf("note: the server is busy; part of what is counted as dropped may never have been sent"
                        " (try fewer --mounts)\n");
    }
    std::printf("grid %d x %dx%d%s: total %.2f s CPU / %.0f s (%.0f%% of a core), per stream %.3f s (%.1f%% of a core),"
                " dropped %.2f%%\n",
                options.cells, kWidth, kHeight, options.qt ? " with Qt painting" : " surfaces only",
                cpu / window * options.seconds, options.seconds, 100 * cpu / window,
                cpu / window * options.seconds / n, 100 * cpu / window / n, 100 * shortfall / (expected * n));
    return 0;
}

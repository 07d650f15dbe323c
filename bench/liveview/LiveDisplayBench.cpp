// Live display CPU of one IP camera: a TZPlayCam shows a 704x576@25 RTSP
// stream in a cell whose surface is 704x576 (decoding, scaling to RGB32 and
// painting into the surface; with --qt also Qt painting the cell of a
// multi-screen on the offscreen platform). The baseline is ffmpeg decoding
// the same stream into nothing (-f null). Both are measured over the same
// window once pictures flow; the RTSP server runs in its own process.
//
//   liveview_display_bench [--seconds N] [--settle N] [--qt] [--tcp]
#include <cstdio>
#include <memory>

#include "LiveBench.h"
#include "LiveCells.h"
#include "kits/rtspserver/RtspTestServer.h"
#include "korvan3/sources/zplay/ZPlayCam.h"
#include "korvan3/sources/zplay/ZPlayCamServer.h"

using namespace k3;
using namespace k3::livebench;

namespace {

constexpr const char* kUsage =
    "usage: liveview_display_bench [--seconds N] [--settle N] [--qt] [--tcp]\n"
    "  CPU of one camera shown in a 704x576 surface against ffmpeg -f null, same RTSP stream.\n"
    "  --qt   the surface is a multi-screen cell that Qt paints (offscreen platform)\n"
    "  --tcp  both sides use RTSP over TCP (default: FFmpeg's choice, UDP first)\n";

constexpr int kWidth = 704;
constexpr int kHeight = 576;

} // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv, kUsage);
    std::unique_ptr<QtSession> qt;
    // Built before the RTSP server, the station home and the cells, because Qt cells need a
    // QApplication.
    if (options.qt) qt = std::make_unique<QtSession>(argc, argv);

    testing::RtspTestServerOptions serverOptions;
    // A single mount, "/a", at 704x576 and 25 pictures a second.
    serverOptions.mounts = {{"/a", kWidth, kHeight, 25}};
    testing::RtspTestServer rtsp(serverOptions);
    if (!rtsp.start()) {
        std::fprintf(stderr, "RTSP server: %s\n", rtsp.error().c_str());
        return 1;
    }
    const std::string url = rtsp.url("/a");
    std::printf("stream %s %dx%d@25, window %.0f s, %s, %s, load average %s (2 cores shared)\n", url.c_str(), kWidth,
                kHeight, options.seconds, options.tcp ? "TCP" : "FFmpeg's transport",
                options.qt ? "Qt painting included (offscreen multi-screen cell)" : "no Qt painting (bare surface)",
                loadAverage().c_str());

    // The manual dispatcher is used only without Qt; with --qt, Qt's event loop runs the posted
    // work.
    StationHome home(!options.qt);
    double oursCpu = 0, oursWindow = 0, serverCpu = 0;
    std::uint64_t pictures = 0, qtPaints = 0;
    std::string breakdown;
    {
        LiveCells cells(1, kWidth, kHeight, options.qt);
        // Connects to the test server's port through the URI template; TCP is forced only with
        // --tcp, otherwise the protocol is left on auto.
        TZPlayCamServer server("Bench", "bench", "127.0.0.1", "", "", static_cast<std::uint32_t>(rtsp.port()),
                               options.tcp ? ZP_PROTOCOL_TCP : ZP_PROTOCOL_AUTO, {"rtsp://%h:%p/a"}, 80);
        TZPlayCam& cam = server.cam(0);
        cam.Play(cells.cell(0));
        platform::VideoSurface& surface = cells.surface(0);
        // Waits up to 20 s for the first painted picture; returning here still destroys the
        // block's objects.
        if (!home.waitUntil([&] { return surface.frameCount() > 0; }, 20)) {
            std::fprintf(stderr, "no picture within 20 s (%s)\n", cam.MaskedURI().c_str());
            return 1;
        }
        const auto [w, h] = surface.size();
        if (w != kWidth || h != kHeight) std::printf("note: the surface is %dx%d\n", w, h);
        // The settle time passes before any counter is sampled, so start-up work stays out of the
        // window.
        home.wait(options.settle);
        const std::uint64_t frames0 = surface.frameCount();
        const std::uint64_t paints0 = cells.paints(0);
        const auto server0 = processCpuSeconds(rtsp.pid());
        const auto threads0 = threadsCpu();
        // The CPU and wall clocks are read last, right before the window, and read again right
        // after it.
        const double cpu0 = selfCpuSeconds(), t0 = wallSeconds();
        home.wait(options.seconds);
        oursCpu = selfCpuSeconds() - cpu0;
        breakdown = cpuBreakdown(threads0, threadsCpu());
        oursWindow = wallSeconds() - t0;
        pictures = surface.frameCount() - frames0;
        qtPaints = cells.paints(0) - paints0;
        const auto server1 = processCpuSeconds(rtsp.pid());
        // serverCpu stays 0 when either sample found no server process.
        if (server0 && server1) serverCpu = *server1 - *server0;
        cam.Stop();
    }   // the connection ends here, before the baseline runs

    std::vector<std::string> args;
    // The baseline uses TCP only when the camera did too, so both sides read the stream the same
    // way.
    if (options.tcp) args = {"-rtsp_transport", "tcp"};
    args.insert(args.end(), {"-i", url, "-f", "null", "-"});
    const BaselineRun ffmpeg = runFfmpeg(args, options);
    if (!ffmpeg.ok) {
        std::fprintf(stderr, "baseline: %s\n", ffmpeg.error.c_str());
        return 1;
    }

    // Scales to the nominal window: for example, 0.50 s of CPU in 10.2 s of wall time with
    // --seconds 10 gives 0.490 s.
    const double oursPer = oursCpu / oursWindow * options.seconds;
    const double ffmpegPer = ffmpeg.windowCpu / ffmpeg.window * options.seconds;
    std::printf("ours:   %.3f s CPU in %.2f s (%.1f%% of a core), %llu pictures painted (%.1f/s); server %.2f s CPU\n",
                oursCpu, oursWindow, 100 * oursCpu / oursWindow, static_cast<unsigned long long>(pictures),
                static_cast<double>(pictures) / oursWindow, serverCpu);
    std::printf("        %s\n", breakdown.c_str());
    if (options.qt)
        std::printf("        Qt paint events of the cell: %llu (%.1f/s)\n", static_cast<unsigned long long>(qtPaints),
                    static_cast<double>(qtPaints) / oursWindow);
    std::printf("ffmpeg: %.3f s CPU in %.2f s (%.1f%% of a core), %ld frames decoded (%.1f/s); whole run %.3f s CPU\n",
                ffmpeg.windowCpu, ffmpeg.window, 100 * ffmpeg.windowCpu / ffmpeg.window, ffmpeg.framesInWindow,
                static_cast<double>(ffmpeg.framesInWindow) / ffmpeg.window, ffmpeg.totalCpu);
    // Ratio of the two scaled figures: for example, 0.490 / 0.450 gives 1.09, which is within the
    // 1.15 target.
    std::printf("live display%s: ours %.3f s CPU / %.0f s, ffmpeg null %.3f s, ratio %.2f (target <= 1.15)\n",
                options.qt ? " (Qt painting included)" : " (surface only)", oursPer, options.seconds, ffmpegPer,
                oursPer / ffmpegPer);
    return 0;
}

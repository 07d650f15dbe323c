// Record-only CPU of one IP camera: a TZPlayCam that is not shown records a
// 704x576@25 RTSP stream through the recording protocol into the storage
// library; the baseline is ffmpeg copying the same stream into a file
// (-rtsp_transport tcp -c copy -f h264). Both are measured over the same
// window once units flow; the RTSP server runs in its own process.
//
//   liveview_record_bench [--seconds N] [--settle N]
#include <cstdio>
#include <filesystem>

#include "LiveBench.h"
#include "kits/rtspserver/RtspTestServer.h"
#include "korvan3/sources/zplay/ZPlayCam.h"
#include "korvan3/sources/zplay/ZPlayCamServer.h"

namespace fs = std::filesystem;
using namespace k3;
using namespace k3::livebench;

namespace {

constexpr const char* kUsage =
    "usage: liveview_record_bench [--seconds N] [--settle N]\n"
    "  CPU of one recording camera (no display) against ffmpeg -c copy, same RTSP stream.\n";

struct Side {
    double cpu = 0;
    double window = 0;
    double mbit = 0;    // what was written in the window, Mbit/s
};

} // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv, kUsage);

    testing::RtspTestServerOptions serverOptions;
    serverOptions.mounts = {{"/a", 704, 576, 25}};
    testing::RtspTestServer rtsp(serverOptions);
    if (!rtsp.start()) {
        std::fprintf(stderr, "RTSP server: %s\n", rtsp.error().c_str());
        return 1;
    }
    const std::string url = rtsp.url("/a");
    std::printf("stream %s 704x576@25, window %.0f s, load average %s (2 cores shared)\n", url.c_str(),
                options.seconds, loadAverage().c_str());

    StationHome home(true);
    home.enableStorage();
    const fs::path archive = home.path() / "Archive";

    Side ours;
    double serverCpuOurs = 0;
    std::string breakdown;
    {
        TZPlayCamServer server("Bench", "bench", "127.0.0.1", "", "", static_cast<std::uint32_t>(rtsp.port()),
                               ZP_PROTOCOL_TCP, {"rtsp://%h:%p/a"}, 80);
        TZPlayCam& cam = server.cam(0);
        cam.StartRec(TRecType::rtManual);
        if (!cam.Rec) {
            std::fprintf(stderr, "the camera did not start recording\n");
            return 1;
        }
        if (!home.waitUntil([&] { return bytesUnder(archive) > 64 * 1024; }, 20)) {
            std::fprintf(stderr, "nothing recorded within 20 s (%s)\n", cam.MaskedURI().c_str());
            return 1;
        }
        home.wait(options.settle);
        const std::uint64_t bytes0 = bytesUnder(archive);
        const auto server0 = processCpuSeconds(rtsp.pid());
        const auto threads0 = threadsCpu();
        const double cpu0 = selfCpuSeconds(), t0 = wallSeconds();
        home.wait(options.seconds);
        ours.cpu = selfCpuSeconds() - cpu0;
        breakdown = cpuBreakdown(threads0, threadsCpu());
        ours.window = wallSeconds() - t0;
        const auto server1 = processCpuSeconds(rtsp.pid());
        ours.mbit = static_cast<double>(bytesUnder(archive) - bytes0) * 8 / 1e6 / ours.window;
        if (server0 && server1) serverCpuOurs = *server1 - *server0;
        cam.StopRec(TRecType::rtManual);
    }   // the connection ends here, before the baseline runs

    const fs::path copy = home.path() / "ffmpeg_copy.h264";
    auto copySize = [&copy] {
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(copy, ec);
        return ec ? std::uintmax_t{0} : size;
    };
    std::uintmax_t copy0 = 0, copy1 = 0;
    const BaselineRun ffmpeg =
        runFfmpeg({"-rtsp_transport", "tcp", "-i", url, "-c", "copy", "-f", "h264", "-y", copy.string()}, options,
                  [&] { copy0 = copySize(); }, [&] { copy1 = copySize(); });
    if (!ffmpeg.ok) {
        std::fprintf(stderr, "baseline: %s\n", ffmpeg.error.c_str());
        return 1;
    }
    const double ffmpegMbit = static_cast<double>(copy1 > copy0 ? copy1 - copy0 : 0) * 8 / 1e6 / ffmpeg.window;

    // Per the same 10 s of wall clock, so that slightly different windows compare.
    const double oursPer = ours.cpu / ours.window * options.seconds;
    const double ffmpegPer = ffmpeg.windowCpu / ffmpeg.window * options.seconds;
    std::printf("ours:   %.3f s CPU in %.2f s (%.2f%% of a core), recorded %.2f Mbit/s; server %.2f s CPU\n",
                ours.cpu, ours.window, 100 * ours.cpu / ours.window, ours.mbit, serverCpuOurs);
    std::printf("        %s\n", breakdown.c_str());
    std::printf("ffmpeg: %.3f s CPU in %.2f s (%.2f%% of a core), wrote %.2f Mbit/s; whole run %.3f s CPU\n",
                ffmpeg.windowCpu, ffmpeg.window, 100 * ffmpeg.windowCpu / ffmpeg.window, ffmpegMbit,
                ffmpeg.totalCpu);
    std::printf("record-only: ours %.3f s CPU / %.0f s, ffmpeg copy %.3f s, ratio %.2f (target <= 0.5)\n", oursPer,
                options.seconds, ffmpegPer, oursPer / ffmpegPer);
    return 0;
}

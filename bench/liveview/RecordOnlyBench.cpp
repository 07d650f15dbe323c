// Record-only CPU of one IP camera, per 704x576@25 and per 1920x1080@25
// stream: a TZPlayCam that is not shown records the stream through the
// recording protocol into the storage library; the baseline is
//   ffmpeg -rtsp_transport tcp -i URL -c copy -f h264 FILE
// reading the same stream at the same time (the server shares one encoder
// among its clients, so both get the same pictures). Two in-process readers
// show what FFmpeg's own RTSP demuxer costs for the same stream (with its
// H.264 parser, as the player library read streams before, and without it):
// the floor of a receive through FFmpeg's pieces.
//
// CPU is the scheduler's exact account of each thread (schedstat): ours is
// the camera's connection thread, which receives, forms the units, runs the
// recording protocol and writes; the station's other threads (the storage
// library's cleaner, the message loop) are printed apart. The pictures a
// second that each side wrote in the window are printed too: on a busy
// machine the server may deliver fewer than 25, and both sides then get the
// same fewer.
//
//   liveview_record_bench [--seconds N] [--settle N]
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

extern "C" {
#include <libavformat/avformat.h>
}

#include "LiveBench.h"
#include "common/TimingSei.h"
#include "kits/rtspserver/RtspTestServer.h"
#include "korvan3/core/RecordControl.h"
#include "korvan3/sources/zplay/ZPlayCam.h"
#include "korvan3/sources/zplay/ZPlayCamServer.h"

namespace fs = std::filesystem;
using namespace k3;
using namespace k3::livebench;

namespace {

constexpr const char* kUsage =
    "usage: liveview_record_bench [--seconds N] [--settle N]\n"
    "  CPU of one recording camera (no display) against ffmpeg -c copy on the same RTSP stream,\n"
    "  at 704x576 and at 1920x1080.\n";

// FFmpeg's RTSP demuxer over TCP on its own thread, reading packets and
// dropping them; counts what it read.
class DemuxReader {
public:
    DemuxReader(std::string url, bool parse, const char* threadName)
        : url_(std::move(url)), parse_(parse), name_(threadName) {
        thread_ = std::thread([this] { run(); });
    }
    ~DemuxReader() {
        stop_ = true;
        thread_.join();
    }
    std::uint64_t bytes() const { return bytes_.load(); }

private:
    static int interrupt(void* self) { return static_cast<DemuxReader*>(self)->stop_.load() ? 1 : 0; }
    void run() {
        pthread_setname_np(pthread_self(), name_);
        AVFormatContext* in = avformat_alloc_context();
        if (!in) return;
        in->interrupt_callback = {&DemuxReader::interrupt, this};
        if (!parse_) in->flags |= AVFMT_FLAG_NOPARSE;
        AVDictionary* o = nullptr;
        av_dict_set(&o, "rtsp_transport", "tcp", 0);
        av_dict_set(&o, "allowed_media_types", "video", 0);
        av_dict_set(&o, "timeout", "2000000", 0);
        const int rc = avformat_open_input(&in, url_.c_str(), nullptr, &o);
        av_dict_free(&o);
        if (rc < 0) return;
        AVPacket* p = av_packet_alloc();
        while (!stop_ && p && av_read_frame(in, p) >= 0) {
            bytes_ += static_cast<std::uint64_t>(p->size);
            av_packet_unref(p);
        }
        av_packet_free(&p);
        avformat_close_input(&in);
    }

    std::string url_;
    bool parse_;
    const char* name_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> bytes_{0};
    std::thread thread_;
};

struct Result {
    double window = 0;
    double ours = 0;        // the camera's connection thread
    double station = 0;     // every other thread of the station
    double ffmpeg = 0;      // the ffmpeg process
    double demuxParse = 0;  // FFmpeg's demuxer with its parser
    double demuxRaw = 0;    // ... without
    double oursMbit = 0, ffmpegMbit = 0;
    double oursFps = 0, ffmpegFps = 0;
    std::string threads;
};

bool isBenchThread(const std::string& name) { return name.rfind("demux", 0) == 0; }

std::uintmax_t fileSize(const fs::path& p) {
    std::error_code ec;
    const auto n = fs::file_size(p, ec);
    return ec ? 0 : n;
}

std::vector<std::uint8_t> readBytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::int64_t wallClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Pictures in the record files under dir captured in [fromMs, toMs): one
// timing SEI stands before every access unit.
std::size_t recordedPictures(const fs::path& dir, std::int64_t fromMs, std::int64_t toMs) {
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->path().extension() != ".264") continue;
        const auto bytes = readBytes(it->path());
        sei::forEachNal(std::span<const std::uint8_t>(bytes), [&](std::span<const std::uint8_t> nal) {
            if (const auto t = sei::parseTimingSei(nal); t && *t >= fromMs && *t < toMs) ++n;
        });
    }
    return n;
}

// Pictures in an H.264 elementary stream: slices that begin a picture
// (first_mb_in_slice 0, whose Exp-Golomb code is the single bit 1).
std::size_t streamPictures(const fs::path& file) {
    const auto bytes = readBytes(file);
    std::size_t n = 0;
    sei::forEachNal(std::span<const std::uint8_t>(bytes), [&](std::span<const std::uint8_t> nal) {
        const int type = nal[0] & 0x1F;
        if ((type == 1 || type == 5) && nal.size() > 1 && (nal[1] & 0x80)) ++n;
    });
    return n;
}

bool measure(const std::string& url, const Options& options, StationHome& home, const std::string& tag,
             Result& r) {
    const fs::path archive = home.path() / "Archive";
    const fs::path copy = home.path() / ("ffmpeg_copy_" + tag + ".h264");
    TZPlayCamServer server("Bench", "bench-" + tag, "127.0.0.1", "", "", 0, ZP_PROTOCOL_TCP, {url}, 80);
    TZPlayCam& cam = server.cam(0);
    // The baseline and FFmpeg's demuxer read the same stream at the same time.
    ChildProcess ffmpeg;
    if (!ffmpeg.start({K3_FFMPEG, "-nostdin", "-hide_banner", "-loglevel", "error", "-rtsp_transport", "tcp", "-i",
                       url, "-c", "copy", "-f", "h264", "-y", copy.string()},
                      [](const std::string&) {})) {
        std::fprintf(stderr, "cannot start ffmpeg\n");
        return false;
    }
    DemuxReader withParser(url, true, "demux-parse");
    DemuxReader withoutParser(url, false, "demux-raw");
    cam.StartRec(TRecType::rtManual);
    if (!cam.Rec) {
        std::fprintf(stderr, "the camera did not start recording\n");
        return false;
    }
    if (!home.waitUntil([&] { return bytesUnder(archive) > 64 * 1024 && fileSize(copy) > 64 * 1024; }, 30)) {
        std::fprintf(stderr, "nothing recorded within 30 s (%s)\n", url.c_str());
        return false;
    }
    home.wait(options.settle);
    const std::uint64_t bytes0 = bytesUnder(archive);
    const std::uintmax_t copy0 = fileSize(copy);
    const std::size_t copyPictures0 = streamPictures(copy);
    const auto self0 = tasksRuntime(), ff0 = tasksRuntime(ffmpeg.pid());
    const double t0 = wallSeconds();
    const std::int64_t wall0 = wallClockMs();
    home.wait(options.seconds);
    const auto self1 = tasksRuntime(), ff1 = tasksRuntime(ffmpeg.pid());
    r.window = wallSeconds() - t0;
    const std::int64_t wall1 = wallClockMs();
    r.ours = runtimeBetween(self0, self1, [](const std::string& n) { return n == "zplay"; });
    r.station = runtimeBetween(self0, self1, [](const std::string& n) { return n != "zplay" && !isBenchThread(n); });
    r.demuxParse = runtimeBetween(self0, self1, [](const std::string& n) { return n == "demux-parse"; });
    r.demuxRaw = runtimeBetween(self0, self1, [](const std::string& n) { return n == "demux-raw"; });
    r.ffmpeg = runtimeBetween(ff0, ff1);
    r.oursMbit = static_cast<double>(bytesUnder(archive) - bytes0) * 8 / 1e6 / r.window;
    r.ffmpegMbit = static_cast<double>(fileSize(copy) - copy0) * 8 / 1e6 / r.window;
    const std::size_t copyPictures1 = streamPictures(copy);
    cam.StopRec(TRecType::rtManual);
    ffmpeg.finish(SIGINT, 5000);
    // Counted after the stop: what was captured in the window is on disk.
    r.oursFps = static_cast<double>(recordedPictures(archive, wall0, wall1)) * 1000.0 / static_cast<double>(wall1 - wall0);
    r.ffmpegFps = static_cast<double>(copyPictures1 - copyPictures0) / r.window;
    return r.ffmpeg > 0;
}

} // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv, kUsage);

    testing::RtspTestServerOptions serverOptions;
    serverOptions.mounts = {{"/sd", 704, 576, 25}, {"/hd", 1920, 1080, 25}};
    serverOptions.bitrateKbps = 4000;
    testing::RtspTestServer rtsp(serverOptions);
    if (!rtsp.start()) {
        std::fprintf(stderr, "RTSP server: %s\n", rtsp.error().c_str());
        return 1;
    }
    std::printf("window %.0f s per stream, load average %s (2 cores shared); CPU = scheduler time (schedstat)\n",
                options.seconds, loadAverage().c_str());

    StationHome home(true);
    home.enableStorage();
    struct Row {
        const char* label;
        const char* path;
        Result r;
    } rows[] = {{"704x576@25", "/sd", {}}, {"1920x1080@25", "/hd", {}}};
    for (Row& row : rows) {
        if (!measure(rtsp.url(row.path), options, home, row.path + 1, row.r)) return 1;
        const Result& r = row.r;
        const auto pct = [&](double cpu) { return 100 * cpu / r.window; };
        std::printf("%s: ours %.3f s (%.2f%% of a core, %.2f Mbit/s and %.1f pictures/s written), "
                    "station's other threads %.3f s\n",
                    row.label, r.ours, pct(r.ours), r.oursMbit, r.oursFps, r.station);
        std::printf("    ffmpeg -c copy %.3f s (%.2f%%, %.2f Mbit/s and %.1f pictures/s written); FFmpeg's RTSP "
                    "demuxer alone: %.3f s with its parser, %.3f s without\n",
                    r.ffmpeg, pct(r.ffmpeg), r.ffmpegMbit, r.ffmpegFps, r.demuxParse, r.demuxRaw);
    }
    for (const Row& row : rows)
        std::printf("record-only %s: ours / ffmpeg -c copy = %.2f (target <= 1.0, stretch <= 0.5); "
                    "with the station's other threads %.2f\n",
                    row.label, row.r.ours / row.r.ffmpeg, (row.r.ours + row.r.station) / row.r.ffmpeg);
    return 0;
}

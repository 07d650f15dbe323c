// How long the storage library waits at the end of a record file: _OpenFile +
// _GetFileTime + _CloseFile on a ~100 MiB ".264", with timing SEIs and
// without, against the floor (reading the same file) and against ffprobe
// counting its frames. The file is made once by ffmpeg and kept in /tmp.
// Then replay: how long a seek to a random second takes until that second's
// picture is in a video surface, against ffmpeg seeking to and decoding the
// same frame of the same file.
#include "korvanplay/KorvanPlay.h"
#include "platform/VideoSurface.h"

#include "common/TimingSei.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The file is made without timing SEIs; measure runs on it to compare against the timed copy.
const fs::path kRaw = "/tmp/korvanplay_bench_raw.264";
const fs::path kTimed = "/tmp/korvanplay_bench_timed.264";

// Both files are kept in /tmp between runs and reused only when both exist, so a lone leftover of
// either one leads to both being made again.
bool makeFiles() {
    if (fs::exists(kTimed) && fs::exists(kRaw)) return true;
    std::printf("making %s with ffmpeg (once)...\n", kRaw.c_str());
    const std::string cmd = std::string(K3_FFMPEG) +
                            " -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -t 72"
                            " -c:v libx264 -preset ultrafast -qp 8 -g 25 -bsf:v h264_mp4toannexb -f h264 " +
                            kRaw.string();
    // A failed ffmpeg run leaves no timed copy to write, and main stops with an error.
    if (std::system(cmd.c_str()) != 0) return false;

    std::ifstream in(kRaw, std::ios::binary);
    const std::vector<std::uint8_t> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::uint8_t> timed;
    // The extra percent is room for the inserted SEIs, so the vector does not grow again while
    // copying.
    timed.reserve(raw.size() + raw.size() / 100);
    // The first SEI carries this millisecond value, and each later picture carries 40 ms more,
    // which matches the 25 pictures per second the raw file was made at.
    std::int64_t ms = 1'706'700'000'000;
    // A timing SEI before each picture, 40 ms apart, as the recorders write them.
    k3::sei::forEachNal(std::span<const std::uint8_t>(raw), [&](std::span<const std::uint8_t> nal) {
        const int type = nal[0] & 0x1F;
        // Per H.264, types 1 and 5 are the slice NAL units. A set top bit in the next byte means
        // first_mb_in_slice is zero, so only the first slice of each picture gets an SEI, even
        // when a picture has several slices.
        if ((type == 1 || type == 5) && nal.size() > 1 && (nal[1] & 0x80)) {
            k3::sei::appendTimingSei(timed, ms);
            ms += 40;
        }
        // The callback's span starts at the NAL header (nal[0] is read as the header), so a
        // four-byte start code goes back in front of each unit.
        timed.insert(timed.end(), {0, 0, 0, 1});
        timed.insert(timed.end(), nal.begin(), nal.end());
    });
    std::ofstream out(kTimed, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(timed.data()), static_cast<std::streamsize>(timed.size()));
    // The result is false when any write to the stream failed.
    return static_cast<bool>(out);
}

// Returns the fastest of the runs in milliseconds, so a single slow run caused by other load does
// not count. With zero runs it returns 1e30.
double bestOf(int runs, const std::function<void()>& fn) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        fn();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return best;
}

// The byte count goes unused by the callers; the read only fills the page cache or times a plain
// read. A file that cannot be opened counts as 0 bytes.
std::uint64_t readAll(const fs::path& file) {
    std::vector<char> buf(4u << 20);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    std::uint64_t total = 0;
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buf.data(), buf.size())) > 0;) total += static_cast<std::uint64_t>(n);
    if (fd >= 0) ::close(fd);
    return total;
}

// Returns the duration in seconds reported by the library, or -1 when _OpenFile gives a zero
// handle.
int measure(const fs::path& file) {
    const std::uint32_t h = _OpenFile(file.c_str());
    const int seconds = h ? _GetFileTime(h) : -1;
    if (h) _CloseFile(h);
    return seconds;
}

// Returns ffprobe's frame count as text with trailing line ends removed. It is empty when ffprobe
// could not be run or printed nothing.
std::string ffprobeFrames(const fs::path& file) {
    const std::string cmd = std::string(K3_FFPROBE) +
                            " -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames"
                            " -of csv=p=0 " + file.string();
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char line[128];
        while (std::fgets(line, sizeof line, p)) out += line;
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// The time includes starting the process. A nonzero exit status gives -1, which then enters the
// caller's mean as is.
double runMs(const std::string& cmd) {
    const auto t0 = Clock::now();
    const int rc = std::system(cmd.c_str());
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    return rc == 0 ? ms : -1;
}

// Seek latency: _SetPlayedTimeEx returns once the picture is in the surface.
void seekBench(bool withFfmpeg) {
    k3::platform::VideoSurface surface;
    surface.setSize(640, 360);
    const std::uint32_t h = _OpenFile(kTimed.c_str());
    if (!h || !_Play(h, surface.handle())) {
        std::fprintf(stderr, "cannot play %s\n", kTimed.c_str());
        return;
    }
    // Paused, so the only pictures that reach the surface are the ones the seeks put there.
    _Pause(h, 1);
    const int seconds = _GetFileTime(h);
    // The comma operator seeks to 0 first, then reads the stamp of the first picture, which is the
    // base all expected stamps are computed from.
    const std::int64_t firstMs = (_SetPlayedTimeEx(h, 0), _GetFrameWallClockMs(h));
    std::mt19937 rng(42);
    std::vector<int> targets;
    // The fixed seed repeats the same targets on every run. With 72 seconds, rng() % 71 gives
    // targets 0 to 70, so second 70 seeks to 70 960 ms, which is still inside the file.
    for (int i = 0; i < 15; ++i) targets.push_back(static_cast<int>(rng() % static_cast<unsigned>(seconds - 1)));

    double total = 0, worst = 0;
    int wrong = 0;
    for (int t : targets) {
        _SetPlayedTimeEx(h, 0);   // start each seek from elsewhere, as the operator's click does
        const auto painted = surface.frameCount();
        const auto t0 = Clock::now();
        _SetPlayedTimeEx(h, t * 1000 + 960);   // the last picture of second t: a whole group to decode
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        // A seek counts as wrong if nothing new was painted or the shown picture's stamp is off.
        // Since stamps step 40 ms from firstMs, t = 5 expects firstMs + 5960.
        if (surface.frameCount() <= painted || _GetFrameWallClockMs(h) != firstMs + t * 1000 + 960) ++wrong;
        total += ms;
        worst = std::max(worst, ms);
    }
    const double mean = total / static_cast<double>(targets.size());
    // One group of pictures decoded in order, for scale.
    _SetPlayedTimeEx(h, 2000);
    const auto g0 = Clock::now();
    for (int i = 0; i < 24; ++i) _OneByOne(h);
    // 24 single steps plus a twenty-fifth of the mean seek make up the 25 pictures of one group.
    const double gopMs = std::chrono::duration<double, std::milli>(Clock::now() - g0).count() + mean / 25;
    _CloseFile(h);

    std::printf("\nseek to a random second (last picture of its group, 1280x720 -> 640x360 surface), %zu seeks:\n",
                targets.size());
    std::printf("%-44s %9.1f ms mean, %.1f ms worst, %d wrong picture(s)\n", "_SetPlayedTimeEx until in the surface",
                mean, worst, wrong);
    std::printf("%-44s %9.1f ms\n", "one group (25 pictures) stepped in order", gopMs);
    if (!withFfmpeg) return;
    double ff = 0;
    // -ss T.96 names the same picture time that the library was asked for.
    for (int t : targets)
        ff += runMs(std::string(K3_FFMPEG) + " -nostdin -v error -ss " + std::to_string(t) + ".96 -i " +
                    kTimed.string() + " -frames:v 1 -f null -");
    ff /= static_cast<double>(targets.size());
    // With no seek, this is the fixed cost that each ffmpeg seek figure above includes.
    const double start = runMs(std::string(K3_FFMPEG) + " -nostdin -v error -i " + kTimed.string() +
                               " -frames:v 1 -f null -");
    std::printf("%-44s %9.1f ms mean; korvanplay is %.1fx faster\n", "ffmpeg -ss T -i file -frames:v 1 -f null -", ff,
                ff / mean);
    std::printf("%-44s %9.1f ms (ffmpeg's start-up and first picture, no seek)\n", "ffmpeg -i file -frames:v 1", start);
}

} // namespace

int main(int argc, char** argv) {
    // --no-ffprobe also skips the ffmpeg seek comparison, because the same flag goes to seekBench.
    const bool withFfprobe = !(argc > 1 && std::string(argv[1]) == "--no-ffprobe");
    if (!makeFiles()) {
        std::fprintf(stderr, "could not make the benchmark files\n");
        return 1;
    }
    const double mib = static_cast<double>(fs::file_size(kTimed)) / (1 << 20);
    // The return value is discarded; only the cache warm-up matters here.
    readAll(kTimed);   // all runs from the page cache, as right after recording
    readAll(kRaw);

    int timedSeconds = 0, rawSeconds = 0;
    const double readMs = bestOf(5, [] { readAll(kTimed); });
    const double timedMs = bestOf(5, [&] { timedSeconds = measure(kTimed); });
    const double rawMs = bestOf(5, [&] { rawSeconds = measure(kRaw); });

    std::printf("file: %s, %.1f MiB\n", kTimed.c_str(), mib);
    std::printf("%-44s %9.1f ms  (%.0f MiB/s)\n", "read the file (floor)", readMs, mib / readMs * 1000);
    std::printf("%-44s %9.1f ms  -> %d s, %.2fx the floor\n", "_OpenFile+_GetFileTime+_CloseFile, timing SEIs",
                timedMs, timedSeconds, timedMs / readMs);
    std::printf("%-44s %9.1f ms  -> %d s, %.2fx the floor\n", "same, no timing SEIs (picture count)", rawMs,
                rawSeconds, rawMs / readMs);
    if (withFfprobe) {
        std::string frames;
        // One run only, unlike the five for the library.
        const double probeMs = bestOf(1, [&] { frames = ffprobeFrames(kTimed); });
        std::printf("%-44s %9.1f ms  -> %s frames; korvanplay is %.1fx faster\n", "ffprobe -count_frames", probeMs,
                    frames.c_str(), probeMs / timedMs);
    }
    seekBench(withFfprobe);
    return 0;
}

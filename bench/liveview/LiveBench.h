// What the live-video benchmarks share: the command line, CPU clocks of this
// process and of other processes, ffmpeg run as the baseline against the same
// RTSP URL for the same window, a throw-away station home, and the smallest
// cell a camera can play in.
//
// CPU is always user + system time. Ours is getrusage(RUSAGE_SELF) around the
// window (the RTSP server is another process, so its encoding is never
// counted); ffmpeg's is read from /proc/<pid>/stat at the same points of its
// own run, and its whole run (start-up included) comes from wait4.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "korvan3/core/CamCell.h"
#include "platform/Messages.h"
#include "platform/VideoSurface.h"

namespace k3::livebench {

struct Options {
    double seconds = 10.0;   // the measured window
    double settle = 1.0;     // after the first picture or unit, before the window
    bool qt = false;         // cells of a multi-screen painted by Qt (offscreen)
    bool tcp = false;        // interleaved TCP for both sides instead of FFmpeg's default
    // grid: distinct server mounts, cells share them round-robin. Four by
    // default: sixteen x264 encoders alone fill a core of a small machine
    // and then fall behind, which would count as our loss.
    int mounts = 4;
    int cells = 16;          // grid: cells played at once
};

// --seconds N, --settle N, --qt, --tcp, --mounts N, --cells N, --help.
// Exits with a usage text on anything else.
Options parseOptions(int argc, char** argv, const char* usage);

double selfCpuSeconds();
// user + system of a running process (all its threads), or nothing when gone.
std::optional<double> processCpuSeconds(pid_t pid);
double wallSeconds();

// User and system CPU of this process's threads by id (name, user, system).
struct ThreadCpu {
    std::string name;
    double user = 0;
    double system = 0;
};
std::map<pid_t, ThreadCpu> threadsCpu();
// "user U s, system S s; by thread: name U+S, ..." for what the threads used
// between the two samples (a thread that ended in between is not listed).
std::string cpuBreakdown(const std::map<pid_t, ThreadCpu>& before, const std::map<pid_t, ThreadCpu>& after);
std::string loadAverage();

// Time on a processor of every thread of a process (self when pid is 0), by
// thread id, from the scheduler's own account (/proc/.../schedstat, in
// nanoseconds: exact, not sampled at clock ticks like the stat fields).
struct TaskRuntime {
    std::string name;
    double seconds = 0;
};
std::map<pid_t, TaskRuntime> tasksRuntime(pid_t pid = 0);
// What the threads whose name passes `pick` ran between the two samples
// (threads born in between count from zero).
double runtimeBetween(const std::map<pid_t, TaskRuntime>& before, const std::map<pid_t, TaskRuntime>& after,
                      const std::function<bool(const std::string&)>& pick = {});

// A program started with posix_spawn (no shell), its standard output on a
// pipe read line by line by a thread of ours. Killed and reaped on destruction.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool start(const std::vector<std::string>& args, std::function<void(const std::string&)> onLine);
    pid_t pid() const { return pid_; }
    // Sends sig, waits up to graceMs, then SIGKILL. Returns user + system of
    // the whole run from wait4 (negative when it was not running).
    double finish(int sig, int graceMs);

private:
    pid_t pid_ = -1;
    int stdoutFd_ = -1;
    std::thread reader_;
};

struct BaselineRun {
    bool ok = false;
    std::string error;
    double windowCpu = 0;     // CPU seconds within the window
    double window = 0;        // wall seconds of the window
    double totalCpu = 0;      // the whole run, from wait4
    long framesInWindow = 0;  // ffmpeg's frame counter over the window
};

// Runs ffmpeg (args after the program name, without -progress) until its
// frame counter moves, lets it settle, and measures it for the window.
// beforeWindow/afterWindow run at the two measuring points (e.g. to take
// the size of its output file).
BaselineRun runFfmpeg(const std::vector<std::string>& args, const Options& options,
                      const std::function<void()>& beforeWindow = {},
                      const std::function<void()>& afterWindow = {});

// The station a camera needs: a temporary program folder and log, a message
// loop (a manual one pumped by wait(), unless Qt runs it) and, on request, the
// storage library with disk C under <home>/Archive. Removed on destruction.
class StationHome {
public:
    explicit StationHome(bool manualDispatcher);
    ~StationHome();
    StationHome(const StationHome&) = delete;
    StationHome& operator=(const StationHome&) = delete;

    void enableStorage();
    const std::filesystem::path& path() const { return home_; }
    // Runs posted work (manual loop, or Qt's events) for seconds.
    void wait(double seconds);
    // Same until pred holds; false when timeoutSeconds passed first.
    bool waitUntil(const std::function<bool()>& pred, double timeoutSeconds);

private:
    std::filesystem::path home_;
    std::unique_ptr<platform::ManualDispatcher> dispatcher_;
    std::uint32_t vaultdev_ = 0;
};

// Bytes of all regular files under dir.
std::uint64_t bytesUnder(const std::filesystem::path& dir);

// A cell without a window: a real video surface of a fixed size that the
// player paints; nothing shows it.
class BareCell final : public ICamCell {
public:
    BareCell(int width, int height) : width_(width), height_(height) { surface_.setSize(width, height); }
    void AddIcoAsync(int) override {}
    void DelIcoAsync(int) override {}
    void SetUsed(bool used) override { used_ = used; }
    bool Used() const override { return used_; }
    TCam* PlayedCam() const override { return played_; }
    void SetPlayedCam(TCam* cam) override { played_ = cam; }
    void SetProportional(bool) override {}
    std::uintptr_t SurfaceHandle() const override { return surface_.handle(); }
    void Repaint() override {}
    bool PlacedInMultiScreen(std::int32_t&, std::int32_t&) const override { return false; }
    std::pair<int, int> PlayRectSize() const override { return {width_, height_}; }

    platform::VideoSurface& surface() { return surface_; }

private:
    platform::VideoSurface surface_;
    int width_;
    int height_;
    bool used_ = false;
    TCam* played_ = nullptr;
};

} // namespace k3::livebench

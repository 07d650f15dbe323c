/*
 * Shared tools for the live-view benchmarks. They parse options, read the CPU and run time of this
 * process, of its threads and of another process, run a child whose standard output is read line
 * by line, time an ffmpeg baseline over a window, and set up a throwaway station home. The
 * readings are cumulative counters from getrusage, /proc/<pid>/stat, /proc/self/task and
 * schedstat. Callers take one before a window and one after, then subtract. runFfmpeg builds on
 * ChildProcess and these readings. StationHome points the program folder and log at a fresh
 * temporary folder, can install a manual dispatcher and storage, and undoes these in its
 * destructor.
 */
#include "LiveBench.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "common/K3Logger.h"
#include "korvan3/core/VaultdevInstance.h"
#include "platform/ProgramFolder.h"
#include "vaultdev/include/Vaultdev.h"

// Passed to posix_spawn so the child inherits this process's environment.
extern char** environ;

namespace fs = std::filesystem;

namespace k3::livebench {

namespace {

double seconds(const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6; }

// Consumes the value after argv[i] and advances i past it. A missing value, trailing text such as
// "2s", or a value that is not positive exits with status 2. For example, "--seconds 2.5" gives
// 2.5.
double numberArg(int& i, int argc, char** argv, const char* usage) {
    if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n%s", argv[i], usage);
        std::exit(2);
    }
    char* end = nullptr;
    const double v = std::strtod(argv[++i], &end);
    if (!end || *end || v <= 0) {
        std::fprintf(stderr, "bad value '%s' for %s\n%s", argv[i], argv[i - 1], usage);
        std::exit(2);
    }
    return v;
}

void sleepSeconds(double s) {
    std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

} // namespace

// Callers cast --mounts and --cells to int, so "--cells 3.7" becomes 3. --help exits with 0 and an
// unknown argument exits with 2.
Options parseOptions(int argc, char** argv, const char* usage) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds") o.seconds = numberArg(i, argc, argv, usage);
        else if (a == "--settle") o.settle = numberArg(i, argc, argv, usage);
        else if (a == "--mounts") o.mounts = static_cast<int>(numberArg(i, argc, argv, usage));
        else if (a == "--cells") o.cells = static_cast<int>(numberArg(i, argc, argv, usage));
        else if (a == "--qt") o.qt = true;
        else if (a == "--tcp") o.tcp = true;
        else if (a == "--help" || a == "-h") {
            std::fputs(usage, stdout);
            std::exit(0);
        } else {
            std::fprintf(stderr, "unknown argument '%s'\n%s", argv[i], usage);
            std::exit(2);
        }
    }
    return o;
}

// Covers every thread of this process, user and system time together.
double selfCpuSeconds() {
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    return seconds(ru.ru_utime) + seconds(ru.ru_stime);
}

// Returns nullopt once the process is gone (empty text, so no ')') or when its stat line has fewer
// than 15 fields. The loop in runFfmpeg relies on this to notice ffmpeg ending.
std::optional<double> processCpuSeconds(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The command name may hold spaces and parentheses: fields count from the last ')'.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    // The offset of 2 skips the ')' and the space after it, so the first word read is field 3.
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // State is field 3; utime and stime are fields 14 and 15.
    for (int n = 3; n <= 15 && rest >> field; ++n) {
        if (n == 14) utime = std::stoull(field);
        if (n == 15) stime = std::stoull(field);
    }
    if (!rest) return std::nullopt;
    // The stat fields count clock ticks, so the sum is divided by ticks per second.
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Based on a steady clock, so only differences between two calls mean anything.
double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Keyed by thread id. A thread whose stat text cannot be read in full is left out, because rest
// fails and nothing is stored.
std::map<pid_t, ThreadCpu> threadsCpu() {
    std::map<pid_t, ThreadCpu> out;
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/self/task", ec)) {
        std::ifstream f(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        const auto open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        std::string field;
        ThreadCpu t;
        t.name = text.substr(open + 1, close - open - 1);
        for (int n = 3; n <= 15 && rest >> field; ++n) {
            if (n == 14) t.user = static_cast<double>(std::stoull(field)) / tick;
            if (n == 15) t.system = static_cast<double>(std::stoull(field)) / tick;
        }
        if (rest) out[static_cast<pid_t>(std::atoi(entry.path().filename().c_str()))] = t;
    }
    return out;
}

// A thread missing from before counts from zero. A thread that ended before after was taken does
// not appear at all, so its CPU is not counted. For example, two threads named "rtsp" using 0.3 s
// and 0.2 s show as " rtsp x2 0.50".
std::string cpuBreakdown(const std::map<pid_t, ThreadCpu>& before, const std::map<pid_t, ThreadCpu>& after) {
    // Threads of one name are summed: sixteen connections show as one line.
    std::map<std::string, std::pair<double, int>> byName;
    double user = 0, system = 0;
    for (const auto& [tid, t] : after) {
        const auto was = before.find(tid);
        const double u = t.user - (was != before.end() ? was->second.user : 0);
        const double s = t.system - (was != before.end() ? was->second.system : 0);
        user += u;
        system += s;
        auto& slot = byName[t.name];
        slot.first += u + s;
        slot.second += 1;
    }
    std::vector<std::pair<double, std::string>> sorted;
    for (const auto& [name, v] : byName)
        if (v.first > 0) sorted.push_back({v.first, name + (v.second > 1 ? " x" + std::to_string(v.second) : "")});
    // Reverse iterators sort from the highest CPU down.
    std::sort(sorted.rbegin(), sorted.rend());
    // snprintf cuts off any entry longer than the buffer instead of overflowing it.
    char buf[96];
    std::snprintf(buf, sizeof buf, "user %.2f s, system %.2f s (thread clock ticks); by thread:", user, system);
    std::string text = buf;
    for (const auto& [cpu, name] : sorted) {
        std::snprintf(buf, sizeof buf, " %s %.2f,", name.c_str(), cpu);
        text += buf;
    }
    // Removes the comma after the last entry.
    if (!sorted.empty()) text.pop_back();
    return text;
}

// The 1-, 5- and 15-minute load averages, as the kernel prints them.
std::string loadAverage() {
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return a + " " + b + " " + c;
}

// A pid of 0 means this process. The first number in schedstat is the task's time on a CPU in
// nanoseconds, which is finer than the tick counts in stat.
std::map<pid_t, TaskRuntime> tasksRuntime(pid_t pid) {
    std::map<pid_t, TaskRuntime> out;
    const fs::path dir = pid == 0 ? fs::path("/proc/self/task") : fs::path("/proc") / std::to_string(pid) / "task";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        std::ifstream stat(entry.path() / "schedstat");
        unsigned long long ns = 0;
        if (!(stat >> ns)) continue;
        std::ifstream comm(entry.path() / "comm");
        TaskRuntime t;
        std::getline(comm, t.name);
        t.seconds = static_cast<double>(ns) / 1e9;
        out[static_cast<pid_t>(std::atoi(entry.path().filename().c_str()))] = t;
    }
    return out;
}

// An empty pick counts every task. Tasks that are new since before count from zero.
double runtimeBetween(const std::map<pid_t, TaskRuntime>& before, const std::map<pid_t, TaskRuntime>& after,
                      const std::function<bool(const std::string&)>& pick) {
    double total = 0;
    for (const auto& [tid, t] : after) {
        if (pick && !pick(t.name)) continue;
        const auto was = before.find(tid);
        total += t.seconds - (was != before.end() ? was->second.seconds : 0);
    }
    return total;
}

// --- ChildProcess ---

ChildProcess::~ChildProcess() { finish(SIGKILL, 0); }

// argv[0] must be a path, because posix_spawn does not search PATH. The duplicate made for the
// child's stdout does not carry O_CLOEXEC, so it survives exec while both pipe ends are closed.
bool ChildProcess::start(const std::vector<std::string>& args, std::function<void(const std::string&)> onLine) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return false;
    }
    pid_ = pid;
    stdoutFd_ = fds[0];
    // onLine runs on this reader thread and gets each line without its '\n'. Text after the last
    // newline is never delivered.
    reader_ = std::thread([fd = stdoutFd_, onLine = std::move(onLine)] {
        std::string pending;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            pending.append(buf, static_cast<std::size_t>(n));
            for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
                if (onLine) onLine(pending.substr(0, nl));
                pending.erase(0, nl + 1);
            }
        }
    });
    return true;
}

// Sends sig, polls every 10 ms for up to graceMs, then kills and reaps with a blocking wait.
// Returns the child's user plus system CPU from wait4, or -1 when there is no child or it was not
// reaped. With graceMs 0 it checks once and then kills.
double ChildProcess::finish(int sig, int graceMs) {
    double cpu = -1;
    if (pid_ > 0) {
        ::kill(pid_, sig);
        rusage ru{};
        int status = 0;
        pid_t got = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
        while ((got = ::wait4(pid_, &status, WNOHANG, &ru)) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (got == 0) {
            ::kill(pid_, SIGKILL);
            got = ::wait4(pid_, &status, 0, &ru);
        }
        if (got == pid_) cpu = seconds(ru.ru_utime) + seconds(ru.ru_stime);
        pid_ = -1;
    }
    if (reader_.joinable()) reader_.join();   // the pipe ends with the process
    if (stdoutFd_ >= 0) {
        ::close(stdoutFd_);
        stdoutFd_ = -1;
    }
    return cpu;
}

// --- ffmpeg ---

BaselineRun runFfmpeg(const std::vector<std::string>& args, const Options& options,
                      const std::function<void()>& beforeWindow, const std::function<void()>& afterWindow) {
    BaselineRun run;
    // -progress reports the frame counter twice a second: the window begins
    // once pictures flow, as ours does, and its few lines cost nothing visible.
    std::vector<std::string> argv{K3_FFMPEG, "-nostdin", "-hide_banner", "-loglevel", "error",
                                  "-progress", "pipe:1", "-stats_period", "0.25"};
    argv.insert(argv.end(), args.begin(), args.end());
    // Stays -1 until the first "frame=" line arrives; for example, "frame=250" sets it to 250.
    std::atomic<long> frames{-1};
    ChildProcess ffmpeg;
    if (!ffmpeg.start(argv, [&frames](const std::string& line) {
            if (line.rfind("frame=", 0) == 0) frames = std::atol(line.c_str() + 6);
        })) {
        run.error = "cannot start ffmpeg";
        return run;
    }
    const double deadline = wallSeconds() + 20;
    // Waits up to 20 s for pictures, and stops early when ffmpeg's stat can no longer be read
    // because it has ended.
    while (frames.load() <= 0 && wallSeconds() < deadline && processCpuSeconds(ffmpeg.pid()))
        sleepSeconds(0.02);
    if (frames.load() <= 0) {
        ffmpeg.finish(SIGKILL, 0);
        run.error = "ffmpeg did not start streaming within 20 s";
        return run;
    }
    sleepSeconds(options.settle);
    if (beforeWindow) beforeWindow();
    const auto cpu0 = processCpuSeconds(ffmpeg.pid());
    const long frames0 = frames.load();
    const double t0 = wallSeconds();
    sleepSeconds(options.seconds);
    const auto cpu1 = processCpuSeconds(ffmpeg.pid());
    const long frames1 = frames.load();
    // The window is measured and not taken from options.seconds, since the sleep may run long.
    run.window = wallSeconds() - t0;
    if (afterWindow) afterWindow();
    // SIGINT: ffmpeg ends its output properly.
    run.totalCpu = ffmpeg.finish(SIGINT, 5000);
    // totalCpu is already filled in, even on this error path.
    if (!cpu0 || !cpu1) {
        run.error = "ffmpeg ended during the window";
        return run;
    }
    run.windowCpu = *cpu1 - *cpu0;
    run.framesInWindow = frames1 - frames0;
    run.ok = true;
    return run;
}

// --- StationHome ---

StationHome::StationHome(bool manualDispatcher) {
    // The pid plus a random number keeps the folders of runs started at the same time apart.
    home_ = fs::temp_directory_path() /
            ("k3livebench_" + std::to_string(::getpid()) + "_" + std::to_string(std::random_device{}()));
    fs::create_directories(home_);
    platform::setProgramFolder(home_);
    setLogFile(home_ / "Log.txt");
    if (manualDispatcher) {
        dispatcher_ = std::make_unique<platform::ManualDispatcher>();
        platform::setDispatcher(dispatcher_.get());
    }
}

StationHome::~StationHome() {
    if (vaultdev_) setVaultdevInstance(0);
    if (dispatcher_) platform::setDispatcher(nullptr);
    std::error_code ec;
    // The error_code keeps a failed removal from throwing in a destructor.
    fs::remove_all(home_, ec);
}

// Must be called before anything records. The storage's minimum free space is 64 MiB.
void StationHome::enableStorage() {
    vaultdev_ = CreateVaultdev(0, "C");
    SetMinFreeSize(vaultdev_, 64ll << 20);
    setVaultdevInstance(vaultdev_);
}

// The Qt branch needs a QCoreApplication to exist.
void StationHome::wait(double s) {
    if (!dispatcher_) {
        // Qt's own loop, so that the main thread sleeps until a repaint is due.
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(s * 1000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
        return;
    }
    const double end = wallSeconds() + s;
    while (wallSeconds() < end) {
        dispatcher_->pump();
        // A manual loop cannot sleep until work arrives: it looks ten times a
        // second, which costs nothing measurable and is soon enough for the
        // few posts a camera makes.
        sleepSeconds(std::min(0.1, std::max(0.0, end - wallSeconds())));
    }
}

// Polls every 20 ms while the dispatcher or Qt keeps working. At the timeout it tests pred one
// last time, so a condition met during the final wait still counts.
bool StationHome::waitUntil(const std::function<bool()>& pred, double timeoutSeconds) {
    const double end = wallSeconds() + timeoutSeconds;
    while (!pred()) {
        if (wallSeconds() >= end) return pred();
        wait(0.02);
    }
    return true;
}

// A missing or unreadable folder gives 0. A file whose size cannot be read is skipped, and an
// error while walking ends the count early.
std::uint64_t bytesUnder(const fs::path& dir) {
    std::uint64_t total = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::error_code sizeError;
        if (it->is_regular_file(sizeError)) {
            const auto size = it->file_size(sizeError);
            if (!sizeError) total += size;
        }
    }
    return total;
}

} // namespace k3::livebench

// Starting and ending outside programs without a shell. Every child started
// here is reaped by a small background thread, so a program that is never
// waited for leaves no zombie, and its exit code stays available to a later
// waitProcess. Termination asks politely first (SIGTERM) and the reaper
// escalates to SIGKILL after two seconds without blocking the caller.
#include "platform/Process.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <map>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "common/K3Logger.h"
#include "platform/ProgramFolder.h"

extern char** environ;

namespace fs = std::filesystem;

namespace k3::platform {
namespace {

using Clock = std::chrono::steady_clock;
// Period of the reaper thread's sweep, and the polling step while waiting for a process that is
// not ours to end.
constexpr auto kStep = std::chrono::milliseconds(40);
// Time between SIGTERM and SIGKILL, both for children (through `killAt`) and for foreign processes
// (waited out in terminateProcess).
constexpr auto kKillGrace = std::chrono::seconds(2);
// Ended children beyond this count are forgotten, oldest end first; a running child is never
// dropped, however many there are.
constexpr std::size_t kKeptExitCodes = 64;

// What the reaper knows of one child; `endOrder` grows with each end seen, so the trimming in
// sweepLocked can tell the oldest ended entry.
struct Child {
    bool ended = false;
    int exitCode = 0;
    std::optional<int> forcedExitCode;                // set by terminateProcess
    std::optional<Clock::time_point> killAt;          // SIGKILL when still running then
    std::uint64_t endOrder = 0;
};

// Children started by this process. `lock` guards `children` and
// `endCounter`; waitpid for these pids is called only under it.
class Reaper {
public:
    static Reaper& instance() {
        static Reaper r;
        return r;
    }

    // The reaper thread starts on the first tracked child and then runs until the Reaper itself is
    // destroyed; tracking a pid again resets its entry to a fresh Child.
    void track(pid_t pid) {
        {
            std::lock_guard l(lock_);
            children_[pid] = Child{};
            if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        }
    }

    bool known(pid_t pid) {
        std::lock_guard l(lock_);
        return children_.count(pid) != 0;
    }

    // nullopt: unknown pid; else whether it is still running.
    std::optional<bool> running(pid_t pid) {
        std::lock_guard l(lock_);
        sweepLocked();
        auto it = children_.find(pid);
        if (it == children_.end()) return std::nullopt;
        return !it->second.ended;
    }

    // Does nothing for an unknown or ended pid. Otherwise the forced code replaces whatever status
    // the child really ends with, and the next sweep at or after `killAt` sends SIGKILL if it
    // still runs.
    void scheduleKill(pid_t pid, int exitCode) {
        std::lock_guard l(lock_);
        auto it = children_.find(pid);
        if (it == children_.end() || it->second.ended) return;
        it->second.forcedExitCode = exitCode;
        it->second.killAt = Clock::now() + kKillGrace;
    }

    // Returns the exit code, or nullopt on timeout or for a pid already trimmed away. The wait is
    // cut into 5 ms slices and each one sweeps itself, so an end is seen without waiting for the
    // reaper thread's next tick. A negative timeout counts as 0: one sweep, then an answer.
    std::optional<int> wait(pid_t pid, int timeoutMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
        std::unique_lock l(lock_);
        for (;;) {
            sweepLocked();
            auto it = children_.find(pid);
            if (it == children_.end()) return std::nullopt;
            if (it->second.ended) return it->second.exitCode;
            auto now = Clock::now();
            if (now >= deadline) return std::nullopt;
            changed_.wait_until(l, std::min(deadline, now + std::chrono::milliseconds(5)));
        }
    }

    // The thread may be asleep for up to one kStep before it sees `stop_`, so destruction can take
    // that long.
    ~Reaper() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    void run() {
        while (!stop_) {
            {
                std::lock_guard l(lock_);
                sweepLocked();
            }
            std::this_thread::sleep_for(kStep);
        }
    }

    // Callers hold `lock_`. waitpid with WNOHANG never blocks here.
    void sweepLocked() {
        const auto now = Clock::now();
        bool any = false;
        for (auto& [pid, c] : children_) {
            if (c.ended) continue;
            int status = 0;
            pid_t r = ::waitpid(pid, &status, WNOHANG);
            // ECHILD means the pid can no longer be waited for by this process, so it is taken as
            // ended; its code then becomes -1 unless a forced code was set.
            if (r == pid || (r < 0 && errno == ECHILD)) {
                c.ended = true;
                c.endOrder = ++endCounter_;
                // Example: a child killed by SIGKILL (9) without a forced code ends with 128 + 9 =
                // 137; one that calls exit(3) ends with 3.
                if (c.forcedExitCode)
                    c.exitCode = *c.forcedExitCode;
                else if (r == pid && WIFEXITED(status))
                    c.exitCode = WEXITSTATUS(status);
                else if (r == pid && WIFSIGNALED(status))
                    c.exitCode = 128 + WTERMSIG(status);
                else
                    c.exitCode = -1;
                any = true;
            } else if (c.killAt && now >= *c.killAt) {
                ::kill(pid, SIGKILL);
                c.killAt.reset();
            }
        }
        // Trimming and waking waiters happen only when some child ended in this sweep.
        if (!any) return;
        // Keep the exit codes of the most recent ended children only.
        std::size_t ended = 0;
        for (auto& [pid, c] : children_) ended += c.ended;
        while (ended > kKeptExitCodes) {
            auto oldest = children_.end();
            for (auto it = children_.begin(); it != children_.end(); ++it)
                if (it->second.ended && (oldest == children_.end() || it->second.endOrder < oldest->second.endOrder))
                    oldest = it;
            children_.erase(oldest);
            --ended;
        }
        changed_.notify_all();
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::map<pid_t, Child> children_;
    std::uint64_t endCounter_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct SpawnAttr {
    posix_spawnattr_t attr;
    SpawnAttr() { posix_spawnattr_init(&attr); }
    ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
};

bool executable(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

} // namespace

std::string linuxProgramName(const std::string& windowsName) {
    static const std::map<std::string, std::string> kNames = {
        {"VUzediz.exe", "k3player"},      {"arcsaver.exe", "arcsaver"},
        {"DAVAdevera.exe", "k3eventsd"},  {"Events_Viewer.exe", "k3eventview"},
        {"onvif.exe", "k3onvif"},         {"RECORDER.exe", "k3recorder"},
        {"Video_Converter.exe", "k3converter"},
    };
    auto it = kNames.find(windowsName);
    return it == kNames.end() ? windowsName : it->second;
}

fs::path programPath(const std::string& windowsName) {
    const std::string name = linuxProgramName(windowsName);
    // A name with a slash is taken as a path, relative or absolute, and is not searched for.
    if (name.find('/') != std::string::npos) return name;
    fs::path beside = binaryFolder() / name;
    if (executable(beside)) return beside;
    if (const char* path = std::getenv("PATH")) {
        std::string all = path;
        std::size_t start = 0;
        // `<=` lets the last entry be read even when PATH ends with ':'. Example: "/usr/bin::/bin"
        // tries /usr/bin, skips the empty middle entry, then tries /bin.
        while (start <= all.size()) {
            std::size_t end = all.find(':', start);
            if (end == std::string::npos) end = all.size();
            std::string dir = all.substr(start, end - start);
            if (!dir.empty() && executable(fs::path(dir) / name)) return fs::path(dir) / name;
            start = end + 1;
        }
    }
    return beside;   // absent: starting it fails with a clear error
}

// Splits like a simple shell without expansion: a word may start with a quoted part, and what
// follows it up to the next blank is appended. Example: `a "b c"d e` gives "a", "b cd", "e"; an
// unterminated quote in `x "y z` gives "x", "y z".
std::vector<std::string> splitCommandLine(const std::string& commandLine) {
    std::vector<std::string> out;
    const std::string& s = commandLine;
    std::size_t i = 0;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (i < s.size()) {
        while (i < s.size() && blank(s[i])) ++i;
        if (i >= s.size()) break;
        std::string word;
        if (s[i] == '"') {
            std::size_t close = s.find('"', i + 1);
            if (close == std::string::npos) close = s.size();   // unterminated: the rest of the line
            word = s.substr(i + 1, close - i - 1);
            i = close < s.size() ? close + 1 : close;
        }
        while (i < s.size() && !blank(s[i])) word.push_back(s[i++]);
        out.push_back(std::move(word));
    }
    return out;
}

namespace {

// `argvStore` owns the strings that `argv` points into, so it must outlive the spawn call; argv[0]
// is the program as given.
std::optional<pid_t> spawn(const fs::path& program, const std::vector<std::string>& args, int stdinFd) {
    std::vector<std::string> argvStore;
    argvStore.push_back(program.string());
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argvStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The child starts with default signal handling and nothing blocked,
    // whatever this process ignores (SIGPIPE) or routes elsewhere.
    SpawnAttr sa;
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&sa.attr, &all);
    posix_spawnattr_setsigmask(&sa.attr, &none);
    posix_spawnattr_setflags(&sa.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the duplicate on stdin survives exec; the pipe's own descriptors are close-on-exec, so
    // the child keeps no copy of the write end and sees end of input once the parent closes it.
    if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);

    pid_t pid = 0;
    const bool hasSlash = program.string().find('/') != std::string::npos;
    // posix_spawn returns an error number rather than setting errno, hence strerror(rc). A name
    // without a slash is looked up in PATH by posix_spawnp.
    int rc = hasSlash ? ::posix_spawn(&pid, program.c_str(), &actions, &sa.attr, argv.data(), environ)
                      : ::posix_spawnp(&pid, program.c_str(), &actions, &sa.attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        WriteLog("K3: cannot start " + program.string() + ": " + std::strerror(rc));
        return std::nullopt;
    }
    // Tracked only after a successful start, so every pid the reaper knows is a real child.
    Reaper::instance().track(pid);
    return pid;
}

} // namespace

std::optional<pid_t> startProcess(const fs::path& program, const std::vector<std::string>& args) {
    return spawn(program, args, -1);
}

std::optional<pid_t> startProcessWithInput(const fs::path& program, const std::vector<std::string>& args,
                                           const std::string& input) {
    // Input above 60000 bytes is refused before anything starts.
    if (input.size() > 60000) return std::nullopt;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    // The parent closes its read end at once, so the child holds the only reader.
    const auto pid = spawn(program, args, fds[0]);
    ::close(fds[0]);
    if (pid) {
        // The pipe's buffer holds the whole input, so this never waits; a
        // child that has already ended must not end us with SIGPIPE.
        sigset_t pipeSig, old;
        sigemptyset(&pipeSig);
        sigaddset(&pipeSig, SIGPIPE);
        // The mask is per thread, so only this thread's writes are shielded from SIGPIPE; a write
        // to a pipe without a reader then fails with EPIPE and the loop stops.
        pthread_sigmask(SIG_BLOCK, &pipeSig, &old);
        std::size_t done = 0;
        while (done < input.size()) {
            const ssize_t n = ::write(fds[1], input.data() + done, input.size() - done);
            if (n > 0) done += static_cast<std::size_t>(n);
            else if (n < 0 && errno == EINTR) continue;
            else break;
        }
        if (done < input.size()) {
            const timespec zero{0, 0};
            // Without this, the SIGPIPE left pending by a failed write would be delivered as soon
            // as the old mask is restored.
            sigtimedwait(&pipeSig, nullptr, &zero);   // take the pending SIGPIPE back
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    ::close(fds[1]);
    // The pid is returned even when the child took only part of the input.
    return pid;
}

bool processRunning(pid_t pid) {
    if (pid <= 0) return false;
    if (std::optional<bool> r = Reaper::instance().running(pid)) return *r;
    // For a pid that is not ours, EPERM still means the process exists, under another user.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

bool terminateProcess(pid_t pid, int exitCode) {
    if (pid <= 0) return false;
    if (Reaper::instance().known(pid)) {
        // `!= true` also covers the nullopt of a pid trimmed away between the two calls.
        if (Reaper::instance().running(pid) != true) return false;
        // The kill is scheduled before SIGTERM is sent, so the forced exit code is already
        // recorded when the child ends.
        Reaper::instance().scheduleKill(pid, exitCode);
        return ::kill(pid, SIGTERM) == 0;
    }
    // Not ours (found by other means): no reaping to do, so wait here.
    if (::kill(pid, SIGTERM) != 0) return false;
    const auto deadline = Clock::now() + kKillGrace;
    while (Clock::now() < deadline) {
        // Returns true as soon as the process is gone; otherwise SIGKILL is sent after the grace
        // period and its result returned.
        if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
        std::this_thread::sleep_for(kStep);
    }
    return ::kill(pid, SIGKILL) == 0;
}

std::optional<int> waitProcess(pid_t pid, int timeoutMs) {
    if (pid <= 0) return std::nullopt;
    if (Reaper::instance().known(pid)) return Reaper::instance().wait(pid, timeoutMs);
    // Not a child of ours: only whether it has gone can be known.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    for (;;) {
        // A foreign process that has gone yields -1, since its exit code cannot be read; a timeout
        // of 0 checks only once.
        if (::kill(pid, 0) != 0 && errno == ESRCH) return -1;
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace k3::platform

// Process handling of EventServiceProcess: posix_spawn with a pipe for stdout, no shell.
#include "EventServiceProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

// The child gets the test's environment unchanged.
extern char** environ;

namespace k3::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Destroys the file actions on every return path of spawn.
struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
};

std::optional<pid_t> spawn(const std::vector<std::string>& args, int* stdoutFd) {
    int fds[2] = {-1, -1};
    // Both ends are close-on-exec, so the child keeps only the copy dup2 makes as its stdout.
    if (stdoutFd && ::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    SpawnActions sa;
    if (stdoutFd) posix_spawn_file_actions_adddup2(&sa.actions, fds[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so argv[0] must be a usable path.
    const int rc = ::posix_spawn(&pid, argv[0], &sa.actions, nullptr, argv.data(), environ);
    // The parent drops its write end, so a read sees end-of-file once the child closes its stdout.
    if (stdoutFd) ::close(fds[1]);
    if (rc != 0) {
        if (stdoutFd) ::close(fds[0]);
        return std::nullopt;
    }
    if (stdoutFd) *stdoutFd = fds[0];
    return pid;
}

std::optional<int> waitFor(pid_t pid, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        // Death by a signal gives -1, the same as a waitpid error; nullopt means the process was
        // still running at the deadline.
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0) return -1;
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

EventServiceProcess::EventServiceProcess(std::filesystem::path home, std::vector<std::string> extraArgs)
    : home_(std::move(home)), extraArgs_(std::move(extraArgs)) {}

EventServiceProcess::~EventServiceProcess() {
    if (running()) stop();
}

std::string EventServiceProcess::programPath() { return K3EVENTSD_PATH; }

bool EventServiceProcess::start() {
    if (running()) return true;
    // On the first start port_ is 0, which asks for a free port; the READY line stores the real
    // one, so a restart passes that port again.
    std::vector<std::string> args{programPath(), "--home", home_.string(), "--port", std::to_string(port_)};
    args.insert(args.end(), extraArgs_.begin(), extraArgs_.end());
    const auto pid = spawn(args, &stdoutFd_);
    if (!pid) {
        error_ = "cannot start " + programPath();
        return false;
    }
    pid_ = *pid;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    std::string buffer;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            error_ = "no READY line within 10 s";
            break;
        }
        pollfd p{stdoutFd_, POLLIN, 0};
        // A poll that times out or is interrupted loops back, and the left check then ends the
        // wait.
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char chunk[256];
        const ssize_t n = ::read(stdoutFd_, chunk, sizeof chunk);
        // 0 is end-of-file: the child closed its stdout or exited.
        if (n <= 0) {
            error_ = "k3eventsd ended before it was ready";
            break;
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
        const auto eol = buffer.find('\n');
        if (eol == std::string::npos) continue;
        // Only the first line counts. For "READY 41234\n", eol is 11 and substr(6, 5) gives
        // "41234".
        if (buffer.rfind("READY ", 0) == 0) {
            port_ = std::stoi(buffer.substr(6, eol - 6));
            return true;
        }
        error_ = "unexpected output: " + buffer.substr(0, eol);
        break;
    }
    // Each failure after the spawn kills the child, so a half-started service does not stay
    // running.
    kill();
    return false;
}

std::optional<int> EventServiceProcess::stop() {
    if (!running()) return std::nullopt;
    ::kill(pid_, SIGTERM);
    auto code = waitFor(pid_, 5000);
    if (!code) {
        kill();
        return std::nullopt;
    }
    pid_ = -1;
    if (stdoutFd_ >= 0) ::close(stdoutFd_);
    stdoutFd_ = -1;
    return code;
}

void EventServiceProcess::kill() {
    if (!running()) return;
    ::kill(pid_, SIGKILL);
    // Reaps the killed child so it does not stay a zombie.
    waitFor(pid_, 5000);
    pid_ = -1;
    if (stdoutFd_ >= 0) ::close(stdoutFd_);
    stdoutFd_ = -1;
}

std::optional<int> EventServiceProcess::waitExit(int timeoutMs) {
    if (!running()) return std::nullopt;
    auto code = waitFor(pid_, timeoutMs);
    // Only a reaped child clears pid_; after a time-out it is still running and can be waited for
    // or stopped.
    if (code) {
        pid_ = -1;
        if (stdoutFd_ >= 0) ::close(stdoutFd_);
        stdoutFd_ = -1;
    }
    return code;
}

std::optional<int> EventServiceProcess::runOnce(const std::vector<std::string>& args, int timeoutMs) {
    std::vector<std::string> all{programPath()};
    all.insert(all.end(), args.begin(), args.end());
    return runProgram(all, timeoutMs).exitCode;
}

ProgramRun runProgram(const std::vector<std::string>& argv, int timeoutMs) {
    ProgramRun run;
    int out = -1;
    const auto pid = spawn(argv, &out);
    if (!pid) return run;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{out, POLLIN, 0};
        // Reads until end-of-file, a poll failure or the deadline, so reading never takes longer
        // than timeoutMs.
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char chunk[4096];
        const ssize_t n = ::read(out, chunk, sizeof chunk);
        if (n <= 0) break;   // the program closed its output: it is ending
        run.output.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(out);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // waitFor gets the time left, at least 0, which checks once without waiting.
    run.exitCode = waitFor(*pid, static_cast<int>(std::max<long long>(left, 0)));
    // On a time-out the child is killed and reaped, and exitCode stays nullopt.
    if (!run.exitCode) {
        ::kill(*pid, SIGKILL);
        waitFor(*pid, 5000);
    }
    return run;
}

int freeLoopbackPort() {
    // Binding port 0 lets the kernel pick a port; up to 20 tries to find one that is also free on
    // ::1, else 0.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int v4 = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(v4, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::getsockname(v4, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            ::close(v4);
            continue;
        }
        const int port = ntohs(a.sin_port);
        const int v6 = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bool ok = true;
        if (v6 >= 0) {
            sockaddr_in6 b{};
            b.sin6_family = AF_INET6;
            b.sin6_addr = in6addr_loopback;
            b.sin6_port = htons(static_cast<std::uint16_t>(port));
            const int one = 1;
            ::setsockopt(v6, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
            // EADDRNOTAVAIL means the machine has no ::1; the port then counts as free, matching
            // the server skipping IPv6.
            ok = ::bind(v6, reinterpret_cast<sockaddr*>(&b), sizeof b) == 0 || errno == EADDRNOTAVAIL;
            ::close(v6);
        }
        ::close(v4);
        if (ok) return port;
    }
    return 0;
}

} // namespace k3::testing

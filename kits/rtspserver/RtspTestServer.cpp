// Process handling of RtspTestServer: posix_spawn with a pipe for stdout, no shell.
#include "RtspTestServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

// The inherited environment, which start() copies into the child's own, minus any old
// K3RTSPSERVER_PARENT entry.
extern char** environ;

namespace k3::testing {

namespace {

// How long start() waits for every READY line before it gives up and stops the program.
constexpr int kReadyTimeoutMs = 10000;
// How long stop() waits after SIGTERM before it sends SIGKILL.
constexpr int kTermGraceMs = 2000;

// posix_spawn's attribute and file-action objects, released on every path.
struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
};

// Closes fd when it is open and marks it closed with -1, so a second call does nothing.
void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

}  // namespace

RtspTestServer::RtspTestServer(RtspTestServerOptions options) : options_(std::move(options))
{
    // An empty list becomes one default mount, so waitReady always waits for at least one READY
    // line and url() always has a first mount.
    if (options_.mounts.empty())
        options_.mounts.push_back(RtspTestMount{});
    // port_ starts at the requested port and waitReady overwrites it with the bound one. Because
    // arguments() passes port_, a server asked for port 0 comes back on the same port after
    // restart().
    port_ = options_.port;
}

RtspTestServer::~RtspTestServer()
{
    stop();
}

std::string RtspTestServer::programPath()
{
    return K3RTSPSERVER_PATH;
}

std::vector<std::string> RtspTestServer::arguments() const
{
    std::vector<std::string> args{programPath(), "--address", "127.0.0.1", "--port",
                                  std::to_string(port_)};
    for (const RtspTestMount& mount : options_.mounts) {
        args.push_back("--mount");
        // Each mount becomes PATH:WxH@FPS, plus ",still" when set, e.g. "/cam1:640x360@25".
        args.push_back(mount.path + ":" + std::to_string(mount.width) + "x" +
                       std::to_string(mount.height) + "@" + std::to_string(mount.fps) +
                       (mount.still ? ",still" : ""));
    }
    // Credentials are passed when either one is set; the program refuses a user without a
    // password, or the other way round.
    if (!options_.user.empty() || !options_.password.empty()) {
        args.insert(args.end(), {"--user", options_.user, "--password", options_.password});
    }
    if (options_.keyInt > 0)
        args.insert(args.end(), {"--key-int", std::to_string(options_.keyInt)});
    if (options_.bitrateKbps > 0)
        args.insert(args.end(), {"--bitrate", std::to_string(options_.bitrateKbps)});
    return args;
}

bool RtspTestServer::start()
{
    if (running()) {
        error_ = "already running";
        return false;
    }
    error_.clear();
    urls_.clear();

    int pipeFds[2];
    // Both ends close on exec. The dup2 below gives the child a copy as its stdout without that
    // flag, so only that copy survives in the program.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    SpawnActions spawn;
    posix_spawn_file_actions_adddup2(&spawn.actions, pipeFds[1], STDOUT_FILENO);

    const std::vector<std::string> args = arguments();
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    // Lets the program notice a parent that died before it could watch it.
    std::vector<std::string> envStrings{"K3RTSPSERVER_PARENT=" + std::to_string(::getpid())};
    for (char** e = environ; *e; ++e) {
        // 20 is the length of "K3RTSPSERVER_PARENT=". Any inherited entry is dropped, so only this
        // process's pid is passed on.
        if (std::strncmp(*e, "K3RTSPSERVER_PARENT=", 20) != 0)
            envStrings.emplace_back(*e);
    }
    // envp points into envStrings, which must not grow from here on and must live until
    // posix_spawn returns.
    std::vector<char*> envp;
    for (std::string& entry : envStrings)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    // argv[0] is the full programPath(), since posix_spawn does no PATH search. The parent's write
    // end is closed right after, so the read end reports end of file once the program exits.
    const int rc = ::posix_spawn(&pid, argv[0], &spawn.actions, nullptr, argv.data(), envp.data());
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        error_ = "cannot start " + args[0] + ": " + std::strerror(rc);
        return false;
    }
    pid_ = pid;
    stdoutFd_ = pipeFds[0];
    // On failure the program is stopped so nothing stays running, and the reason from waitReady
    // remains what error() reports.
    if (!waitReady(kReadyTimeoutMs)) {
        const std::string reason = error_;
        stop();
        error_ = reason;
        return false;
    }
    return true;
}

bool RtspTestServer::waitReady(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string buffer;
    // Loops until there is one URL per mount. It reads stdout in chunks and keeps any partial line
    // in buffer for the next read.
    while (urls_.size() < options_.mounts.size()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            error_ = "no READY line within " + std::to_string(timeoutMs) + " ms";
            return false;
        }
        pollfd pfd{stdoutFd_, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        // A poll time-out or error only goes back to the deadline check.
        if (ready <= 0)
            continue;
        char chunk[512];
        const ssize_t n = ::read(stdoutFd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        // End of file means the program exited, e.g. because it could not listen, before it
        // announced every mount.
        if (n <= 0) {
            error_ = "k3rtspserver ended before it was ready";
            return false;
        }
        buffer.append(chunk, static_cast<size_t>(n));
        for (size_t eol; (eol = buffer.find('\n')) != std::string::npos;) {
            const std::string line = buffer.substr(0, eol);
            buffer.erase(0, eol + 1);
            // READY rtsp://127.0.0.1:PORT/path WxH@FPS
            if (!line.starts_with("READY "))
                continue;
            const std::string url = line.substr(6, line.find(' ', 6) - 6);
            const auto hostStart = url.find("://") + 3;
            const auto colon = url.find(':', hostStart);
            const auto slash = url.find('/', hostStart);
            if (colon == std::string::npos || slash == std::string::npos || colon > slash) {
                error_ = "unexpected line from k3rtspserver: " + line;
                return false;
            }
            // Every READY line sets port_, so after start() it holds the bound port even when 0
            // was asked for.
            port_ = std::stoi(url.substr(colon + 1, slash - colon - 1));
            urls_.push_back(url);
        }
    }
    return true;
}

int RtspTestServer::stop()
{
    if (!running())
        return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    pid_t done = 0;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kTermGraceMs);
    // Polls every 10 ms without blocking, so the grace period can run out.
    while ((done = ::waitpid(pid_, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    int result = -1;
    // If it is still running after the grace period, it gets SIGKILL and then a blocking wait,
    // retried on EINTR, so it is reaped; result stays -1.
    if (done == 0) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    } else if (done == pid_ && WIFEXITED(status)) {
        result = WEXITSTATUS(status);
    }
    // Reset on every path, so running() turns false and a later start() may spawn again.
    pid_ = -1;
    closeFd(stdoutFd_);
    return result;
}

std::string RtspTestServer::url(const std::string& path) const
{
    if (urls_.empty())
        return {};
    if (path.empty())
        return urls_.front();
    // URLs match mounts by index, because the program prints one READY line per mount in the order
    // the --mount arguments were given.
    for (size_t i = 0; i < options_.mounts.size() && i < urls_.size(); ++i) {
        if (options_.mounts[i].path == path)
            return urls_[i];
    }
    return {};
}

std::string RtspTestServer::urlWithCredentials(const std::string& path) const
{
    std::string plain = url(path);
    if (plain.empty() || options_.user.empty())
        return plain;
    // User and password go in as they are: tests choose URL-safe ones.
    return plain.insert(plain.find("://") + 3, options_.user + ":" + options_.password + "@");
}

bool processGone(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string content;
    // A missing /proc entry means the process has already been reaped, which counts as gone.
    if (!std::getline(stat, content))
        return true;
    // The stat line reads "PID (NAME) STATE ...", and NAME may itself contain ')'. So the search
    // finds the last ')', and the state letter sits two characters after it; 'Z' marks a zombie.
    const auto paren = content.rfind(')');
    return paren != std::string::npos && paren + 2 < content.size() && content[paren + 2] == 'Z';
}

}  // namespace k3::testing

// k3rtspserver end to end: started through RtspTestServer on a free loopback
// port and read by the ffmpeg command-line tools, as an IP camera would be.
#include "rtspserver/RtspTestServer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <set>
#include <sstream>
#include <thread>

// Handed unchanged to every tool that run() starts.
extern char** environ;

using k3::testing::processGone;
using k3::testing::RtspTestMount;
using k3::testing::RtspTestServer;
using k3::testing::RtspTestServerOptions;

namespace {

// The outcome of one run(): the exit code and everything the tool wrote to stdout.
struct RunResult {
    int exitCode = -1;  // -1: killed at the time-out or by a signal
    std::string out;
};

// Runs a program without a shell and collects its stdout; stderr is dropped so
// that refused connections do not clutter the test log.
RunResult run(const std::vector<std::string>& args, int timeoutMs = 15000)
{
    RunResult result;
    int fds[2];
    // A failed pipe or spawn returns exitCode -1, the same as a run that was killed.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // stdin also comes from /dev/null, so a tool cannot wait on the test's terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    // The action object is needed only by posix_spawn and is released right after.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool timedOut = false;
    // Reads until end of file, which comes once every holder of the write end has exited, or until
    // the deadline.
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd pfd{fds[0], POLLIN, 0};
        // A poll time-out or error only loops back to the deadline check.
        if (::poll(&pfd, 1, static_cast<int>(left)) <= 0)
            continue;
        char chunk[4096];
        const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
        if (n <= 0)
            break;
        result.out.append(chunk, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    // A tool still running at the deadline is killed. Either way it is then reaped by waitpid, so
    // no zombie is left.
    if (timedOut)
        ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // exitCode stays -1 after a time-out or a death by signal.
    if (!timedOut && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

RunResult probe(const std::string& url)
{
    // "-rtsp_transport tcp" carries the media over the RTSP connection itself. "-show_streams"
    // prints key=value lines for each stream, which field() reads.
    return run({K3_FFPROBE, "-rtsp_transport", "tcp", "-v", "error", "-show_streams", url});
}

// Returns the value of the first line that starts with "key=". For example, key "width" and line
// "width=640" give "640". It returns empty when no line matches.
std::string field(const std::string& probeOutput, const std::string& key)
{
    std::istringstream lines(probeOutput);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(key + "="))
            return line.substr(key.size() + 1);
    }
    return {};
}

// Only the mounts are set; the port stays 0, so the program picks a free one.
RtspTestServerOptions withMounts(std::vector<RtspTestMount> mounts)
{
    RtspTestServerOptions options;
    options.mounts = std::move(mounts);
    return options;
}

}  // namespace

TEST(K3RtspServer, ServesH264AtEachMountsSize)
{
    // The mount initializers follow RtspTestMount's field order: path, width, height, fps.
    RtspTestServer server(withMounts({{"/cam1", 640, 360, 25}, {"/cam2", 320, 240, 10}}));
    ASSERT_TRUE(server.start()) << server.error();
    ASSERT_GT(server.port(), 0);
    ASSERT_EQ(server.urls().size(), 2u);
    EXPECT_EQ(server.url("/cam1"), "rtsp://127.0.0.1:" + std::to_string(server.port()) + "/cam1");
    EXPECT_EQ(server.url("/cam2"), "rtsp://127.0.0.1:" + std::to_string(server.port()) + "/cam2");

    const RunResult first = probe(server.url("/cam1"));
    ASSERT_EQ(first.exitCode, 0) << first.out;
    EXPECT_EQ(field(first.out, "codec_name"), "h264");
    EXPECT_EQ(field(first.out, "width"), "640");
    EXPECT_EQ(field(first.out, "height"), "360");

    const RunResult second = probe(server.url("/cam2"));
    ASSERT_EQ(second.exitCode, 0) << second.out;
    EXPECT_EQ(field(second.out, "codec_name"), "h264");
    EXPECT_EQ(field(second.out, "width"), "320");
    EXPECT_EQ(field(second.out, "height"), "240");

    // url() with no path gives the first mount, so this asks for "/cam1-missing", which no mount
    // serves.
    EXPECT_NE(probe(server.url() + "-missing").exitCode, 0);
    // stop() returns 0 only when the program exited with code 0 within the SIGTERM grace period.
    EXPECT_EQ(server.stop(), 0) << "SIGTERM ends the server cleanly";
}

TEST(K3RtspServer, PictureMovesAndDecodesForSeconds)
{
    RtspTestServer server(withMounts({{"/live", 352, 288, 25}}));
    ASSERT_TRUE(server.start()) << server.error();
    // Two seconds of frames, each decoded and hashed.
    const RunResult frames = run({K3_FFMPEG, "-v", "error", "-rtsp_transport", "tcp", "-i",
                                  server.url(), "-frames:v", "50", "-f", "framemd5", "-"});
    // framemd5 prints one line per frame with the hash after the last comma; its header lines
    // start with '#'.
    ASSERT_EQ(frames.exitCode, 0);
    std::istringstream lines(frames.out);
    std::set<std::string> hashes;
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        ++count;
        hashes.insert(line.substr(line.rfind(',') + 1));
    }
    EXPECT_EQ(count, 50);
    // More than 40 distinct hashes out of 50 frames still allows a few identical frames.
    EXPECT_GT(hashes.size(), 40u) << "the test picture scrolls, so frames differ";
}

TEST(K3RtspServer, CredentialsAreRequiredWhenSet)
{
    RtspTestServerOptions options = withMounts({{"/secure", 320, 240, 15}});
    options.user = "viewer";
    options.password = "Pa55word";
    RtspTestServer server(options);
    ASSERT_TRUE(server.start()) << server.error();
    // The password must never appear in the URLs the server reports.
    for (const auto& url : server.urls())
        EXPECT_EQ(url.find("Pa55word"), std::string::npos);

    EXPECT_NE(probe(server.url()).exitCode, 0) << "no credentials";
    std::string wrong = server.url();
    wrong.insert(wrong.find("://") + 3, "viewer:wrong@");
    EXPECT_NE(probe(wrong).exitCode, 0) << "wrong password";

    const RunResult ok = probe(server.urlWithCredentials());
    ASSERT_EQ(ok.exitCode, 0);
    EXPECT_EQ(field(ok.out, "codec_name"), "h264");
    EXPECT_EQ(field(ok.out, "width"), "320");
}

TEST(K3RtspServer, StopsAndComesBackOnTheSamePort)
{
    RtspTestServer server(withMounts({{"/live", 320, 240, 25}}));
    ASSERT_TRUE(server.start()) << server.error();
    const int port = server.port();
    const std::string url = server.url();
    ASSERT_EQ(probe(url).exitCode, 0);

    EXPECT_EQ(server.stop(), 0);
    EXPECT_FALSE(server.running());
    // Once stop() has reaped the process, nothing listens on the port until the next start.
    EXPECT_NE(probe(url).exitCode, 0) << "nothing listens while stopped";

    // start() passes the port read from the first run's READY line, so both the port and the URL
    // stay the same.
    ASSERT_TRUE(server.start()) << server.error();
    EXPECT_EQ(server.port(), port);
    EXPECT_EQ(server.url(), url);
    const RunResult again = probe(url);
    ASSERT_EQ(again.exitCode, 0);
    EXPECT_EQ(field(again.out, "width"), "320");
}

TEST(K3RtspServer, EndsWhenItsParentDies)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t parent = ::fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        // A stand-in parent starts the server, reports its pid and dies
        // without stopping it.
        ::close(fds[0]);
        RtspTestServer server(withMounts({{"/live", 160, 120, 5}}));
        // -1 tells the test process that start() failed.
        const pid_t serverPid = server.start() ? server.pid() : -1;
        [[maybe_unused]] auto written = ::write(fds[1], &serverPid, sizeof serverPid);
        // _exit skips destructors, so ~RtspTestServer never runs stop() and the server outlives
        // the process that started it.
        _exit(0);
    }
    ::close(fds[1]);
    pid_t serverPid = -1;
    const auto got = ::read(fds[0], &serverPid, sizeof serverPid);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(parent, &status, 0);
    // A child that crashed before writing leaves got short of a full pid.
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof serverPid));
    ASSERT_GT(serverPid, 0) << "the stand-in parent could not start the server";

    // Allows up to 10 s for the server to end after its parent has died; processGone also counts a
    // zombie that nobody has reaped yet.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!processGone(serverPid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const bool gone = processGone(serverPid);
    // It is killed if still there, so a failing test does not leave the server running.
    if (!gone)
        ::kill(serverPid, SIGKILL);
    EXPECT_TRUE(gone);
}

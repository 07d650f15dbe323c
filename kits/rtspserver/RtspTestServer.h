// RtspTestServer: runs k3rtspserver for a test - starts it on a free loopback
// port, waits until it listens, hands out its URLs, and stops or restarts it on
// the same port (to take a camera's source away and give it back).
//
// The program ends when the thread that started it ends (PR_SET_PDEATHSIG), so
// start it from a thread that outlives it, e.g. the test's own thread.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace k3::testing {

struct RtspTestMount {
    std::string path = "/live";
    int width = 704;
    int height = 576;
    int fps = 25;
    bool still = false;   // the test pattern stands still (only the overlays change)
};

struct RtspTestServerOptions {
    int port = 0;                       // 0: a free port, kept across restarts
    std::vector<RtspTestMount> mounts;  // empty: one "/live" 704x576@25
    std::string user;                   // with password: credentials on all mounts
    std::string password;
    int keyInt = 0;                     // 0: the program's default
    int bitrateKbps = 0;                // 0: the program's default
};

class RtspTestServer {
public:
    explicit RtspTestServer(RtspTestServerOptions options = {});
    ~RtspTestServer();
    RtspTestServer(const RtspTestServer&) = delete;
    RtspTestServer& operator=(const RtspTestServer&) = delete;

    // Starts the program and waits up to 10 s for a READY line per mount.
    // After the first start, every later start reuses the port it got.
    bool start();
    // SIGTERM, then SIGKILL after 2 s. Returns the exit code (0 on a clean
    // shutdown), -1 when it had to be killed or died of a signal, or when it
    // was not running.
    int stop();
    bool restart() { stop(); return start(); }
    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Why the last start() failed.
    const std::string& error() const { return error_; }
    int port() const { return port_; }
    // rtsp://127.0.0.1:PORT/path, in the order of the mounts.
    const std::vector<std::string>& urls() const { return urls_; }
    // The URL of `path` (the first mount when empty), without credentials.
    std::string url(const std::string& path = {}) const;
    // The same with user:password@ in it, for clients that take them there.
    std::string urlWithCredentials(const std::string& path = {}) const;

    // Where the program was built.
    static std::string programPath();

private:
    std::vector<std::string> arguments() const;
    bool waitReady(int timeoutMs);

    RtspTestServerOptions options_;
    pid_t pid_ = -1;
    int stdoutFd_ = -1;  // the program's stdout, kept open while it runs
    int port_ = 0;
    std::vector<std::string> urls_;
    std::string error_;
};

// True when the process has ended: gone, or a zombie waiting for whoever
// reaps it (a server that aborted stays one until stop()).
bool processGone(pid_t pid);

}  // namespace k3::testing

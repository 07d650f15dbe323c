// EventServiceProcess: runs the real event-log service k3eventsd for a test,
// on a free loopback port in the test's station home; waits for its READY
// line; stops it (SIGTERM), kills it (SIGKILL) and starts it again on the
// same port.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace k3::testing {

class EventServiceProcess {
public:
    explicit EventServiceProcess(std::filesystem::path home, std::vector<std::string> extraArgs = {});
    ~EventServiceProcess();
    EventServiceProcess(const EventServiceProcess&) = delete;
    EventServiceProcess& operator=(const EventServiceProcess&) = delete;

    // Starts it and waits up to 10 s for "READY <port>". Later starts reuse
    // the port the first one got.
    bool start();
    // SIGTERM and wait; the exit code, or nullopt when it had to be killed.
    std::optional<int> stop();
    // SIGKILL, as a crash would end it.
    void kill();
    // Waits for it to end by itself; the exit code, nullopt on time-out.
    std::optional<int> waitExit(int timeoutMs);
    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    int port() const { return port_; }
    const std::string& error() const { return error_; }
    // The program as built; the station's copy lies beside the test programs.
    static std::string programPath();
    // Runs the program once with these arguments and waits for it to end:
    // its exit code (for "another instance" cases).
    static std::optional<int> runOnce(const std::vector<std::string>& args, int timeoutMs);

private:
    std::filesystem::path home_;
    std::vector<std::string> extraArgs_;
    pid_t pid_ = -1;
    int stdoutFd_ = -1;
    int port_ = 0;
    std::string error_;
};

// Runs a program (argv[0] is its path) without a shell, waits up to
// timeoutMs (then kills it) and gives its exit code and standard output.
struct ProgramRun {
    std::optional<int> exitCode;
    std::string output;
};
ProgramRun runProgram(const std::vector<std::string>& argv, int timeoutMs);

// A loopback port that was free a moment ago on 127.0.0.1 and ::1, for code
// that must be told its port before it starts (the main program starting the
// service itself).
int freeLoopbackPort();

} // namespace k3::testing

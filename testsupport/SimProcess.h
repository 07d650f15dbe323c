// Runs a simulator program of the kits (k3dvrsim, k3zelksim) for a test or a
// benchmark: starts it with "--port N" (0 the first time: an ephemeral
// loopback port; later runs reuse the port it reported), waits for its
// "READY <port>" line, sends it commands on its standard input and reads its
// answers, stops it with SIGTERM.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace k3::testing {

class SimProcess {
public:
    // extra: further options (e.g. {"--channels", "8"}).
    SimProcess(std::string program, std::vector<std::string> extra)
        : program_(std::move(program)), extra_(std::move(extra)) {}
    ~SimProcess() { stop(); }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Starts it (on the port of its last run when it ran before, so that a
    // recorder "comes back" where it was).
    bool start() {
        int out[2], in[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return false;
        if (::pipe2(in, O_CLOEXEC) != 0) return false;
        std::vector<std::string> args = {program_, "--port", std::to_string(port_)};
        args.insert(args.end(), extra_.begin(), extra_.end());
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::dup2(in[0], 0);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(in[0]);
        out_ = out[0];
        in_ = in[1];
        for (;;) {
            const std::string line = nextLine(std::chrono::seconds(10));
            if (line.empty()) return false;
            if (line.rfind("READY ", 0) == 0) {
                port_ = std::stoi(line.substr(6));
                return true;
            }
        }
    }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        ::close(out_);
        ::close(in_);
        pid_ = -1;
    }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    // Sends a command and waits for its answer ("OK ..." or "ERROR ...");
    // lines printed meanwhile (log-ins) are kept in seen().
    std::string command(const std::string& c) {
        const std::string line = c + "\n";
        if (::write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return {};
        for (;;) {
            const std::string answer = nextLine(std::chrono::seconds(10));
            if (answer.empty() || answer.rfind("OK ", 0) == 0 || answer.rfind("ERROR ", 0) == 0) return answer;
            seen_.push_back(answer);
        }
    }
    const std::vector<std::string>& seen() const { return seen_; }
    // The next line the simulator prints; empty on time-out.
    std::string nextLine(std::chrono::milliseconds wait = std::chrono::seconds(10)) {
        std::string line;
        const auto end = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char c;
            if (::read(out_, &c, 1) != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        return line;
    }

private:
    std::string program_;
    std::vector<std::string> extra_;
    int port_ = 0;
    pid_t pid_ = -1;
    int out_ = -1, in_ = -1;
    std::vector<std::string> seen_;
};

} // namespace k3::testing

// Runs the relay server simulator (k3zelksim) for a test: starts it on a
// free loopback port (kept across restarts), waits for its READY line, reads
// its later lines, stops it with SIGTERM.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace k3::testing {

class ZelkSimProcess {
public:
    ZelkSimProcess(std::string program, std::string user, std::string password, std::string name,
                   std::vector<std::string> cams, std::filesystem::path log)
        : program_(std::move(program)), user_(std::move(user)), password_(std::move(password)),
          name_(std::move(name)), cams_(std::move(cams)), log_(std::move(log)) {}
    ~ZelkSimProcess() { stop(); }
    ZelkSimProcess(const ZelkSimProcess&) = delete;
    ZelkSimProcess& operator=(const ZelkSimProcess&) = delete;
    bool start() {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return false;
        std::vector<std::string> args = {program_, "--port", std::to_string(port_), "--user", user_,
                                         "--password", password_, "--name", name_, "--log", log_.string()};
        for (const auto& c : cams_) {
            args.push_back("--cam");
            args.push_back(c);
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        out_ = out[0];
        std::string line;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char c;
            if (::read(out_, &c, 1) != 1) return false;
            if (c != '\n') {
                line += c;
                continue;
            }
            if (line.rfind("READY ", 0) == 0) {
                port_ = std::stoi(line.substr(6));
                return true;
            }
            line.clear();
        }
        return false;
    }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        ::close(out_);
        pid_ = -1;
    }
    int port() const { return port_; }
    // The next line the simulator prints (e.g. "PORT 9000").
    std::string nextLine(std::chrono::milliseconds wait = std::chrono::seconds(10)) {
        std::string line;
        const auto end = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char c;
            if (::read(out_, &c, 1) != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        return line;
    }

private:
    std::string program_, user_, password_, name_;
    std::vector<std::string> cams_;
    std::filesystem::path log_;
    int port_ = 0;
    pid_t pid_ = -1;
    int out_ = -1;
};

} // namespace k3::testing

// Second process for the platform tests. Usage:
//   platform_test_helper [--home DIR] hold-mutex NAME STATUSFILE   writes "held"/"existed", then sleeps
//   platform_test_helper [--home DIR] send TITLE                   find, front, copy data, post; exit 0 when all sent
//   platform_test_helper [--home DIR] find TITLE                   exit 0 when the window exists
//   platform_test_helper exit CODE | sleep MS | ignore-term READYFILE | args FILE ARG...
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/LocalWindows.h"
#include "platform/ProgramFolder.h"

using namespace k3::platform;

namespace {
void sleepForever() {
    for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(40));
}
} // namespace

int main(int argc, char** argv) {
    applyHomeArgument(argc, argv);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--home") { ++i; continue; }
        args.push_back(a);
    }
    if (args.empty()) return 100;
    const std::string& cmd = args[0];
    if (cmd == "hold-mutex" && args.size() == 3) {
        NamedMutex m(args[1]);
        { std::ofstream(args[2] + ".tmp") << (m.alreadyExisted() ? "existed" : "held"); }
        std::rename((args[2] + ".tmp").c_str(), args[2].c_str());
        sleepForever();
    }
    if (cmd == "send" && args.size() == 2) {
        const std::string& t = args[1];
        const std::string payload = "hello";
        int failures = 0;
        failures += !FindWindow(t);
        failures += !BringWindowToFront(t);
        failures += !CopyDataToWindow(t, 42, payload.data(), payload.size());
        failures += !PostMessageToWindow(t, WM_USER + 7, 5, -3);
        return failures;
    }
    if (cmd == "find" && args.size() == 2) return FindWindow(args[1]) ? 0 : 1;
    if (cmd == "exit" && args.size() == 2) return std::atoi(args[1].c_str());
    if (cmd == "sleep" && args.size() == 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(args[1].c_str())));
        return 0;
    }
    if (cmd == "ignore-term" && args.size() == 2) {
        std::signal(SIGTERM, SIG_IGN);
        std::ofstream(args[1]) << "ready";
        sleepForever();
    }
    if (cmd == "args" && args.size() >= 2) {
        std::ofstream out(args[1]);
        for (std::size_t i = 2; i < args.size(); ++i) out << args[i] << '\n';
        return 0;
    }
    return 100;
}

// Runs the relay server simulator (k3zelksim) for a test with its account,
// name, cameras and log (testsupport/SimProcess.h).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/SimProcess.h"

namespace k3::testing {

// Starts the simulator program for a test: the constructor turns the account, name, camera list
// and log path into a command line and hands it with the program to SimProcess. The arguments come
// in a fixed order: --user, --password, --name and --log, then one --cam pair for each camera in
// the order given. An empty camera list adds no --cam at all.
class ZelkSimProcess : public SimProcess {
public:
    ZelkSimProcess(std::string program, const std::string& user, const std::string& password,
                   const std::string& name, const std::vector<std::string>& cams, const std::filesystem::path& log)
        : SimProcess(std::move(program), argsOf(user, password, name, cams, log)) {}

private:
    static std::vector<std::string> argsOf(const std::string& user, const std::string& password,
                                           const std::string& name, const std::vector<std::string>& cams,
                                           const std::filesystem::path& log) {
        std::vector<std::string> args = {"--user", user, "--password", password, "--name", name, "--log", log.string()};
        for (const auto& c : cams) {
            args.push_back("--cam");
            args.push_back(c);
        }
        return args;
    }
};

} // namespace k3::testing

// Runs the ONVIF camera simulator (k3onvifsim) for a test with its account
// and stream addresses (testsupport/SimProcess.h), and reads the lines it
// prints per request.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "testsupport/SimProcess.h"

namespace k3::testing {

class OnvifSimProcess : public SimProcess {
public:
    OnvifSimProcess(std::string program, const std::string& user, const std::string& password,
                    const std::vector<std::string>& streams)
        : SimProcess(std::move(program), argsOf(user, password, streams)) {}

    // The probe target of the helper (K3ONVIF_PROBE_TARGET).
    std::string probeTarget() const { return "127.0.0.1:" + std::to_string(port()); }
    // The lines printed since the last call, waiting `quiet` for more.
    std::vector<std::string> lines(std::chrono::milliseconds quiet = std::chrono::milliseconds(300)) {
        std::vector<std::string> out;
        for (std::string l = nextLine(quiet); !l.empty(); l = nextLine(quiet)) out.push_back(l);
        return out;
    }

private:
    static std::vector<std::string> argsOf(const std::string& user, const std::string& password,
                                           const std::vector<std::string>& streams) {
        std::vector<std::string> args = {"--user", user, "--password", password};
        for (const auto& s : streams) {
            args.push_back("--stream");
            args.push_back(s);
        }
        return args;
    }
};

} // namespace k3::testing

// Clock synchronisation of the IP devices through the ONVIF helper. The main
// window runs it from the status thread's five-minute round (posted to the
// user-interface thread) and on the operator's command.
//
// The helper is started as `<helper> command set_time`; the devices reach it
// on its standard input, one line per device, fields separated by a TAB:
//     <address> TAB <ONVIF port> TAB <user> TAB <password> LF
// (an empty user or password is sent as one blank). Passwords never appear
// in the helper's argument list, which every user of the machine can read.
#pragma once

#include <functional>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace k3 {

class TCamTree;

struct ClockSyncDevice {
    std::string url;
    int onvifPort = 80;
    std::string user;
    std::string password;
};

// The IP device sources of the tree (kind btZPLAY), in tree order.
std::vector<ClockSyncDevice> clockSyncDevices(const TCamTree& tree);
// The helper's standard input for the devices. A device whose fields hold a
// TAB, CR or LF is left out (it would forge another field or device).
std::string clockSyncInput(const std::vector<ClockSyncDevice>& devices);

class TClockSync {
public:
    using Starter = std::function<std::optional<pid_t>(const std::filesystem::path& program,
                                                       const std::vector<std::string>& args,
                                                       const std::string& input)>;
    // helper: the helper program; start: how it is started (tests replace it).
    TClockSync(std::filesystem::path helper, Starter start);
    TClockSync();

    // Ends the helper of the previous round if it still runs, then starts one
    // for the devices (nothing when there are none). A helper that cannot be
    // started is logged once per run of failures. True when one was started.
    bool Run(const std::vector<ClockSyncDevice>& devices);

private:
    std::mutex lock_;   // one synchronisation at a time; guards the fields below
    std::filesystem::path helper_;
    Starter start_;
    std::optional<pid_t> last_;
    bool failureLogged_ = false;
};

} // namespace k3

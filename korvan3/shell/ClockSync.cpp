// Clock synchronisation of the IP devices; see ClockSync.h.
#include "korvan3/shell/ClockSync.h"

#include "common/K3Logger.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/sources/zplay/ZPlayCamServer.h"
#include "platform/Process.h"

namespace k3 {

std::vector<ClockSyncDevice> clockSyncDevices(const TCamTree& tree) {
    std::vector<ClockSyncDevice> devices;
    for (const auto& server : tree.ServerList()) {
        // Only servers of kind btZPLAY that really are TZPlayCamServer objects are listed; all
        // others are skipped.
        if (server->BoardType != TBoardType::btZPLAY) continue;
        const auto* ip = dynamic_cast<const TZPlayCamServer*>(server.get());
        if (!ip) continue;
        devices.push_back({ip->URL(), ip->port_Onvif, ip->userName, ip->passWord});
    }
    return devices;
}

std::string clockSyncInput(const std::vector<ClockSyncDevice>& devices) {
    std::string out;
    // A field passes only if it holds no TAB, CR or LF, the characters that separate fields and
    // devices.
    const auto clean = [](const std::string& s) { return s.find_first_of("\t\r\n") == std::string::npos; };
    for (const auto& d : devices) {
        if (!clean(d.url) || !clean(d.user) || !clean(d.password)) {
            // The address is logged only when it is itself clean, so a line break in it cannot
            // split the log entry.
            WriteLog("Clock sync: device " + (clean(d.url) ? d.url : std::string("?")) +
                     " left out (a field holds a tab or line break)");
            continue;
        }
        // An empty user or password is sent as one blank so each line keeps four fields: url cam1,
        // port 80 and no credentials give "cam1\t80\t \t \n".
        out += d.url + "\t" + std::to_string(d.onvifPort) + "\t" + (d.user.empty() ? " " : d.user) + "\t" +
               (d.password.empty() ? " " : d.password) + "\n";
    }
    return out;
}

TClockSync::TClockSync(std::filesystem::path helper, Starter start)
    : helper_(std::move(helper)), start_(std::move(start)) {}

TClockSync::TClockSync()
    : TClockSync(platform::programPath("onvif.exe"), [](const auto& program, const auto& args, const auto& input) {
          return platform::startProcessWithInput(program, args, input);
      }) {}

bool TClockSync::Run(const std::vector<ClockSyncDevice>& devices) {
    std::lock_guard guard(lock_);
    // A helper from the previous round that still runs is ended, so no more than one helper works
    // at a time.
    if (last_ && platform::processRunning(*last_)) platform::terminateProcess(*last_, 0);
    last_.reset();
    const std::string input = clockSyncInput(devices);
    // With no devices, or all of them left out, nothing is started and last_ stays empty.
    if (input.empty()) return false;
    last_ = start_(helper_, {"command", "set_time"}, input);
    if (!last_) {
        // failureLogged_ is reset on success, so each new run of failures is logged once.
        if (!failureLogged_) WriteLog("Clock sync: the ONVIF helper " + helper_.string() + " could not be started");
        failureLogged_ = true;
        return false;
    }
    failureLogged_ = false;
    return true;
}

} // namespace k3

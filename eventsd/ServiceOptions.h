// The command line and settings of the event-log service k3eventsd.
//
//   k3eventsd [Lang UKR|ENG|RUS] [--home DIR] [--port N] [--listen ADDR[,ADDR...]]
//
// The main program starts it with "Lang <code>" (or nothing). The port is
// 8874 unless KORVAN3_EVENTS_PORT or --port says otherwise (0: a free one,
// for tests). The addresses come from --listen, else from
// "Settings/EventsService.ini" ([Service] Listen=...), else loopback
// (127.0.0.1 and ::1).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace k3::eventsd {

struct ServiceOptions {
    std::string lang = "RUS";
    std::optional<int> port;
    std::vector<std::string> listen;   // empty: settings file, else loopback
    bool help = false;
    std::string error;                 // a bad command line
};

ServiceOptions parseServiceOptions(const std::vector<std::string>& args);
// Comma or blank separated addresses.
std::vector<std::string> splitAddresses(const std::string& text);
std::string serviceUsage();

} // namespace k3::eventsd

/*
 * Turns the service's command-line words into a ServiceOptions. A bad word sets error without
 * stopping the loop, so a later bad word replaces an earlier message. splitAddresses also splits
 * the Listen value read from the settings file.
 */
#include "eventsd/ServiceOptions.h"

#include <charconv>

#include "korvan3/events/ProgramArguments.h"

namespace k3::eventsd {

std::vector<std::string> splitAddresses(const std::string& text) {
    std::vector<std::string> out;
    std::string cur;
    // The appended comma flushes the last address, and runs of separators add nothing: "a, b"
    // gives {"a", "b"} and "" gives an empty list.
    for (char ch : text + ",") {
        if (ch == ',' || ch == ' ' || ch == '\t') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    return out;
}

ServiceOptions parseServiceOptions(const std::vector<std::string>& args) {
    ServiceOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasNext = i + 1 < args.size();
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (events::takeCommonArgument(args, i, o.lang)) {
        } else if (a == "--port" && hasNext) {
            const std::string& v = args[++i];
            int port = -1;
            const auto r = std::from_chars(v.data(), v.data() + v.size(), port);
            // The whole value must be a number from 0 to 65535: "80x" fails the ptr check and
            // "70000" the range check.
            if (r.ec != std::errc() || r.ptr != v.data() + v.size() || port < 0 || port > 65535)
                o.error = "bad port: " + v;
            else
                o.port = port;
        } else if (a == "--listen" && hasNext) {
            o.listen = splitAddresses(args[++i]);
        } else {
            o.error = "unknown argument: " + a;
        }
    }
    o.lang = events::knownLangCode(o.lang);
    return o;
}

std::string serviceUsage() {
    return "usage: k3eventsd [Lang UKR|ENG|RUS] [--home DIR] [--port N] [--listen ADDR[,ADDR...]]\n"
           "The event-log service of a Korvan3 station: stores the events the station\n"
           "reports (TCP port 8874, loopback unless configured) in <home>/Events/events.db.\n"
           "Prints 'READY <port>' once it listens.\n";
}

} // namespace k3::eventsd

// k3eventsd: the event-log service of a station. One instance per station
// home; it ends in order on message 1027 to its window "FRM_EV_SERVER", on
// SIGTERM, SIGINT or SIGHUP.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "common/IniFile.h"
#include "common/K3Logger.h"
#include "eventsd/EventServer.h"
#include "eventsd/EventStore.h"
#include "eventsd/ServiceOptions.h"
#include "korvan3/events/EventWire.h"
#include "platform/LocalWindows.h"
#include "platform/ProgramFolder.h"

using namespace k3;

namespace {

// Set only while server is alive, so the signal handler never reaches a destroyed object.
eventsd::TEventServer* g_server = nullptr;

// Runs in signal context; stop() writes only one byte to a pipe.
extern "C" void onQuitSignal(int) {
    if (g_server) g_server->stop();
}

const char* langName(platform::WPARAM index) {
    static const char* kCodes[] = {"UKR", "ENG", "RUS"};
    // A wParam outside 0..2 gives "?" instead of reading past the table.
    return index < 3 ? kCodes[index] : "?";
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const eventsd::ServiceOptions options = eventsd::parseServiceOptions(args);
    // With --help the usage goes to stdout and the exit code is 0; a bad command line prints the
    // error and the usage to stderr and exits with 2.
    if (options.help || !options.error.empty()) {
        if (!options.error.empty()) std::fprintf(stderr, "k3eventsd: %s\n", options.error.c_str());
        std::fputs(eventsd::serviceUsage().c_str(), options.help ? stdout : stderr);
        return options.help ? 0 : 2;
    }
    // Runs before any programFolder() path is formed: the log file, the settings file and the
    // database.
    platform::applyHomeArgument(argc, argv);
    setLogFile(platform::programFolder() / "EventsService.txt");

    platform::NamedMutex instance("K3EventsService");
    // A second instance ends with 0, which the test for this case expects.
    if (instance.alreadyExisted()) {
        WriteLog("Event-log service: another one runs for this station home; this one ends");
        return 0;
    }

    eventsd::ServerOptions serverOptions;
    // --port wins over events::servicePort().
    serverOptions.port = options.port.value_or(events::servicePort());
    // --listen comes first, then the settings file's Listen; a missing or blank value keeps
    // ServerOptions' loopback default.
    if (!options.listen.empty()) {
        serverOptions.listen = options.listen;
    } else {
        const TIniFile ini(platform::programFolder() / "Settings" / "EventsService.ini");
        const auto configured = eventsd::splitAddresses(ini.ReadString("Service", "Listen", ""));
        if (!configured.empty()) serverOptions.listen = configured;
    }

    eventsd::TEventStore store(eventsd::TEventStore::defaultPath());
    if (!store.ok()) {
        WriteLog("Event-log service: the database cannot be used: " + store.error());
        std::fprintf(stderr, "k3eventsd: %s\n", store.error().c_str());
        return 1;
    }
    eventsd::TEventServer server(store, serverOptions);
    std::string error;
    if (!server.listen(error)) {
        // The port is fixed: another station's service on this machine has it.
        WriteLog("Event-log service: " + error + "; this one ends");
        std::fprintf(stderr, "k3eventsd: %s\n", error.c_str());
        return 0;
    }

    // Set before the handlers are installed, so a signal arriving right after them finds the
    // server.
    g_server = &server;
    struct sigaction sa {};
    sa.sa_handler = onQuitSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
    // Writing to a client that hung up then returns an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    platform::WindowServer::Handlers handlers;
    handlers.message = [&server](std::uint32_t msg, platform::WPARAM wParam, platform::LPARAM) {
        // WM_USER + 3 asks for the orderly end; WM_USER + 4 only logs the language that wParam
        // selects.
        if (msg == platform::WM_USER + 3) {
            WriteLog("Event-log service: told to end by the station");
            server.stop();
        } else if (msg == platform::WM_USER + 4) {
            WriteLog(std::string("Event-log service: language ") + langName(wParam));
        }
    };
    std::string where;
    for (const auto& a : serverOptions.listen) where += (where.empty() ? "" : ", ") + a;
    WriteLog("Event-log service started (language " + options.lang + ") on " + where + " port " +
             std::to_string(server.port()) + ", database " + eventsd::TEventStore::defaultPath().string());
    {
        // The window exists only while run() serves; leaving this scope removes it before the
        // final log line.
        platform::WindowServer window("FRM_EV_SERVER", std::move(handlers));
        // Printed only after the listeners are bound; the test harness reads the actual port from
        // this line, and the flush matters because stdout is a pipe.
        std::printf("READY %d\n", server.port());
        std::fflush(stdout);
        server.run();
    }
    // Cleared before server is destroyed on return.
    g_server = nullptr;
    WriteLog("Event-log service ended: " + std::to_string(server.storedCount()) + " events stored, " +
             std::to_string(server.refusedCount()) + " lines refused");
    return 0;
}

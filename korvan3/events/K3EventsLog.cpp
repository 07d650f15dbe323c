/*
 * Holds the program's event log: a shared logger pointer guarded by a mutex, atomic flags for
 * logging and for whether a logger exists, and one atomic filter flag per event type. Start and
 * Switch create the logger, load the filter file and may launch the local service. Every path that
 * removes a logger takes it out under the lock and closes it outside, so threads that are
 * reporting keep their own reference alive. A report passes IsEventEnabled and then works on a
 * copy of the pointer fetched under the lock. The free functions forward to the static instance
 * returned by eventsLog.
 */
#include "korvan3/events/K3EventsLog.h"

#include <string_view>
#include <utility>
#include <vector>

#include "common/K3Logger.h"
#include "korvan3/events/EventWire.h"
#include "korvan3/events/TCPEventLogger.h"
#include "platform/LocalWindows.h"
#include "platform/Messages.h"
#include "platform/Process.h"

namespace k3 {

namespace {

constexpr const char* kServiceWindow = "FRM_EV_SERVER";
constexpr std::uint32_t kServiceQuit = platform::WM_USER + 3;       // 1027
constexpr std::uint32_t kServiceLanguage = platform::WM_USER + 4;   // 1028

std::string trimmed(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    // Whitespace is trimmed at both ends, and an all-blank string gives empty: "  localhost\n"
    // gives "localhost".
    return std::string(s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1));
}

} // namespace

TK3EventsLog::~TK3EventsLog() {
    if (auto logger = takeLogger()) {
        // Close(0) waits no time for the flush, so events still queued at destruction are dropped
        // and counted.
        if (auto* tcp = dynamic_cast<TTCPEventLogger*>(logger.get())) tcp->Close(0);
    }
}

void TK3EventsLog::Start(bool logEvents, const std::string& loggerIP, const std::string& langCode) {
    if (auto old = takeLogger())   // a second start replaces the first logger
        if (auto* tcp = dynamic_cast<TTCPEventLogger*>(old.get())) tcp->Close(TTCPEventLogger::kDefaultFlushMs);
    logging_ = logEvents;
    if (!logEvents) return;
    createLogger(loggerIP);
    LoadFilter();
    // Here only the exact string "localhost" starts the service, while Switch compares the trimmed
    // address.
    if (loggerIP == "localhost") startService({"Lang", langCode});
}

void TK3EventsLog::Switch(bool on, const std::string& address) {
    if (on) {
        // An existing logger is kept even when the typed address differs from its own.
        if (!hasLogger_) createLogger(address);
        logging_ = true;
        LoadFilter();
        if (trimmed(address) == "localhost") startService({});
        return;
    }
    logging_ = false;
    // Taking the logger clears hasLogger_ first, so IsEventEnabled turns false before Close blocks
    // on its flush.
    if (auto logger = takeLogger())
        if (auto* tcp = dynamic_cast<TTCPEventLogger*>(logger.get())) tcp->Close(TTCPEventLogger::kDefaultFlushMs);
    if (!SaveFilter()) WriteLog("Event log: the filter file could not be saved");
}

void TK3EventsLog::Exit() {
    // The event is raised before the logger is taken, so it is queued and then sent by the flush
    // inside Close.
    AddSystemEvent(events::evProgramClosed);
    auto logger = takeLogger();
    if (!logger) return;
    if (auto* tcp = dynamic_cast<TTCPEventLogger*>(logger.get())) tcp->Close(TTCPEventLogger::kDefaultFlushMs);
    logger.reset();
    if (!SaveFilter()) WriteLog("Event log: the filter file could not be saved");
    // The quit message goes to any window of that name, whether or not this program started the
    // service.
    if (platform::FindWindow(kServiceWindow)) platform::PostMessageToWindow(kServiceWindow, kServiceQuit, 0, 0);
}

bool TK3EventsLog::IsEventEnabled(int type) const {
    // AddEvent still rechecks the pointer it fetches, because the logger can be taken between this
    // check and that fetch.
    return logging_.load() && events::isEventType(type) && filter_[static_cast<std::size_t>(type)].load() &&
           hasLogger_.load();
}

int TK3EventsLog::AddEvent(int type, const std::string& sender, const std::string& caption) {
    if (!IsEventEnabled(type)) return -1;
    const auto logger = Logger();
    // The call works on its own shared copy, so a concurrent Switch off cannot free the logger in
    // the middle of it.
    return logger ? logger->AddEvent_threadsafe(type, sender, caption) : -1;
}

int TK3EventsLog::AddSystemEvent(int type, const std::string& caption) {
    return AddEvent(type, events::kSystemSender, caption);
}

bool TK3EventsLog::FilterByte(int type) const {
    return events::isEventType(type) && filter_[static_cast<std::size_t>(type)].load();
}

void TK3EventsLog::SetFilterByte(int type, bool on) {
    if (events::isEventType(type)) filter_[static_cast<std::size_t>(type)] = on;
}

events::EventFilter TK3EventsLog::Filter() const {
    events::EventFilter f{};
    for (int i = 0; i < events::kEventTypeCount; ++i) f[i] = filter_[i].load();
    return f;
}

bool TK3EventsLog::LoadFilter() {
    const auto f = events::loadEventFilter(events::eventFilterPath());
    bool any = false;
    for (int i = 0; i < events::kEventTypeCount; ++i) {
        filter_[i] = f[i];
        // The result says whether any type is enabled; the flags are stored either way.
        any = any || f[i];
    }
    return any;
}

bool TK3EventsLog::SaveFilter() const { return events::saveEventFilter(events::eventFilterPath(), Filter()); }

std::shared_ptr<TEventLogger> TK3EventsLog::Logger() const {
    std::lock_guard lock(lock_);
    return logger_;
}

void TK3EventsLog::PostLanguage(int langIndex) const {
    if (!hasLogger_) return;
    platform::PostMessageToWindow(kServiceWindow, kServiceLanguage, static_cast<platform::WPARAM>(langIndex), 0);
}

std::optional<pid_t> TK3EventsLog::ServicePid() const {
    std::lock_guard lock(lock_);
    return servicePid_;
}

void TK3EventsLog::StorageEvent(void*, std::uint32_t, std::int32_t code, const char* text) {
    // The library's code is used directly as the event type, so codes outside 0 ... 16 fail the
    // check and are ignored.
    if (eventsLog().IsEventEnabled(code)) eventsLog().AddSystemEvent(code, text ? text : "");
}

void TK3EventsLog::createLogger(const std::string& address) {
    // The logger is built before the lock is taken, so construction never runs under it.
    auto logger = std::make_shared<TTCPEventLogger>(trimmed(address), events::servicePort());
    std::lock_guard lock(lock_);
    logger_ = std::move(logger);
    hasLogger_ = true;
}

std::shared_ptr<TEventLogger> TK3EventsLog::takeLogger() {
    std::lock_guard lock(lock_);
    hasLogger_ = false;
    // hasLogger_ and the pointer are cleared together under the lock, so Logger returns null once
    // a logger has been taken.
    return std::exchange(logger_, nullptr);
}

void TK3EventsLog::startService(const std::vector<std::string>& args) {
    const auto program = platform::programPath("DAVAdevera.exe");
    const auto pid = platform::startProcess(program, args);
    // A failed start leaves any earlier pid in servicePid_.
    if (!pid) {
        WriteLog("Event log: the event-log service could not be started: " + program.string());
        return;
    }
    std::lock_guard lock(lock_);
    servicePid_ = *pid;
}

TK3EventsLog& eventsLog() {
    // The instance is created on first use, and its destructor at program end closes any logger
    // still held without a flush wait.
    static TK3EventsLog log;
    return log;
}

bool IsEventEnabled(int type) { return eventsLog().IsEventEnabled(type); }

int AddEvent(int type, const std::string& sender, const std::string& caption) {
    return eventsLog().AddEvent(type, sender, caption);
}

int AddSystemEvent(int type, const std::string& caption) { return eventsLog().AddSystemEvent(type, caption); }

int AddIpCameraEvent(const std::string& model, const std::string& subType) {
    // The event is checked before the caption is built, so the concatenation is skipped when the
    // event is off.
    if (!IsEventEnabled(events::evIpCameraAdded)) return -1;
    return AddEvent(events::evIpCameraAdded, events::kUserSender, model + " " + subType);
}

std::optional<pid_t> OpenEventViewer(const std::string& address, const std::string& langCode) {
    return OpenEventViewer(address, langCode, platform::programPath("Events_Viewer.exe"));
}

std::optional<pid_t> OpenEventViewer(const std::string& address, const std::string& langCode,
                                     const std::filesystem::path& program) {
    // Items as the command line names them; the address is one item even
    // when it holds blanks, so it cannot add options of its own.
    const auto pid = platform::startProcess(program, {"IP", address, "Lang" + langCode});
    if (!pid) WriteLog("Event log: the event viewer could not be started: " + program.string());
    return pid;
}

} // namespace k3

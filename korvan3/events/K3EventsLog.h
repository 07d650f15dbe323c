// The event log of the main program: the one logger (or none), the switch
// that says whether events are reported, and the filter of the 17 types.
//
// Events are raised on the user-interface thread, on source threads
// (recording, signal) and on the storage library's cleaner thread. Every
// report only queues a line (see TTCPEventLogger), so none of them waits for
// the network. The logger is held by shared ownership: a thread that is
// reporting keeps it alive while the settings switch logging off, and the
// switch closes it (bounded flush) on its own thread, never on theirs.
//
// One-line call points for the places that raise events:
//   AddSystemEvent(events::evSettingsOpened);            settings window shown
//   AddSystemEvent(events::evUserLogin, login);          after a login
//   AddSystemEvent(events::evMiniMonitorShown);          mini monitor shown
//   eventsLog().PostLanguage(langIndex);                 language changed
//   eventsLog().Switch(on, typedAddress);                "Log events" ticked
//   OpenEventViewer(typedAddress, langCode);             "OPEN VIEWER"
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>

#include "korvan3/events/EventFilter.h"
#include "korvan3/events/EventLogger.h"
#include "korvan3/events/EventTypes.h"

namespace k3 {

class TK3EventsLog {
public:
    TK3EventsLog() = default;
    ~TK3EventsLog();
    TK3EventsLog(const TK3EventsLog&) = delete;
    TK3EventsLog& operator=(const TK3EventsLog&) = delete;

    // Start-up, after the main settings are loaded: logging on when
    // logEvents; then the logger for loggerIP, the filter file, and the local
    // service ("Lang " + langCode) when loggerIP is exactly "localhost".
    void Start(bool logEvents, const std::string& loggerIP, const std::string& langCode);
    // The settings' "Log events" switch. On: the logger for the typed
    // address (unless one exists), logging on, the filter file loaded, and
    // the local service (no parameters) when the trimmed address is
    // "localhost". Off: logging off, the logger closed and freed, the filter
    // file saved.
    void Switch(bool on, const std::string& address);
    // Exit of the main program: event 1; when a logger exists, it is closed
    // (queued events sent, bounded wait) and freed, the filter file saved, and
    // the service's window, if any, told to end (message 1027).
    void Exit();

    // True only when logging is on, the type is 0 ... 16, its filter byte is
    // set and a logger exists. Any thread.
    bool IsEventEnabled(int type) const;
    // Report when enabled; -1 otherwise (or when the logger refuses). Any thread.
    int AddEvent(int type, const std::string& sender, const std::string& caption);
    int AddSystemEvent(int type, const std::string& caption = {});

    bool Logging() const { return logging_.load(); }
    bool FilterByte(int type) const;
    void SetFilterByte(int type, bool on);
    events::EventFilter Filter() const;
    bool LoadFilter();
    bool SaveFilter() const;
    std::shared_ptr<TEventLogger> Logger() const;

    // Tells the service the language (message 1028, wParam = index) while a
    // logger exists.
    void PostLanguage(int langIndex) const;
    // The local service this program started last, if any.
    std::optional<pid_t> ServicePid() const;

    // The storage library's event callback: reports each code that passes
    // the event check, sender "SYSTEM", the library's text as caption.
    static void StorageEvent(void* userObj, std::uint32_t instance, std::int32_t code, const char* text);

private:
    void createLogger(const std::string& address);
    std::shared_ptr<TEventLogger> takeLogger();
    void startService(const std::vector<std::string>& args);

    mutable std::mutex lock_;   // guards logger_ and servicePid_; never held while sending or closing
    std::shared_ptr<TEventLogger> logger_;
    std::optional<pid_t> servicePid_;
    std::atomic<bool> hasLogger_{false};
    std::atomic<bool> logging_{false};
    std::array<std::atomic<bool>, events::kEventTypeCount> filter_{};
};

// The main program's event log.
TK3EventsLog& eventsLog();
bool IsEventEnabled(int type);
int AddEvent(int type, const std::string& sender, const std::string& caption);
int AddSystemEvent(int type, const std::string& caption = {});
// Event 12: sender "USER", caption device model + " " + sub-type.
int AddIpCameraEvent(const std::string& model, const std::string& subType);
// Starts the event viewer with "IP " + address + " Lang" + langCode; its
// process id, or nothing when it could not be started (logged).
std::optional<pid_t> OpenEventViewer(const std::string& address, const std::string& langCode);
// The same with the viewer program given (the main window's program table).
std::optional<pid_t> OpenEventViewer(const std::string& address, const std::string& langCode,
                                     const std::filesystem::path& program);

} // namespace k3

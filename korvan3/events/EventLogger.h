// TEventLogger: what reports an event and lists the events of a day. The base
// reports nothing; TTCPEventLogger talks to the event-log service.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "common/DateTime.h"

namespace k3 {

struct TEvent {
    int EventType = 0;        // 0 ... 16
    std::string Sender;
    TDateTime Date = 0;
    std::string Caption;
};

class TEventLogger {
public:
    TEventLogger() = default;
    virtual ~TEventLogger() = default;
    TEventLogger(const TEventLogger&) = delete;
    TEventLogger& operator=(const TEventLogger&) = delete;

    // Reports one event; the base does nothing and returns -1.
    virtual int AddEvent(int EventType, const std::string& Sender, TDateTime Date, const std::string& Caption);
    // Appends the events of Date's day to List; the base lists nothing.
    virtual bool GetEventList(std::vector<TEvent>& List, TDateTime Date);

    // Under Locker, with the current date and time.
    int AddEvent(int EventType, const std::string& Sender, const std::string& Caption);
    int AddEvent_threadsafe(int EventType, const std::string& Sender, const std::string& Caption);
    // Sender "SYSTEM".
    int AddSystemEvent(int EventType);
    int AddSystemEvent(int EventType, const std::string& Caption);
    // Every whole day from from_date's to to_date's, inclusive; nothing when
    // from_date's day is after to_date's. False when a day could not be listed
    // completely (what arrived stays in List).
    bool GetEventList(std::vector<TEvent>& List, TDateTime from_date, TDateTime to_date);

    void Lock() { Locker.lock(); }
    void UnLock() { Locker.unlock(); }

protected:
    std::mutex Locker;   // serialises the reports of all threads
};

} // namespace k3

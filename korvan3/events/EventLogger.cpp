/*
 * Holds the base logger's two virtual hooks, which report and list nothing here, and the overloads
 * built on them. The overloads add the current time under Locker, fix the sender for system
 * events, and walk a date range day by day. A subclass that overrides the hooks makes every
 * overload work through it.
 */
#include "korvan3/events/EventLogger.h"

#include "korvan3/events/EventTypes.h"

namespace k3 {

int TEventLogger::AddEvent(int, const std::string&, TDateTime, const std::string&) { return -1; }

bool TEventLogger::GetEventList(std::vector<TEvent>&, TDateTime) { return false; }

int TEventLogger::AddEvent(int EventType, const std::string& Sender, const std::string& Caption) {
    // Locker is held across the virtual call, so overrides run one thread at a time. std::mutex is
    // not recursive, so an override must not take Locker again.
    std::lock_guard lock(Locker);
    return AddEvent(EventType, Sender, now(), Caption);
}

int TEventLogger::AddEvent_threadsafe(int EventType, const std::string& Sender, const std::string& Caption) {
    // The lock is taken by the three-argument AddEvent it forwards to.
    return AddEvent(EventType, Sender, Caption);
}

int TEventLogger::AddSystemEvent(int EventType) { return AddEvent(EventType, events::kSystemSender, std::string()); }

int TEventLogger::AddSystemEvent(int EventType, const std::string& Caption) {
    return AddEvent(EventType, events::kSystemSender, Caption);
}

bool TEventLogger::GetEventList(std::vector<TEvent>& List, TDateTime from_date, TDateTime to_date) {
    bool complete = true;
    // Walks whole days from dateOf(from_date) to dateOf(to_date): from 10.7 to 12.2 this lists
    // days 10, 11 and 12. The day's call comes before &&, so later days are still fetched after
    // one fails.
    for (double day = dateOf(from_date), last = dateOf(to_date); day <= last; day += 1.0)
        complete = GetEventList(List, day) && complete;
    return complete;
}

} // namespace k3

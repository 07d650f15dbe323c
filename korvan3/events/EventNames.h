// The names of the event types, from "Lang/Events.lng" (the station home's
// copy first, then the shipped one): section "Event_" + language code
// ("UKR", "ENG", "RUS"), key "ET_" + the type number. A missing name is
// "Event type = " + the number.
#pragma once

#include <string>
#include <vector>

namespace k3::events {

std::string eventTypeName(int type, const std::string& langCode);
// All 17, in type order.
std::vector<std::string> eventTypeNames(const std::string& langCode);

} // namespace k3::events

// The event filter: which of the 17 event types are reported, kept in
// "Settings/EventsValues.set" of the station home as exactly 17 bytes, byte i
// = 1 when type i is reported. A file of any other size switches every type
// off; the file is replaced atomically.
#pragma once

#include <array>
#include <filesystem>

#include "korvan3/events/EventTypes.h"

namespace k3::events {

using EventFilter = std::array<bool, kEventTypeCount>;

std::filesystem::path eventFilterPath();
EventFilter loadEventFilter(const std::filesystem::path& file);
bool saveEventFilter(const std::filesystem::path& file, const EventFilter& filter);

} // namespace k3::events

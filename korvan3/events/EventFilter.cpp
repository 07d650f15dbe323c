/*
 * Converts the event filter between its bool array and one byte per event type in the program
 * folder's settings. A read that fails or returns the wrong size leaves every type off, and saving
 * goes through an atomic file replace.
 */
#include "korvan3/events/EventFilter.h"

#include <cstdint>

#include "common/AtomicFile.h"
#include "platform/ProgramFolder.h"

namespace k3::events {

std::filesystem::path eventFilterPath() { return platform::programFolder() / "Settings" / "EventsValues.set"; }

EventFilter loadEventFilter(const std::filesystem::path& file) {
    EventFilter filter{};
    const auto bytes = readWholeFile(file, kEventTypeCount + 1);
    if (!bytes || bytes->size() != kEventTypeCount) return filter;
    // Any nonzero byte counts as reported, so a byte of 2 reads as true.
    for (int i = 0; i < kEventTypeCount; ++i) filter[i] = (*bytes)[i] != 0;
    return filter;
}

bool saveEventFilter(const std::filesystem::path& file, const EventFilter& filter) {
    std::array<std::uint8_t, kEventTypeCount> bytes{};
    // Only 0 or 1 is ever written.
    for (int i = 0; i < kEventTypeCount; ++i) bytes[i] = filter[i] ? 1 : 0;
    return writeFileAtomically(file, bytes, FileMode::Normal);
}

} // namespace k3::events

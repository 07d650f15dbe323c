/*
 * Looks up the display names of event types in the language file. Each call opens the file again,
 * and eventTypeNames opens it once for all types. A file that is missing or a key that is absent
 * gives the text "Event type = N".
 */
#include "korvan3/events/EventNames.h"

#include "common/LangFile.h"
#include "korvan3/events/EventTypes.h"
#include "platform/ProgramFolder.h"

namespace k3::events {

namespace {

// Language files are UTF-8 (or the station's code page); the names come out as UTF-8.
std::string nameFrom(const std::optional<TLangFile>& ini, int type, const std::string& langCode) {
    const std::string section = "Event_" + langCode, key = "ET_" + std::to_string(type);
    // A file that could not be opened falls back the same way as an absent key: type 5 with no
    // entry gives "Event type = 5".
    if (!ini || !ini->ValueExists(section, key)) return "Event type = " + std::to_string(type);
    return ini->ReadText(section, key, "");
}

} // namespace

std::string eventTypeName(int type, const std::string& langCode) {
    return nameFrom(TLangFile::Open(platform::findLangFile("Events.lng")), type, langCode);
}

std::vector<std::string> eventTypeNames(const std::string& langCode) {
    const auto ini = TLangFile::Open(platform::findLangFile("Events.lng"));
    std::vector<std::string> names;
    for (int i = 0; i < kEventTypeCount; ++i) names.push_back(nameFrom(ini, i, langCode));
    return names;
}

} // namespace k3::events

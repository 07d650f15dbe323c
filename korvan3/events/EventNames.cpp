#include "korvan3/events/EventNames.h"

#include "common/IniFile.h"
#include "korvan3/events/EventTypes.h"
#include "platform/ProgramFolder.h"

namespace k3::events {

namespace {

std::string nameFrom(const TIniFile& ini, int type, const std::string& langCode) {
    const std::string section = "Event_" + langCode, key = "ET_" + std::to_string(type);
    if (!ini.ValueExists(section, key)) return "Event type = " + std::to_string(type);
    return ini.ReadString(section, key, "");
}

} // namespace

std::string eventTypeName(int type, const std::string& langCode) {
    return nameFrom(TIniFile(platform::findResource("Lang/Events.lng")), type, langCode);
}

std::vector<std::string> eventTypeNames(const std::string& langCode) {
    const TIniFile ini(platform::findResource("Lang/Events.lng"));
    std::vector<std::string> names;
    for (int i = 0; i < kEventTypeCount; ++i) names.push_back(nameFrom(ini, i, langCode));
    return names;
}

} // namespace k3::events

// The command line of the event viewer k3eventview and the text it prints.
//
//   k3eventview [IP <address>] [Lang<code>] [--home DIR] [--dump DATE] [--screenshot FILE]
//
// The station's settings start it with "IP " + address + " Lang" + code (no
// blank before the code); "Lang <code>" is taken too. --dump prints the day's
// events (DATE as YYYY-MM-DD or DD.MM.YYYY) and ends, for scripts;
// --screenshot saves a picture of the window and ends.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/DateTime.h"
#include "korvan3/events/EventLogger.h"

namespace k3::eventview {

struct ViewerOptions {
    std::string address = "localhost";
    std::string lang = "RUS";
    std::optional<TDateTime> dumpDay;
    std::string screenshot;
    bool help = false;
    std::string error;
};

ViewerOptions parseViewerOptions(const std::vector<std::string>& args);
std::optional<TDateTime> parseDay(const std::string& text);
std::string viewerUsage();

// The events that pass the type filter (-1: all) and contain the text
// (ignoring case) in the sender, the caption or the type's name.
std::vector<TEvent> filterEvents(const std::vector<TEvent>& events, int type, const std::string& text,
                                 const std::vector<std::string>& typeNames);
// "hh:nn:ss<TAB>type<TAB>type name<TAB>sender<TAB>caption"
std::string dumpLine(const TEvent& e, const std::vector<std::string>& typeNames);

} // namespace k3::eventview

/*
 * Parses the viewer's command line, checks dump dates, and gives the filter and the tab-separated
 * line shared by the window and --dump. parseViewerOptions walks the arguments once, consuming the
 * value after IP, --screenshot and --dump, and hands other shared arguments such as the language
 * to takeCommonArgument. Every bad argument overwrites error, so the last one is reported. A type
 * number outside the names list becomes "Event type = N" both for searching and for printing.
 */
#include "eventview/ViewerOptions.h"

#include <QString>

#include <cstdio>

#include "korvan3/events/ProgramArguments.h"

namespace k3::eventview {

namespace {

std::string typeName(int type, const std::vector<std::string>& names) {
    return type >= 0 && static_cast<std::size_t>(type) < names.size() ? names[static_cast<std::size_t>(type)]
                                                                       : "Event type = " + std::to_string(type);
}

// The comparison goes through QString, so letters outside ASCII fold too: "камера" finds "Камера".
bool containsNoCase(const std::string& hay, const QString& needle) {
    return QString::fromStdString(hay).contains(needle, Qt::CaseInsensitive);
}

} // namespace

std::optional<TDateTime> parseDay(const std::string& text) {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    // The trailing %c makes sscanf return 4 when anything follows the date, so only an exact date
    // gives 3. For "31.12.2023" the first form reads 31 then meets '.' instead of '-', returning
    // 1; the second form returns 3.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3 &&
        std::sscanf(text.c_str(), "%2d.%2d.%4d%c", &d, &m, &y, &tail) != 3)
        return std::nullopt;
    // 31 passes for every month here; the round trip below refuses days a month does not have.
    if (y < 1900 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
    DateParts p;
    p.year = y;
    p.month = m;
    p.day = d;
    const TDateTime t = encodeDateTime(p);
    // A day that does not exist, such as 2024-02-30, decodes back to a different day or month and
    // is refused.
    const DateParts back = decodeDateTime(t);
    if (back.day != d || back.month != m) return std::nullopt;   // 31.02. and the like
    return t;
}

ViewerOptions parseViewerOptions(const std::vector<std::string>& args) {
    ViewerOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // IP, --screenshot and --dump with no value after them are not consumed here and fall
        // through to the later branches.
        const bool hasNext = i + 1 < args.size();
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "IP" && hasNext) {
            o.address = args[++i];
        } else if (events::takeCommonArgument(args, i, o.lang)) {
        } else if (a == "--screenshot" && hasNext) {
            o.screenshot = args[++i];
        } else if (a == "--dump" && hasNext) {
            o.dumpDay = parseDay(args[++i]);
            // A bad date leaves dumpDay empty and sets error, so main prints usage instead of
            // opening the window.
            if (!o.dumpDay) o.error = "bad date: " + args[i] + " (YYYY-MM-DD or DD.MM.YYYY)";
        } else {
            o.error = "unknown argument: " + a;
        }
    }
    // Normalised after the loop; the tests expect an unknown code such as XYZ to become RUS.
    o.lang = events::knownLangCode(o.lang);
    return o;
}

std::string viewerUsage() {
    return "usage: k3eventview [IP <address>] [Lang<UKR|ENG|RUS>] [--home DIR] [--dump YYYY-MM-DD]\n"
           "                   [--screenshot FILE]\n"
           "Shows the events that the event-log service at <address> (default localhost)\n"
           "stored for a day; --dump prints them as tab-separated lines and ends.\n";
}

std::vector<TEvent> filterEvents(const std::vector<TEvent>& events, int type, const std::string& text,
                                 const std::vector<std::string>& typeNames) {
    // Trimmed, so a text of only blanks filters nothing; events keep their order in the output.
    const QString needle = QString::fromStdString(text).trimmed();
    std::vector<TEvent> out;
    for (const TEvent& e : events) {
        if (type >= 0 && e.EventType != type) continue;
        if (!needle.isEmpty() && !containsNoCase(e.Sender, needle) && !containsNoCase(e.Caption, needle) &&
            !containsNoCase(typeName(e.EventType, typeNames), needle))
            continue;
        out.push_back(e);
    }
    return out;
}

std::string dumpLine(const TEvent& e, const std::vector<std::string>& typeNames) {
    // Type 16 with a three-name list prints as "…\t16\tEvent type = 16\tSYSTEM\t/srv/archive".
    return formatDateTime("hh:nn:ss", e.Date) + "\t" + std::to_string(e.EventType) + "\t" +
           typeName(e.EventType, typeNames) + "\t" + e.Sender + "\t" + e.Caption;
}

} // namespace k3::eventview

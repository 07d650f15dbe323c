// The event-log protocol between the main program (and the viewer) and the
// event-log service: one text line per request or answer, fields separated by
// "¤", in the 8-bit code page of the station (the socket converts). Everything
// that builds or reads a line lives here, so the logger, the service and the
// viewer cannot disagree about the bytes.
//
//   program -> service  "Event¤<type>¤<sender>¤<caption>¤" LF, then CR LF
//   program -> service  "Enumerate¤<date>¤<date>¤" LF, then CR LF
//   service -> program  "<type>¤<sender>¤<date>¤<caption>" CR LF (four fields)
//   service -> program  "END" CR LF
//
// Dates travel as the 16 upper-case hexadecimal digits of the bit pattern of
// the 8-byte day number (days since 1899-12-30, time of day as fraction).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/DateTime.h"
#include "korvan3/events/EventTypes.h"

namespace k3::events {

// "¤" as the program holds text (UTF-8); on the wire it is the code page's
// character (A4 in CP1251, C2 A4 in UTF-8).
inline constexpr std::string_view kSeparator = "\xC2\xA4";
// Replaces "¤" in fields the service sends back, so that a reply line always
// has exactly four fields ("¦", the broken bar).
inline constexpr std::string_view kSeparatorStandIn = "\xC2\xA6";

constexpr int kDefaultServicePort = 8874;
// Overrides the port for the logger and the service alike (tests, a second
// station on one machine). Unset or invalid: 8874.
inline constexpr const char* kPortVariable = "KORVAN3_EVENTS_PORT";
int servicePort();

// Lines longer than this (in bytes on the wire) are refused by the service.
constexpr std::size_t kMaxLineBytes = 16 * 1024;

// "40E5F91000000000" for 45000.5.
std::string formatWireDate(TDateTime date);
// 8 to 16 hexadecimal digits (either case); nullopt for anything else.
std::optional<TDateTime> parseWireDate(std::string_view hex);

// CR and LF in a sender or caption would cut the event in two lines: they
// become blanks. "¤" stays as it is.
std::string oneLine(std::string_view text);

// The request lines, each ending in LF (the socket's line sending adds CR LF).
std::string formatEventLine(int type, std::string_view sender, std::string_view caption);
std::string formatEnumerateLine(TDateTime from, TDateTime to);

struct WireEvent {
    int type = 0;
    std::string sender;
    TDateTime date = 0;
    std::string caption;
};

// A decimal event type 0 ... 16 ("-0", "+1", blanks, or "017" are not).
std::optional<int> parseEventType(std::string_view text);

// Service side. An "Event" line (without its line end): the caption is every
// field between the sender and the final empty field, joined again with "¤".
// nullopt for anything malformed.
struct EventRequest {
    int type = 0;
    std::string sender;
    std::string caption;
};
std::optional<EventRequest> parseEventLine(std::string_view line);
struct EnumerateRequest {
    TDateTime from = 0;
    TDateTime to = 0;
};
std::optional<EnumerateRequest> parseEnumerateLine(std::string_view line);
// One answer line (without line end), always four fields.
std::string formatReplyLine(const WireEvent& e);
inline constexpr std::string_view kEndLine = "END";

// Client side: one answer line; nullopt unless it splits into exactly four
// fields with a valid type and date.
std::optional<WireEvent> parseReplyLine(std::string_view line);

} // namespace k3::events

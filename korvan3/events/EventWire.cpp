/*
 * Builds and parses the text lines of the event-log protocol: field splitting, the hex bit-pattern
 * encoding of dates, the request lines the logger sends, and the reply lines the service returns.
 * Request lines end with a closing separator, so their last split field is empty. Reply lines have
 * exactly four fields, which formatReplyLine keeps by replacing any separator inside the sender
 * and the caption. The type and date parsers reject partial or out-of-range text, so each line
 * parser returns nullopt rather than a partly filled result.
 */
#include "korvan3/events/EventWire.h"

#include "common/LineParser.h"

#include <bit>
#include <cmath>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace k3::events {

namespace {

// The fields of a line, split at "¤" by the one line splitter of the program.
std::vector<std::string> splitFields(std::string_view line) {
    // An empty line yields one empty field, so every line parser rejects it on its field-count
    // check.
    if (line.empty()) return {std::string()};
    TLineParser parser{std::string(kSeparator)};
    parser.SetLine(std::string(line));
    return std::move(parser.Items);
}

std::string replaceAll(std::string_view text, std::string_view what, std::string_view with) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (;;) {
        // Searching resumes just past the previous match, so matches never overlap and inserted
        // text is never scanned again.
        const std::size_t hit = text.find(what, start);
        if (hit == std::string_view::npos) break;
        out.append(text.substr(start, hit - start));
        out.append(with);
        start = hit + what.size();
    }
    out.append(text.substr(start));
    return out;
}

} // namespace

int servicePort() {
    if (const char* v = std::getenv(kPortVariable); v && *v) {
        int port = 0;
        const char* end = v + std::char_traits<char>::length(v);
        const auto r = std::from_chars(v, end, port);
        // Only a whole decimal number in 1 ... 65535 is taken: "80x", "0" and "70000" all give the
        // default port.
        if (r.ec == std::errc() && r.ptr == end && port > 0 && port < 65536) return port;
    }
    return kDefaultServicePort;
}

std::string formatWireDate(TDateTime date) {
    char buf[17];
    // The double's 8 bytes are printed as one 64-bit integer with all 16 digits, so a date
    // survives the round trip bit for bit.
    std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(date)));
    return buf;
}

std::optional<TDateTime> parseWireDate(std::string_view hex) {
    // Fewer than 8 digits are refused. Shorter strings up to 16 digits are read as the low-order
    // digits of the pattern, with the high bits zero.
    if (hex.size() < 8 || hex.size() > 16) return std::nullopt;
    std::uint64_t bits = 0;
    const auto r = std::from_chars(hex.data(), hex.data() + hex.size(), bits, 16);
    if (r.ec != std::errc() || r.ptr != hex.data() + hex.size()) return std::nullopt;
    return std::bit_cast<double>(bits);
}

std::string oneLine(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

std::string formatEventLine(int type, std::string_view sender, std::string_view caption) {
    std::string line = "Event";
    line += kSeparator;
    line += std::to_string(type);
    line += kSeparator;
    line += oneLine(sender);
    line += kSeparator;
    line += oneLine(caption);
    line += kSeparator;
    line += '\n';
    return line;
}

std::string formatEnumerateLine(TDateTime from, TDateTime to) {
    std::string line = "Enumerate";
    line += kSeparator;
    line += formatWireDate(from);
    line += kSeparator;
    line += formatWireDate(to);
    line += kSeparator;
    line += '\n';
    return line;
}

std::optional<int> parseEventType(std::string_view text) {
    // The length check cuts anything over two characters, such as "017", before parsing.
    // from_chars itself rejects a leading sign or blank.
    if (text.empty() || text.size() > 2) return std::nullopt;
    int v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !isEventType(v)) return std::nullopt;
    return v;
}

std::optional<EventRequest> parseEventLine(std::string_view line) {
    const auto f = splitFields(line);
    // "Event", type, sender, caption (one or more fields), and the empty
    // field after the closing "¤".
    if (f.size() < 5 || f[0] != "Event" || !f.back().empty()) return std::nullopt;
    const auto type = parseEventType(f[1]);
    if (!type) return std::nullopt;
    EventRequest r;
    r.type = *type;
    r.sender = f[2];
    // The loop stops before the last field, the empty one after the closing separator.
    // "Event¤3¤S¤a¤b¤" splits into Event, 3, S, a, b and an empty field, so the caption becomes
    // "a¤b".
    for (std::size_t i = 3; i + 1 < f.size(); ++i) {
        if (i > 3) r.caption += kSeparator;
        r.caption += f[i];
    }
    return r;
}

std::optional<EnumerateRequest> parseEnumerateLine(std::string_view line) {
    const auto f = splitFields(line);
    if (f.size() != 4 || f[0] != "Enumerate" || !f[3].empty()) return std::nullopt;
    const auto from = parseWireDate(f[1]);
    const auto to = parseWireDate(f[2]);
    // Bit patterns that decode to NaN or infinity are refused, so both bounds are ordinary day
    // numbers.
    if (!from || !to || !std::isfinite(*from) || !std::isfinite(*to)) return std::nullopt;
    return EnumerateRequest{*from, *to};
}

std::string formatReplyLine(const WireEvent& e) {
    // Line breaks become blanks and separators become kSeparatorStandIn. The type is decimal and
    // the date is hex, so the reply always splits into exactly four fields.
    auto field = [](std::string_view s) { return replaceAll(oneLine(s), kSeparator, kSeparatorStandIn); };
    std::string line = std::to_string(e.type);
    line += kSeparator;
    line += field(e.sender);
    line += kSeparator;
    line += formatWireDate(e.date);
    line += kSeparator;
    line += field(e.caption);
    return line;
}

std::optional<WireEvent> parseReplyLine(std::string_view line) {
    const auto f = splitFields(line);
    if (f.size() != 4) return std::nullopt;
    const auto type = parseEventType(f[0]);
    const auto date = parseWireDate(f[2]);
    if (!type || !date) return std::nullopt;
    return WireEvent{*type, f[1], *date, f[3]};
}

} // namespace k3::events

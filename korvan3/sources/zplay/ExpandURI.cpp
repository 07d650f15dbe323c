// ExpandURI and the masking of credentials in URIs.
#include "korvan3/sources/zplay/ExpandURI.h"

namespace k3 {

std::string ExpandURI(std::string_view templ, std::string_view login, std::string_view password,
                      std::string_view host, std::uint16_t C, std::uint16_t S, std::uint16_t port) {
    std::string out;
    out.reserve(templ.size() + login.size() + password.size() + host.size() + 16);
    unsigned offset = 0;   // of the last digit placeholder so far
    std::size_t i = 0;
    while (i < templ.size()) {
        const char c = templ[i];
        if (c != '%' || i + 1 >= templ.size()) {
            out += c;
            ++i;
            continue;
        }
        const char n = templ[i + 1];
        if (n >= '0' && n <= '9') {
            const char letter = i + 2 < templ.size() ? templ[i + 2] : '\0';
            if (letter == 'C' || letter == 'S') {
                offset = static_cast<unsigned>(n - '0');
                out += std::to_string((letter == 'C' ? C : S) + offset);
                i += 3;
            } else {
                out += c;   // not a placeholder: the digit is copied as text next
                ++i;
            }
            continue;
        }
        switch (n) {
        case 'L': out += login; break;
        case 'P': out += password; break;
        case 'h': out += host; break;
        case 'p': out += std::to_string(port); break;
        case 'C': out += std::to_string(C + offset); break;
        case 'S': out += std::to_string(S + offset); break;
        default:
            out += c;
            ++i;
            continue;
        }
        i += 2;
    }
    return out;
}

std::string maskURICredentials(std::string_view text) {
    std::string out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t scheme = text.find("://", from);
        if (scheme == std::string_view::npos) break;
        const std::size_t start = scheme + 3;
        // The user-info ends at the last '@' before the next blank or quote: a
        // password may hold '/' or '@', and masking too much is harmless.
        std::size_t end = start;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\r' &&
               text[end] != '\n' && text[end] != '"' && text[end] != '\'')
            ++end;
        const std::size_t at = text.substr(start, end - start).rfind('@');
        out.append(text.substr(from, start - from));
        if (at != std::string_view::npos) {
            const std::string_view info = text.substr(start, at);
            const std::size_t colon = info.find(':');
            if (colon != std::string_view::npos) out.append(info.substr(0, colon + 1)).append("***");
            else out.append("***");
            from = start + at;   // continues with the '@'
        } else {
            from = start;
        }
        out.append(text.substr(from, end - from));
        from = end;
    }
    out.append(text.substr(from));
    return out;
}

} // namespace k3

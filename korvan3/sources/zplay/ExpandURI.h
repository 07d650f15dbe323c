// URI templates of IP cameras: the placeholders of a camera's address are
// expanded here, and credentials are masked wherever a URI may be shown or
// logged.
//
// Placeholders: %L login, %P password, %h host, %p port, %dC channel + d,
// %dS stream index + d (d one optional decimal digit; without it the offset
// of the last digit placeholder before it, else 0). Anything else after a
// percent sign is copied as it stands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace k3 {

std::string ExpandURI(std::string_view templ, std::string_view login, std::string_view password,
                      std::string_view host, std::uint16_t C, std::uint16_t S, std::uint16_t port);

// "rtsp://user:secret@host/x" -> "rtsp://user:***@host/x" (every URI in the
// text); the user-info ends at the last '@' of the URI, so a password
// holding '@' or '/' is still covered.
std::string maskURICredentials(std::string_view text);

} // namespace k3

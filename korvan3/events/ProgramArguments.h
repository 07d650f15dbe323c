// Command-line items that the event-log service and the event viewer both
// take: the language ("Lang <code>", or "Lang<code>" as the settings page
// writes it) and the station home ("--home DIR", applied by the program
// folder itself).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace k3::events {

// True when args[i] starts one of them; i is left on its last item.
bool takeCommonArgument(const std::vector<std::string>& args, std::size_t& i, std::string& lang);
// "UKR", "ENG" or "RUS"; anything else gives "RUS".
std::string knownLangCode(const std::string& code);

} // namespace k3::events

/*
 * Recognises the language and home items shared by the service and the viewer, and maps unknown
 * language codes to "RUS".
 */
#include "korvan3/events/ProgramArguments.h"

namespace k3::events {

bool takeCommonArgument(const std::vector<std::string>& args, std::size_t& i, std::string& lang) {
    const std::string& a = args[i];
    const bool hasNext = i + 1 < args.size();
    if ((a == "Lang" || a == "--home") && hasNext) {
        if (a == "Lang") lang = args[i + 1];
        ++i;
        return true;
    }
    // This is the joined form: "LangENG" gives "ENG". A bare "Lang" with no next item matches no
    // branch and returns false.
    if (a.rfind("Lang", 0) == 0 && a.size() > 4) {
        lang = a.substr(4);
        return true;
    }
    return a.rfind("--home=", 0) == 0;
}

std::string knownLangCode(const std::string& code) {
    return code == "UKR" || code == "ENG" || code == "RUS" ? code : "RUS";
}

} // namespace k3::events

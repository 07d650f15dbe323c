// The backup program's language tables.
#include "arcsaver/MyLang.h"

#include "common/IniFile.h"
#include "platform/ProgramFolder.h"

namespace k3::arcsaver {

namespace {
constexpr const char* kSection = "arcsaver";
}

// Loads Ukrainian at construction, so texts are available before any set call.
My_Lang::My_Lang() { set_ukrainian(); }

bool My_Lang::set(const std::string& code)
{
    // An unknown code returns before load, so code_ and the texts keep the previous language.
    if (code != "UKR" && code != "RUS" && code != "ENG") return false;
    load(code);
    return true;
}

std::map<std::string, std::string> My_Lang::read(const std::string& code)
{
    std::map<std::string, std::string> texts;
    // A missing or unreadable file gives an empty map, and then every text reads as its own key.
    const TIniFile ini(platform::findResource("Lang/Arcsaver_" + code + ".lng"));
    for (const std::string& key : ini.ReadSection(kSection)) texts[key] = ini.ReadString(kSection, key, key);
    return texts;
}

void My_Lang::load(const std::string& code)
{
    code_ = code;
    texts_ = read(code);
}

std::string My_Lang::operator()(const std::string& key) const
{
    const auto it = texts_.find(key);
    return it == texts_.end() ? key : it->second;
}

// Reads the file again on every call and leaves every object's texts untouched.
std::string My_Lang::textOf(const std::string& code, const std::string& key)
{
    const auto texts = read(code);
    const auto it = texts.find(key);
    return it == texts.end() ? key : it->second;
}

} // namespace k3::arcsaver

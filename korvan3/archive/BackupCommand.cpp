// The backup program's command line.
#include "korvan3/archive/BackupCommand.h"

namespace k3 {

// Any value other than the three handled cases falls through the switch and gets "UKR".
std::string langCode(TLang lang)
{
    switch (lang) {
    case TLang::lUKR: return "UKR";
    case TLang::LENG: return "ENG";
    case TLang::lRUS: return "RUS";
    }
    return "UKR";
}

// Red goes in the low byte, green in the next and blue above them. For example red 0x12, green
// 0x34 and blue 0x56 give 0x563412.
std::uint32_t toBgr(const QColor& c)
{
    return static_cast<std::uint32_t>(c.red()) | static_cast<std::uint32_t>(c.green()) << 8 |
           static_cast<std::uint32_t>(c.blue()) << 16;
}

// There are seven items, and the path is the last one as a single element. The program therefore
// gets it whole, even with blanks in it.
std::vector<std::string> TBackupCommand::arguments() const
{
    return {"LANG", lang, "Back_Color", std::to_string(backColor), "Font_Color", std::to_string(fontColor), file};
}

// The path gets surrounding double quotes with nothing inside it escaped, so this text is for the
// log and is not parsed back.
std::string TBackupCommand::commandLine() const
{
    return "LANG " + lang + " Back_Color " + std::to_string(backColor) + " Font_Color " + std::to_string(fontColor) +
           " \"" + file + "\"";
}

} // namespace k3

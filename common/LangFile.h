// TLangFile: a language file ("Lang/Korvan3.UKR", "Lang/Menus.lng",
// "Lang/Calendar.ini" ...) read once and kept as written. Unlike TIniFile it
// keeps the double quotes around a value: a language value is comma text, in
// which quotes group the words of one entry (`s_Login="LOG IN"`,
// `btn1="Caption=A b","Hint=c"`).
//
// Text: a file that is valid UTF-8 (with or without a byte-order mark) is
// taken as UTF-8 whatever the station's code page is, so the shipped files
// read the same everywhere; any other file is decoded from the station's code
// page (an operator's own file in CP1251, say). Values come out as UTF-8.
//
// Section and key names are compared without regard to ASCII letter case; the
// first section of a name and the first key of a name in it count, as with
// the private-profile functions.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace k3 {

class TLangFile {
public:
    TLangFile() = default;

    // Reads the file; nullopt when it cannot be read.
    static std::optional<TLangFile> Open(const std::filesystem::path& file);
    // A file's text already in memory (the built-in texts).
    static TLangFile FromText(std::string_view text);

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    // The value without the blanks around it, quotes kept; nullopt when absent.
    std::optional<std::string> Value(std::string_view section, std::string_view key) const;
    std::string ReadString(std::string_view section, std::string_view key, const std::string& def) const;
    // A plain text value (menu captions, calendar and event names): as
    // ReadString, with one pair of enclosing double quotes removed, as the
    // private-profile functions read such a value.
    std::string ReadText(std::string_view section, std::string_view key, const std::string& def) const;

    std::vector<std::string> Sections() const;
    std::vector<std::string> Keys(std::string_view section) const;

private:
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> values;
    };
    const Section* find(std::string_view section) const;

    std::vector<Section> sections_;
};

// Whether the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);

} // namespace k3

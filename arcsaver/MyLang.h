// My_Lang: the texts of the backup program in Ukrainian, Russian and
// English, read from its language files "Lang/Arcsaver_<code>.lng" (the
// station home's copy first, then the shipped one). A text missing from the
// file reads as its key, so a damaged file shows which text is missing
// instead of a blank control.
#pragma once

#include <map>
#include <string>

namespace k3::arcsaver {

class My_Lang {
public:
    My_Lang();

    void set_ukrainian() { load("UKR"); }
    void set_russian() { load("RUS"); }
    void set_english() { load("ENG"); }
    // "UKR", "RUS" or "ENG"; false (texts unchanged) for any other code.
    bool set(const std::string& code);
    const std::string& code() const { return code_; }

    // The text of a key of the language files ("next", "backuped" ...).
    std::string operator()(const std::string& key) const;
    // The text of a key in another language (to recognise the main button's caption).
    static std::string textOf(const std::string& code, const std::string& key);

private:
    void load(const std::string& code);
    static std::map<std::string, std::string> read(const std::string& code);

    std::string code_;
    std::map<std::string, std::string> texts_;
};

} // namespace k3::arcsaver

// The English texts built into the program, generated from the shipped files
// "Korvan3.ENG", "GLOBAL.ENG" and "Menus.lng": a text that no language file
// gives and that has no built-in text of its own falls back to these, so that
// no caption, menu item or box is ever empty.
#pragma once

#include <QString>

#include <optional>

namespace k3 {

class TLangFile;

namespace langbuiltin {
extern const char* const korvan3Eng;
extern const char* const globalEng;
extern const char* const menus;
} // namespace langbuiltin

enum class TBuiltInLangFile { Korvan3, Global, Menus };
const TLangFile& BuiltInLangFile(TBuiltInLangFile which);

// The English string of `key` on page `page`, as loading "Korvan3.ENG" and
// then "GLOBAL.ENG" would give it (the second file wins); nullopt when
// neither has it.
std::optional<QString> BuiltInEnglish(const QString& page, const QString& key);

// Entry `index` of the English menu caption table (empty when it has none).
QString BuiltInMenuCaption(int index);

} // namespace k3

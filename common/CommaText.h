// Comma text: a list of items in one line. Items are separated by a comma or
// by blanks (any character up to the blank, code 32); an item that holds a
// blank, a comma or a double quote (or is empty) is enclosed in double quotes
// with inner quotes doubled. The backup program hands its file list to the
// disc recorder in this form, and the language files write their values in
// it. Reading, as both rely on it:
//   a b        -> "a", "b"           (an unquoted blank ends an item)
//   a,,b       -> "a", "", "b"       (an empty item between two commas)
//   a,         -> "a", ""            (a comma that ends the text gives an empty item)
//   "x, ""y""" -> "x, "y""           (quotes group; doubled quotes are one)
//   "unclosed  -> "unclosed"         (a quote never closed runs to the end)
//   blanks around items and commas are dropped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace k3 {

std::string toCommaText(const std::vector<std::string>& items);
// Reads what toCommaText writes, and the hand-written forms above.
std::vector<std::string> fromCommaText(std::string_view text);

} // namespace k3

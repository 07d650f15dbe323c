// Comma text: a list of items in one line, separated by commas; an item
// that holds a blank, a comma or a double quote (or is empty) is enclosed in
// double quotes with inner quotes doubled. The backup program hands its file
// list to the disc recorder in this form.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace k3 {

std::string toCommaText(const std::vector<std::string>& items);
// Reads what toCommaText writes (and unquoted items around blanks, which
// end an unquoted item as a comma does).
std::vector<std::string> fromCommaText(std::string_view text);

} // namespace k3

// The texts of the layout dialog and of the layout rename box (language page
// "ScreenLayout"): built-in English until the language files are read.
#pragma once

#include <string>

namespace k3 {

// The text of a key ("s_monitor", "s_layout_name" ...); the key itself when unknown.
std::string screenLayoutText(const std::string& key);
void setScreenLayoutText(const std::string& key, const std::string& text);

} // namespace k3

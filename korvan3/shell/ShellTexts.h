// The table of localized message texts, keyed as the language files key them
// ("s_Error", "s_Succes", ...). Until language files are read, the built-in
// English texts answer.
#pragma once

#include <string>

namespace k3 {

std::string shellText(const std::string& key);
// Replaces or adds a text (the language loader fills the table through this).
void setShellText(const std::string& key, const std::string& text);

} // namespace k3

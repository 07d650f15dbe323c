// The localized message texts of the shell, keyed as the language files key
// them ("s_Error", "s_Succes", "s_NotAllowed" ...): the global labels, then
// the main window's messages. Until a language file is read the built-in
// English texts answer; an unknown key answers itself. Any thread.
#pragma once

#include <QString>

#include <string>

namespace k3 {

// UTF-8.
std::string shellText(const std::string& key);
// The same text as a Qt string (captions of widgets and actions).
QString shellQText(const std::string& key);
// Replaces or adds a global label.
void setShellText(const std::string& key, const std::string& text);

} // namespace k3

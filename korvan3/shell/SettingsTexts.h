// The texts of the settings window and its frames. Every caption goes
// through settingsText(page, key, builtIn) so that the window shows the
// station's language: the page is the language section ("Settings",
// "MainSett", "CamSettings", "ServerSettings"), the key the text's name in
// it, builtIn the English text shown while no language file gives one.
#pragma once

#include <QString>

namespace k3 {

QString settingsText(const char* page, const char* key, const char* builtIn);

} // namespace k3

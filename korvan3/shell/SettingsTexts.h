// The texts of the settings window and its frames, answered by the language
// registry: the page is the language section ("Settings", "MainSett",
// "CamSettings", "ServerSettings", "PlanningDiagram"), the key the text's
// name in it. Every key is registered with the program's texts, so a
// language file relabels it and the shipped English answers without one.
#pragma once

#include <QString>

namespace k3 {

QString settingsText(const char* page, const char* key);

} // namespace k3

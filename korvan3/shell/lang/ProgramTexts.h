// The texts the program keeps for its whole run, registered once at first
// use: the page "GlobalLabels" (labels of messages and captions built in
// code) and the string items of the windows that are made and freed again
// (the main window's messages on page "Korvan3", the layout dialogs'
// "ScreenLayout", the new-user dialog's "AddNewUser", the settings pages'
// "MainSett", "CamSettings", "ServerSettings", "PlanningDiagram" and
// "Settings", the event viewer's "EventViewer").
//
// Each starts as its built-in English text: the ones the program defines
// (s_Mark "MARK", s_rewrite "Rewrite" ...), else the shipped English file's.
#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

#include "korvan3/core/Vocabulary.h"

namespace k3 {

// "UKR", "ENG" or "RUS" (any letter case) as a language; nullopt otherwise.
std::optional<TLang> parseLangCode(std::string_view code);

// Registers the pages above (once per process).
void EnsureProgramTexts();

// Reads the language files of `code` ("UKR", "ENG", "RUS"): the window's
// "Korvan3.<code>", then "GLOBAL.<code>", into every registered page, the
// texts above among them. A missing file leaves the texts as they are.
void LoadProgramLanguage(const std::string& code);

// The current text of string item `key` of `page`: a registered item's text,
// else the built-in English one, else the key itself.
QString LangText(const QString& page, const QString& key);

// The texts of the messages built in code: page "GlobalLabels", then the
// main window's page "Korvan3".
QString GlobalText(const QString& key);

// Replaces a program-wide text of page "GlobalLabels" (registering the key
// when it is new).
void SetGlobalText(const QString& key, const QString& text);

} // namespace k3

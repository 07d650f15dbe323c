/*
 * Looks the text up by page section and key, both read as UTF-8.
 */
#include "korvan3/shell/SettingsTexts.h"

#include "korvan3/shell/lang/ProgramTexts.h"

namespace k3 {

QString settingsText(const char* page, const char* key) {
    return LangText(QString::fromUtf8(page), QString::fromUtf8(key));
}

} // namespace k3

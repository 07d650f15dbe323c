#include "korvan3/shell/SettingsTexts.h"

namespace k3 {

QString settingsText(const char* /*page*/, const char* /*key*/, const char* builtIn) {
    return QString::fromUtf8(builtIn);
}

} // namespace k3

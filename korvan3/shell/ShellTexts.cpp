// The message texts of the shell, answered by the language registry.
#include "korvan3/shell/ShellTexts.h"

#include "korvan3/shell/lang/ProgramTexts.h"

namespace k3 {

std::string shellText(const std::string& key) { return GlobalText(QString::fromStdString(key)).toStdString(); }

QString shellQText(const std::string& key) { return QString::fromStdString(shellText(key)); }

void setShellText(const std::string& key, const std::string& text) {
    SetGlobalText(QString::fromStdString(key), QString::fromStdString(text));
}

} // namespace k3

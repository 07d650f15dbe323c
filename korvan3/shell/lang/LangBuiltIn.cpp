/*
 * Parses the three embedded English texts into language files on first use and answers lookups
 * from them: a page's string with the global file preferred, and a menu caption by index.
 */
#include "korvan3/shell/lang/LangBuiltIn.h"

#include "common/LangFile.h"
#include "korvan3/shell/lang/CommaText.h"

namespace k3 {

// All three statics are built on the first call, whatever `which` is; the final return only serves
// an enum value outside the three cases.
const TLangFile& BuiltInLangFile(TBuiltInLangFile which) {
    static const TLangFile korvan3 = TLangFile::FromText(langbuiltin::korvan3Eng);
    static const TLangFile global = TLangFile::FromText(langbuiltin::globalEng);
    static const TLangFile menus = TLangFile::FromText(langbuiltin::menus);
    switch (which) {
    case TBuiltInLangFile::Korvan3: return korvan3;
    case TBuiltInLangFile::Global: return global;
    case TBuiltInLangFile::Menus: return menus;
    }
    return menus;
}

std::optional<QString> BuiltInEnglish(const QString& page, const QString& key) {
    for (auto which : {TBuiltInLangFile::Global, TBuiltInLangFile::Korvan3})
        if (auto v = BuiltInLangFile(which).Value(page.toStdString(), key.toStdString())) {
            const QStringList entries = SplitCommaText(QString::fromStdString(*v));
            return entries.isEmpty() ? QString() : entries.front();
        }
    return std::nullopt;
}

QString BuiltInMenuCaption(int index) {
    return QString::fromStdString(
        BuiltInLangFile(TBuiltInLangFile::Menus).ReadText("K3Menus_ENG", "PM_" + std::to_string(index), ""));
}

} // namespace k3

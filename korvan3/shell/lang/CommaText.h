// The language files' comma text (common/CommaText) on Qt's strings: the
// values are UTF-8 once read.
#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

#include "common/CommaText.h"

namespace k3 {

inline QStringList SplitCommaText(const QString& text) {
    QStringList entries;
    for (const std::string& e : fromCommaText(text.toStdString())) entries << QString::fromStdString(e);
    return entries;
}

inline QString JoinCommaText(const QStringList& entries) {
    std::vector<std::string> items;
    for (const QString& e : entries) items.push_back(e.toStdString());
    return QString::fromStdString(toCommaText(items));
}

} // namespace k3

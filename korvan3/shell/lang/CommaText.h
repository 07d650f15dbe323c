// Comma text: the notation of a language value. Entries are separated by a
// comma or by blanks (any character up to the blank, code 32); an entry that
// holds a blank, a comma or a double quote is written in double quotes with
// every inner quote doubled. Splitting rules, as the language files rely on
// them:
//   a b        -> "a", "b"           (an unquoted blank ends an entry)
//   a,,b       -> "a", "", "b"       (an empty entry between two commas)
//   a,         -> "a", ""            (a comma at the end gives an empty entry)
//   "x, ""y""" -> "x, "y""           (quotes group; doubled quotes are one)
//   blanks around entries and commas are dropped.
#pragma once

#include <QString>
#include <QStringList>

namespace k3 {

QStringList SplitCommaText(const QString& text);
// The inverse: a list of one empty entry is written as "" so that it reads
// back as one entry.
QString JoinCommaText(const QStringList& entries);

} // namespace k3

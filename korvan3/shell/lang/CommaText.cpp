#include "korvan3/shell/lang/CommaText.h"

namespace k3 {

namespace {

constexpr QChar kQuote = u'"';
constexpr QChar kDelimiter = u',';

bool blank(QChar c) { return c.unicode() >= 1 && c.unicode() <= 32; }

// A quoted entry starting at `i` (on the opening quote). A closing quote ends
// it; a doubled quote inside is one quote. An entry whose closing quote is
// missing runs to the end of the text, every character kept.
QString quotedEntry(const QString& text, qsizetype& i) {
    QString entry;
    ++i;
    while (i < text.size()) {
        if (text[i] == kQuote) {
            if (i + 1 < text.size() && text[i + 1] == kQuote) {
                entry += kQuote;
                i += 2;
                continue;
            }
            ++i;
            return entry;
        }
        entry += text[i++];
    }
    return entry;
}

} // namespace

QStringList SplitCommaText(const QString& text) {
    QStringList list;
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto skipBlanks = [&] {
        while (i < n && blank(text[i])) ++i;
    };
    skipBlanks();
    while (i < n) {
        if (text[i] == kQuote) {
            list << quotedEntry(text, i);
        } else {
            const qsizetype start = i;
            while (i < n && text[i].unicode() > 32 && text[i] != kDelimiter) ++i;
            list << text.mid(start, i - start);
        }
        skipBlanks();
        if (i < n && text[i] == kDelimiter) {
            if (i + 1 == n) list << QString();
            ++i;
            skipBlanks();
        }
    }
    return list;
}

QString JoinCommaText(const QStringList& entries) {
    if (entries.size() == 1 && entries.front().isEmpty()) return QStringLiteral("\"\"");
    QStringList parts;
    for (const QString& e : entries) {
        bool quote = false;
        for (QChar c : e)
            if (c.unicode() <= 32 || c == kQuote || c == kDelimiter) {
                quote = true;
                break;
            }
        if (!quote) {
            parts << e;
            continue;
        }
        QString q = e;
        q.replace(kQuote, QStringLiteral("\"\""));
        parts << kQuote + q + kQuote;
    }
    return parts.join(kDelimiter);
}

} // namespace k3

// Comma text, both ways.
#include "common/CommaText.h"

namespace k3 {

namespace {

// Control characters count as blanks; bytes of UTF-8 sequences do not.
bool blank(char c) { return static_cast<unsigned char>(c) <= 32; }

} // namespace

// Example: {"a b", "c", ""} becomes "a b",c,"" because the first item holds a blank and the last
// is empty.
std::string toCommaText(const std::vector<std::string>& items)
{
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out.push_back(',');
        const std::string& item = items[i];
        bool quote = item.empty();
        for (char c : item)
            if (blank(c) || c == ',' || c == '"') quote = true;
        if (!quote) {
            out += item;
            continue;
        }
        out.push_back('"');
        for (char c : item) {
            if (c == '"') out.push_back('"');
            out.push_back(c);
        }
        out.push_back('"');
    }
    return out;
}

std::vector<std::string> fromCommaText(std::string_view text)
{
    std::vector<std::string> items;
    std::size_t i = 0;
    const std::size_t n = text.size();
    auto skipBlanks = [&] {
        while (i < n && blank(text[i])) ++i;
    };
    skipBlanks();
    // Each pass reads one item, then skips blanks and at most one comma, so "a b" with no comma
    // still gives two items.
    while (i < n) {
        std::string item;
        if (text[i] == '"') {
            ++i;
            while (i < n) {
                if (text[i] == '"') {
                    // A doubled quote adds one quote character; a single quote closes the item. If
                    // no closing quote comes, the loop stops at n and the item runs to the end.
                    if (i + 1 < n && text[i + 1] == '"') { item.push_back('"'); i += 2; continue; }
                    ++i;
                    break;
                }
                item.push_back(text[i++]);
            }
        } else {
            while (i < n && text[i] != ',' && !blank(text[i])) item.push_back(text[i++]);
        }
        items.push_back(std::move(item));
        skipBlanks();
        if (i < n && text[i] == ',') {
            if (i + 1 == n) items.emplace_back();   // "a," ends with an empty item
            ++i;
            skipBlanks();
        }
    }
    return items;
}

} // namespace k3

// Comma text, both ways.
#include "common/CommaText.h"

namespace k3 {

std::string toCommaText(const std::vector<std::string>& items)
{
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out.push_back(',');
        const std::string& item = items[i];
        const bool quote = item.empty() || item.find_first_of(" ,\"") != std::string::npos ||
                           item.find_first_of("\t\r\n") != std::string::npos;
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
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (i < n) {
        while (i < n && blank(text[i])) ++i;
        if (i >= n) break;
        std::string item;
        if (text[i] == '"') {
            ++i;
            while (i < n) {
                if (text[i] == '"') {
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
        while (i < n && blank(text[i])) ++i;
        if (i < n && text[i] == ',') ++i;
    }
    return items;
}

} // namespace k3

/*
 * Loads a language file into ordered sections of key/value pairs held in memory and only read
 * after parsing. Open reads the raw bytes, drops a leading kBom, converts text that fails
 * isValidUtf8 with fromAnsi, and passes the result to FromText. Lookups walk the lists with ASCII
 * case-insensitive names and return the first match, and duplicates are kept as read.
 */
#include "common/LangFile.h"

#include <fstream>
#include <iterator>

#include "common/CodePage.h"

namespace k3 {

namespace {

std::string_view trim(std::string_view s) {
    const char* ws = " \t\r\n\v\f";
    const std::size_t b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; };
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

constexpr std::string_view kBom = "\xEF\xBB\xBF";

} // namespace

// Walks one sequence at a time: the lead byte sets how many continuation bytes follow, and each
// must have the form 10xxxxxx. Empty text is valid.
bool isValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t extra = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The sequence needs bytes i+1 … i+extra, so i + extra must lie inside s.
        if (i + extra >= s.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        // Examples: C0 80 decodes to 0, which is below 0x80, so it fails as overlong. ED A0 80
        // decodes to U+D800 and fails as a surrogate. A lead byte F5 passes the mask, but F5 80 80
        // 80 gives 0x140000, past U+10FFFF.
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

std::optional<TLangFile> TLangFile::Open(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An unopenable file or a read error gives nullopt, while an empty file gives an empty
    // TLangFile.
    if (in.bad()) return std::nullopt;
    if (bytes.starts_with(kBom)) bytes.erase(0, kBom.size());
    if (!isValidUtf8(bytes)) bytes = fromAnsi(bytes);
    return FromText(bytes);
}

TLangFile TLangFile::FromText(std::string_view text) {
    TLangFile f;
    // Stripped here too, for text passed in directly rather than through Open.
    if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
    Section* current = nullptr;
    std::size_t pos = 0;
    // Running to size() inclusive parses a last line that has no '\n'. After a final '\n', one
    // empty line is seen and skipped, and pos then moves past the end.
    while (pos <= text.size()) {
        const std::size_t nl = text.find('\n', pos);
        const std::string_view line = trim(text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos));
        pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            if (close == std::string_view::npos) continue;
            f.sections_.push_back({std::string(trim(line.substr(1, close - 1))), {}});
            // current is set to the back element right after each push_back, so a reallocation by
            // that push cannot leave it stale.
            current = &f.sections_.back();
            continue;
        }
        const std::size_t eq = line.find('=');
        // Keys before the first section header are dropped. Values keep any quotes, and only
        // ReadText removes them.
        if (!current || eq == std::string_view::npos) continue;
        current->values.emplace_back(std::string(trim(line.substr(0, eq))), std::string(trim(line.substr(eq + 1))));
    }
    return f;
}

// A second section with the same name appears in Sections but is never searched, since the first
// match returns.
const TLangFile::Section* TLangFile::find(std::string_view section) const {
    for (const Section& s : sections_)
        if (iequals(s.name, section)) return &s;
    return nullptr;
}

bool TLangFile::SectionExists(std::string_view section) const { return find(section) != nullptr; }

bool TLangFile::ValueExists(std::string_view section, std::string_view key) const {
    return Value(section, key).has_value();
}

std::optional<std::string> TLangFile::Value(std::string_view section, std::string_view key) const {
    if (const Section* s = find(section))
        for (const auto& [k, v] : s->values)
            if (iequals(k, key)) return v;
    return std::nullopt;
}

std::string TLangFile::ReadString(std::string_view section, std::string_view key, const std::string& def) const {
    return Value(section, key).value_or(def);
}

std::string TLangFile::ReadText(std::string_view section, std::string_view key, const std::string& def) const {
    const auto v = Value(section, key);
    if (!v) return def;
    // Only a pair of double quotes is removed, after trimming, so a quoted " Hello " keeps its
    // inner spaces, and a lone '"' is returned as is.
    if (v->size() >= 2 && v->front() == '"' && v->back() == '"') return v->substr(1, v->size() - 2);
    return *v;
}

std::vector<std::string> TLangFile::Sections() const {
    std::vector<std::string> names;
    for (const Section& s : sections_) names.push_back(s.name);
    return names;
}

std::vector<std::string> TLangFile::Keys(std::string_view section) const {
    std::vector<std::string> keys;
    if (const Section* s = find(section))
        for (const auto& kv : s->values) keys.push_back(kv.first);
    return keys;
}

} // namespace k3

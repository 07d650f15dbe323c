// Archive tree names and the catalogue's case rules.
#include "ArchivePaths.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cwctype>
#include <locale.h>

namespace vaultdev {

// Builds a six-digit year-month-day key with a two-digit year; the double modulo keeps negative
// years in 0..99, so year -1 gives -1 % 100 = -1, then +100 and % 100 give "99", and year 5 gives
// "05".
std::string dateKey(k3::TDateTime t) {
    k3::DateParts p = k3::decodeDateTime(t);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d%02d%02d", ((p.year % 100) + 100) % 100, p.month, p.day);
    return buf;
}

// The day folder's name is kBullet, the server name, an underscore and the dateKey of the date.
std::string dayDirName(const std::string& server, k3::TDateTime date) {
    return std::string(kBullet) + server + "_" + dateKey(date);
}

// "%.2u" pads hours, minutes and seconds to at least two digits, while type is printed unpadded;
// for example 9, 5, 0, type 1 and 'A' give "0905001A.264".
std::string recordFileName(unsigned h, unsigned m, unsigned s, unsigned type, char exChar) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2u%.2u%.2u%u%c.264", h, m, s, type, exChar);
    return buf;
}

// Refuses names that could leave their folder or break a path: empty, "." and "..", any slash or
// backslash, control bytes and DEL; bytes above 0x7F pass.
bool isSafeName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
    return true;
}

// Prefers the exact spelling, then the first entry whose name is equal ignoring case; when nothing
// matches or the folder cannot be read, the exact path is still returned.
std::filesystem::path childIgnoringCase(const std::filesystem::path& parent, const std::string& name) {
    std::filesystem::path exact = parent / name;
    std::error_code ec;
    if (std::filesystem::exists(exact, ec)) return exact;
    for (std::filesystem::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        std::string n = it->path().filename().string();
        if (equalsIgnoreCase(n, name)) return it->path();
    }
    return exact;
}

namespace {

// Bytes that catalogueKey writes as %XX once a name needs escaping.
bool mustEscape(unsigned char c) {
    return c < 0x20 || c == 0x7F || c == ' ' || c == '%' || c == '=' || c == ';' || c == '#' || c == '[' ||
           c == ']' || c == '"' || c == '\'';
}

// Names used as their own key: no leading ';', '#', '[', '%' or blank, no trailing blank, no
// control byte, '=' or ']', and not seven characters starting with "Drive_" in any case, so such
// names cannot read as that section.
bool plainName(std::string_view n) {
    if (n.empty()) return false;
    const unsigned char first = static_cast<unsigned char>(n.front()), last = static_cast<unsigned char>(n.back());
    if (first == ';' || first == '#' || first == '[' || first == '%' || first <= ' ' || last <= ' ') return false;
    for (unsigned char c : n)
        if (c < 0x20 || c == 0x7F || c == '=' || c == ']') return false;
    // "Drive_<letter>" is the section of a disk's dates.
    return !(n.size() == 7 && equalsIgnoreCase(n.substr(0, 6), "Drive_"));
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

} // namespace

// An escaped key is a lone '%' marker followed by the name with each byte that must be escaped as
// %XX in upper-case hex, so "a b" becomes "%a%20b". '%' itself is escaped as %25, which makes the
// marker unambiguous.
std::string catalogueKey(std::string_view name) {
    if (plainName(name)) return std::string(name);
    static const char* hex = "0123456789ABCDEF";
    std::string out = "%";
    for (unsigned char c : name) {
        if (mustEscape(c)) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Decodes the %XX escapes after the marker and then re-encodes the result: "%a%20b" gives back "a
// b", while "%ab" decodes to "ab", whose key is "ab", so "%ab" is returned as a name of its own.
std::string nameOfCatalogueKey(std::string_view key) {
    if (key.size() < 2 || key.front() != '%') return std::string(key);
    std::string name;
    for (std::size_t i = 1; i < key.size(); ++i) {
        if (key[i] != '%') {
            name += key[i];
            continue;
        }
        if (i + 2 >= key.size()) return std::string(key);
        const int hi = hexValue(key[i + 1]), lo = hexValue(key[i + 2]);
        if (hi < 0 || lo < 0) return std::string(key);
        name += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    // Only the exact form this version writes is an escape; anything else is
    // a name an earlier version wrote as it was.
    return catalogueKey(name) == key ? name : std::string(key);
}

namespace {

// Letters of any script fold to their lower case (Cyrillic, Greek, Latin
// with accents ...), by the Unicode tables of the C.UTF-8 locale whatever
// the process's own locale is.
char32_t foldChar(char32_t c) {
    // Only A..Z are folded by hand; other code points go through a C.UTF-8 locale that is made
    // once, and are left as they are when that locale cannot be made.
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return utf8 ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8)) : c;
}

// The next code point of UTF-8 text; a byte that starts no valid sequence
// stands for itself (above the Unicode range, so it never equals a letter).
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the number of continuation bytes: 110xxxxx gives 1, 1110xxxx gives 2 and
    // 11110xxx gives 3; 0x3F >> n then keeps 5, 4 or 3 payload bits.
    const int n = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
    if (n == 0) {
        ++i;
        return c;
    }
    // A sequence is decoded only when all of its continuation bytes lie inside the text.
    if (n > 0 && i + static_cast<std::size_t>(n) < s.size()) {
        char32_t cp = c & (0x3F >> n);
        int k = 1;
        for (; k <= n && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        if (k > n) {
            i += static_cast<std::size_t>(n) + 1;
            return cp;
        }
    }
    ++i;
    return 0x110000 + c;
}

// Compares the folded code points one by one; when one text runs out first, it sorts first, so
// "ABC" against "abd" gives -1.
int compareIgnoreCase(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t x = foldChar(nextCodePoint(a, i)), y = foldChar(nextCodePoint(b, j));
        if (x != y) return x < y ? -1 : 1;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

} // namespace

bool equalsIgnoreCase(std::string_view a, std::string_view b) { return compareIgnoreCase(a, b) == 0; }

bool lessIgnoreCase(std::string_view a, std::string_view b) { return compareIgnoreCase(a, b) < 0; }

void sortUniqueIgnoreCase(std::vector<std::string>& names) {
    // The sort is stable, so std::unique keeps the first listed spelling among case-equal names:
    // {"b","A","a"} becomes {"A","b"}.
    std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return lessIgnoreCase(a, b); });
    names.erase(std::unique(names.begin(), names.end(), [](const auto& a, const auto& b) { return equalsIgnoreCase(a, b); }),
                names.end());
}

} // namespace vaultdev

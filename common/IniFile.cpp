/*
 * Reads and edits INI files line by line, keeping each line's original text so comments, blank
 * lines and layout survive a write. load parses the whole file into a Doc of classified lines.
 * Read methods load afresh on each call, or once per TIniSnapshot. Each write method takes
 * g_writeMutex, loads, edits the line list and hands it to save, which replaces the file through
 * writeFileAtomically. Names are matched ASCII case-insensitively, and lookups use only the first
 * section of a name and the first key in it.
 */
#include "common/IniFile.h"

#include "common/AtomicFile.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <string_view>

namespace k3 {

namespace {

// Serialises read-modify-write cycles of every INI file of the process.
std::mutex g_writeMutex;

// Returns an empty view when s is only whitespace, so callers can test empty() to detect blank
// lines.
std::string_view trim(std::string_view s) {
    const char* ws = " \t\r\n\v\f";
    std::size_t b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    std::size_t e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

// Folds only ASCII A–Z; bytes of 0x80 and above must match exactly.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Other covers blank and comment lines, a '[' line without ']', and lines without '='. These lines
// are kept but never matched.
enum class Kind { Other, Section, Key };

// One physical line: text is what save writes back, while name and value are only its parsed view.
struct Line {
    std::string text;   // without line end
    Kind kind = Kind::Other;
    std::string name;   // section name or key (trimmed)
    std::string value;  // key value (trimmed, quotes removed)
};

// eol is taken from the first line of the file and used for every line on save; exists is set only
// when readWholeFile returned data.
struct Doc {
    std::vector<Line> lines;
    std::string eol = "\n";
    bool exists = false;
};

// A line "[s]x=1" is a Section named s, and the rest of it is ignored. A value is unquoted only
// when it is at least two characters long and starts and ends with the same quote, so a lone '"'
// stays. A key line above any section is classified but lies in no Range, so no lookup finds it.
Line classify(std::string text) {
    Line l;
    l.text = std::move(text);
    std::string_view t = trim(l.text);
    if (t.empty() || t[0] == ';' || t[0] == '#') return l;
    if (t[0] == '[') {
        std::size_t close = t.find(']');
        if (close != std::string_view::npos) {
            l.kind = Kind::Section;
            l.name = std::string(trim(t.substr(1, close - 1)));
        }
        return l;
    }
    std::size_t eq = t.find('=');
    if (eq == std::string_view::npos) return l;
    l.kind = Kind::Key;
    l.name = std::string(trim(t.substr(0, eq)));
    std::string_view v = trim(t.substr(eq + 1));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
    l.value = std::string(v);
    return l;
}

Doc load(const std::filesystem::path& file) {
    Doc d;
    auto bytes = readWholeFile(file);
    // When readWholeFile yields nothing, the Doc is empty with "\n" line ends, and the first write
    // creates the file.
    if (!bytes) return d;
    d.exists = true;
    std::string_view s(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    std::size_t firstNl = s.find('\n');
    if (firstNl != std::string_view::npos && firstNl > 0 && s[firstNl - 1] == '\r') d.eol = "\r\n";
    std::size_t pos = 0;
    // A final '\n' ends the loop without adding an empty line. Because save appends eol after each
    // line, a trailing line end survives a round trip, and a file without one gains one.
    while (pos < s.size()) {
        std::size_t nl = s.find('\n', pos);
        std::size_t end = nl == std::string_view::npos ? s.size() : nl;
        std::size_t e = end;
        // Only a '\r' directly before '\n' is dropped, and on save every line end is written as
        // eol.
        if (e > pos && s[e - 1] == '\r') --e;
        std::string text(s.substr(pos, e - pos));
        // This three-byte prefix on the first line is removed only for classification. text keeps
        // it, so save writes it back unchanged.
        if (d.lines.empty() && text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            Line l = classify(text.substr(3));
            l.text = text;
            d.lines.push_back(std::move(l));
        } else {
            d.lines.push_back(classify(std::move(text)));
        }
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    return d;
}

bool save(const std::filesystem::path& file, const Doc& d) {
    std::string out;
    for (const Line& l : d.lines) {
        out += l.text;
        out += d.eol;
    }
    return writeFileAtomically(file, std::string_view(out), FileMode::Private);
}

// [begin, end) of the lines of the first section named `section`
// (begin = the header line); nullopt-like {npos, npos} when absent.
struct Range {
    std::size_t header = std::string::npos, end = std::string::npos;
    bool found() const { return header != std::string::npos; }
};

// The range ends at the next section header of any name, or at the end of the file. Example: lines
// "[a]", "x=1", "[b]", "[a]" searched for "a" give header 0 and end 2, and the second "[a]" is
// ignored.
Range findSection(const Doc& d, std::string_view section) {
    Range r;
    for (std::size_t i = 0; i < d.lines.size(); ++i) {
        const Line& l = d.lines[i];
        if (l.kind != Kind::Section) continue;
        if (r.found()) {
            r.end = i;
            return r;
        }
        if (iequals(l.name, section)) r.header = i;
    }
    if (r.found()) r.end = d.lines.size();
    return r;
}

// Searches only the lines after the header inside the range and returns the first matching key.
std::size_t findKey(const Doc& d, const Range& r, std::string_view key) {
    if (!r.found()) return std::string::npos;
    for (std::size_t i = r.header + 1; i < r.end; ++i)
        if (d.lines[i].kind == Kind::Key && iequals(d.lines[i].name, key)) return i;
    return std::string::npos;
}

// A value with a line break would be saved as extra lines that parse as new keys or sections, so
// each break becomes a space.
std::string cleanValue(const std::string& v) {
    std::string out = v;
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

// Accepts an optional sign, then a '$' or "0x" hex prefix, then digits with nothing after them.
// Empty text and "0x" alone fail.
bool parseInt(std::string_view s, int& out) {
    if (s.empty()) return false;
    std::string str(s);
    bool neg = false;
    std::size_t i = 0;
    if (str[i] == '-' || str[i] == '+') {
        neg = str[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < str.size() && str[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < str.size() && str[i] == '0' && (str[i + 1] == 'x' || str[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= str.size()) return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(str.c_str() + i, &end, base);
    // The isxdigit test rejects input strtoull would otherwise skip or accept, such as spaces or a
    // second sign after the prefix. end must reach the terminator, so "12abc" fails.
    if (errno != 0 || end == str.c_str() + i || *end != '\0' || !std::isxdigit(static_cast<unsigned char>(str[i])))
        return false;
    // Unsigned hex keeps its 32-bit pattern, so "$80000000" gives INT_MIN and anything above 32
    // bits fails. Negative hex such as "-$10" takes the signed path and gives -16.
    if (base == 16 && !neg) {
        if (v > 0xFFFFFFFFull) return false;
        out = static_cast<int>(static_cast<std::uint32_t>(v));   // $FFFFFFFF = -1 as in Delphi
        return true;
    }
    if (neg) {
        // INT_MAX + 1 is allowed here so "-2147483648" yields INT_MIN.
        if (v > static_cast<unsigned long long>(INT_MAX) + 1) return false;
        out = static_cast<int>(-static_cast<long long>(v));
    } else {
        if (v > static_cast<unsigned long long>(INT_MAX)) return false;
        out = static_cast<int>(v);
    }
    return true;
}

} // namespace

// Wraps the file-local Doc so the header need not show its type.
struct TIniSnapshot::Doc {
    k3::Doc d;
};

TIniSnapshot::TIniSnapshot() : doc_(std::make_unique<Doc>()) {}
TIniSnapshot::~TIniSnapshot() = default;
TIniSnapshot::TIniSnapshot(TIniSnapshot&&) noexcept = default;
TIniSnapshot& TIniSnapshot::operator=(TIniSnapshot&&) noexcept = default;

// def is returned only when the section or key is absent; a present key with an empty value
// returns an empty string.
std::string TIniSnapshot::ReadString(const std::string& section, const std::string& key, const std::string& def) const {
    const k3::Doc& d = doc_->d;
    std::size_t k = findKey(d, findSection(d, section), key);
    return k == std::string::npos ? def : d.lines[k].value;
}

// Names are deduplicated case-insensitively and listed in file order, each with the spelling of
// its first occurrence.
std::vector<std::string> TIniSnapshot::ReadSections() const {
    std::vector<std::string> out;
    for (const Line& l : doc_->d.lines) {
        if (l.kind != Kind::Section) continue;
        bool dup = false;
        for (const auto& s : out) dup = dup || iequals(s, l.name);
        if (!dup) out.push_back(l.name);
    }
    return out;
}

// Only keys of the first section with this name are listed; a later section of the same name is
// left out.
std::vector<std::pair<std::string, std::string>> TIniSnapshot::ReadSectionValues(const std::string& section) const {
    const k3::Doc& d = doc_->d;
    std::vector<std::pair<std::string, std::string>> out;
    Range r = findSection(d, section);
    if (!r.found()) return out;
    for (std::size_t i = r.header + 1; i < r.end; ++i) {
        if (d.lines[i].kind != Kind::Key) continue;
        bool dup = false;
        for (const auto& kv : out) dup = dup || iequals(kv.first, d.lines[i].name);
        if (!dup) out.emplace_back(d.lines[i].name, d.lines[i].value);
    }
    return out;
}

std::vector<std::string> TIniSnapshot::ReadSection(const std::string& section) const {
    std::vector<std::string> out;
    for (auto& kv : ReadSectionValues(section)) out.push_back(std::move(kv.first));
    return out;
}

bool TIniSnapshot::SectionExists(const std::string& section) const { return findSection(doc_->d, section).found(); }

TIniFile::TIniFile(std::filesystem::path file) : file_(std::move(file)) {}

// Each call reads the file again, and a missing file gives a snapshot with no sections.
TIniSnapshot TIniFile::Snapshot() const {
    TIniSnapshot s;
    s.doc_->d = load(file_);
    return s;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const {
    return Snapshot().ReadString(section, key, def);
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int def) const {
    Doc d = load(file_);
    std::size_t k = findKey(d, findSection(d, section), key);
    if (k == std::string::npos) return def;
    int v = 0;
    // A value parseInt rejects, such as "abc" or "3000000000", returns def just as a missing key
    // does.
    return parseInt(d.lines[k].value, v) ? v : def;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
    Doc d = load(file_);
    std::size_t k = findKey(d, findSection(d, section), key);
    if (k == std::string::npos) return def;
    const std::string& v = d.lines[k].value;
    // Words are checked before numbers, so "yes" and "2" are both true, while anything else, such
    // as "on", returns def. WriteBool's "1" and "0" read back through parseInt.
    if (iequals(v, "true") || iequals(v, "yes")) return true;
    if (iequals(v, "false") || iequals(v, "no")) return false;
    int i = 0;
    return parseInt(v, i) ? i != 0 : def;
}

bool TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    return WriteStrings(section, {{key, value}});
}

bool TIniFile::WriteStrings(const std::string& section,
                            const std::vector<std::pair<std::string, std::string>>& values) {
    // Every key is checked before the lock and the read, so one bad key leaves the file untouched.
    // A key containing '=' would be read back under a different name.
    std::string sec(trim(section));
    if (sec.empty()) return false;
    for (const auto& [key, value] : values) {
        const std::string k(trim(key));
        if (k.empty() || k.find('=') != std::string::npos) return false;
    }
    // Holding the lock from load to save stops two writers in this process from each saving a copy
    // that lacks the other's change.
    std::lock_guard lk(g_writeMutex);
    Doc d = load(file_);
    bool changed = false;
    for (const auto& [key, value] : values) {
        const std::string k(trim(key));
        std::string text = k + "=" + cleanValue(value);
        // Looked up again for each value because an earlier insertion shifts line indexes. A key
        // repeated in values updates the line the first one wrote.
        Range r = findSection(d, sec);
        std::size_t at = findKey(d, r, k);
        if (at != std::string::npos) {
            // Compares the whole rendered line, so a matching "Key = v" is still rewritten as
            // "Key=v" in the caller's spelling of the key. An identical line causes no write.
            if (d.lines[at].text == text) continue;
            d.lines[at] = classify(text);
        } else if (r.found()) {
            // After the section's last non-blank line, so blank separators stay below.
            std::size_t ins = r.end;
            while (ins > r.header + 1 && trim(d.lines[ins - 1].text).empty()) --ins;
            d.lines.insert(d.lines.begin() + static_cast<std::ptrdiff_t>(ins), classify(text));
        } else {
            // A blank line goes before the new section unless the file is empty or already ends in
            // a blank line.
            if (!d.lines.empty() && !trim(d.lines.back().text).empty()) d.lines.push_back(classify(""));
            d.lines.push_back(classify("[" + sec + "]"));
            d.lines.push_back(classify(text));
        }
        changed = true;
    }
    // When nothing changed, no write happens and the call reports success.
    return changed ? save(file_, d) : true;
}

bool TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
    return WriteString(section, key, std::to_string(value));
}

bool TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    return WriteString(section, key, value ? "1" : "0");
}

std::vector<std::string> TIniFile::ReadSections() const { return Snapshot().ReadSections(); }

std::vector<std::string> TIniFile::ReadSection(const std::string& section) const {
    return Snapshot().ReadSection(section);
}

bool TIniFile::SectionExists(const std::string& section) const { return Snapshot().SectionExists(section); }

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
    Doc d = load(file_);
    // True even when the value is empty, so it tells an empty value from a missing key.
    return findKey(d, findSection(d, section), key) != std::string::npos;
}

bool TIniFile::EraseSection(const std::string& section) {
    std::lock_guard lk(g_writeMutex);
    Doc d = load(file_);
    bool changed = false;
    // Searches again after each removal, so every section with this name goes, each with all lines
    // up to the next header, comments and blank lines included. A missing section returns true
    // without writing.
    for (Range r = findSection(d, section); r.found(); r = findSection(d, section)) {
        d.lines.erase(d.lines.begin() + static_cast<std::ptrdiff_t>(r.header),
                      d.lines.begin() + static_cast<std::ptrdiff_t>(r.end));
        changed = true;
    }
    return changed ? save(file_, d) : true;
}

bool TIniFile::DeleteKey(const std::string& section, const std::string& key) {
    std::lock_guard lk(g_writeMutex);
    Doc d = load(file_);
    Range r = findSection(d, section);
    std::size_t at = findKey(d, r, key);
    // Only the first matching key of the first matching section is removed. An absent key counts
    // as success and leaves the file alone.
    if (at == std::string::npos) return true;
    d.lines.erase(d.lines.begin() + static_cast<std::ptrdiff_t>(at));
    return save(file_, d);
}

} // namespace k3

/*
 * Decides once per process which character set 8-bit text uses: KORVAN3_CODEPAGE if iconv knows
 * it, else the locale's codeset, else UTF-8. The choice is made lazily by decideLocked under
 * g_mutex. toAnsi and fromAnsi take a Snapshot of it; for UTF-8 they only check the bytes, and
 * otherwise they convert through an iconv descriptor cached per thread. setCodePageForTesting
 * overrides the choice and bumps g_generation, which makes each thread reopen its descriptors on
 * next use.
 */
#include "common/CodePage.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <memory>
#include <mutex>

namespace k3 {

namespace {

std::mutex g_mutex;
std::string g_name;                 // decided once (or by setCodePageForTesting)
bool g_decided = false;
bool g_isUtf8 = true;
std::atomic<unsigned> g_generation{0};  // bumps when the code page changes (tests)

// Ignores '-', '_' and case, so "utf-8", "UTF_8" and "utf8" all match.
bool nameIsUtf8(const std::string& n) {
    std::string u;
    for (char c : n)
        if (c != '-' && c != '_') u += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u == "UTF8";
}

// Both directions must open, since toAnsi needs one and fromAnsi the other.
bool iconvUsable(const std::string& name) {
    iconv_t a = iconv_open(name.c_str(), "UTF-8");
    if (a == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(a);
    iconv_t b = iconv_open("UTF-8", name.c_str());
    if (b == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(b);
    return true;
}

// The locale's character set without changing the process locale.
std::string localeCodeset() {
    const char* vars[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    const char* chosen = nullptr;
    // Takes the first non-empty of LC_ALL, LC_CTYPE and LANG, in that order.
    for (const char* v : vars) {
        const char* s = std::getenv(v);
        if (s && *s) {
            chosen = s;
            break;
        }
    }
    if (!chosen || std::strcmp(chosen, "C") == 0 || std::strcmp(chosen, "POSIX") == 0) return "UTF-8";
    // The empty name reads the locale from the environment into a separate object, leaving the
    // process locale untouched.
    locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (!loc) return "UTF-8";
    std::string cs = nl_langinfo_l(CODESET, loc);
    freelocale(loc);
    // A plain ASCII codeset is treated as UTF-8, which holds every ASCII byte unchanged.
    if (cs.empty() || cs == "ANSI_X3.4-1968" || cs == "ASCII" || cs == "US-ASCII") return "UTF-8";
    return cs;
}

void decideLocked() {
    // The first call fixes the choice, and later changes to the environment are ignored; only
    // setCodePageForTesting changes it afterwards.
    if (g_decided) return;
    std::string name;
    const char* env = std::getenv("KORVAN3_CODEPAGE");
    if (env && *env) {
        name = env;
        if (!nameIsUtf8(name) && !iconvUsable(name)) {
            std::fprintf(stderr, "Korvan3: KORVAN3_CODEPAGE=%s is not known to iconv; using UTF-8\n", env);
            name = "UTF-8";
        }
    } else {
        name = localeCodeset();
        if (!nameIsUtf8(name) && !iconvUsable(name)) name = "UTF-8";
    }
    g_name = name;
    g_isUtf8 = nameIsUtf8(name);
    g_decided = true;
}

// Length of the UTF-8 sequence at p (1..4), 0 when invalid there.
std::size_t utf8SeqLen(const unsigned char* p, std::size_t n) {
    unsigned char c = p[0];
    if (c < 0x80) return 1;
    std::size_t len;
    unsigned cp;
    // Lead bytes 0xC0, 0xC1 and 0xF5 and above are rejected here. Example: E2 82 AC gives cp 2,
    // then 0x82, then 0x20AC, which is at least 0x800, so the length is 3.
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
    else return 0;
    if (n < len) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Rejects overlong three- and four-byte forms, surrogates and values above 0x10FFFF; overlong
    // two-byte forms are already excluded by the 0xC2 lower bound.
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    return len;
}

// Valid UTF-8 copied, every invalid byte replaced by `bad`.
std::string sanitizeUtf8(std::string_view s, std::string_view bad) {
    std::string out;
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t i = 0, n = s.size();
    // Each invalid byte gets one replacement and scanning resumes at the next byte, so "a\xFFb"
    // with "?" becomes "a?b".
    while (i < n) {
        std::size_t l = utf8SeqLen(p + i, n - i);
        if (l == 0) {
            out.append(bad);
            ++i;
        } else {
            out.append(s.data() + i, l);
            i += l;
        }
    }
    return out;
}

struct Converter {
    iconv_t cd = reinterpret_cast<iconv_t>(-1);
    std::string from, to;
    ~Converter() {
        if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
};

// Per-thread cached conversion descriptors.
iconv_t converter(bool toAnsiDir, const std::string& cp) {
    // One slot per direction for each thread: 0 converts toward the code page and 1 from it. gen
    // starts at ~0u, so the first use always opens a descriptor.
    thread_local Converter conv[2];
    thread_local unsigned gen[2] = {~0u, ~0u};
    Converter& c = conv[toAnsiDir ? 0 : 1];
    unsigned g = g_generation.load();
    // Reopens when the generation has moved, for example after setCodePageForTesting ran on
    // another thread.
    if (gen[toAnsiDir ? 0 : 1] != g || c.cd == reinterpret_cast<iconv_t>(-1)) {
        if (c.cd != reinterpret_cast<iconv_t>(-1)) iconv_close(c.cd);
        c.cd = toAnsiDir ? iconv_open(cp.c_str(), "UTF-8") : iconv_open("UTF-8", cp.c_str());
        gen[toAnsiDir ? 0 : 1] = g;
    } else {
        // A reused descriptor is reset so that no shift state leaks from the previous string.
        iconv(c.cd, nullptr, nullptr, nullptr, nullptr);   // reset shift state
    }
    return c.cd;
}

std::string convert(std::string_view in, bool toAnsiDir, const std::string& cp) {
    iconv_t cd = converter(toAnsiDir, cp);
    // If iconv could not open the pair, the input comes back unchanged.
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
    std::string out;
    // Starts at 4 bytes per input byte plus 16; on E2BIG the buffer doubles and the write position
    // is restored from the byte offset, because resize may move the data.
    out.resize(in.size() * 4 + 16);
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    auto putBad = [&]() {
        const char* bad = toAnsiDir ? "?" : "\xEF\xBF\xBD";
        std::size_t bl = std::strlen(bad);
        if (dstLeft < bl) {
            std::size_t used = static_cast<std::size_t>(dst - out.data());
            out.resize(out.size() * 2 + bl);
            dst = out.data() + used;
            dstLeft = out.size() - used;
        }
        std::memcpy(dst, bad, bl);
        dst += bl;
        dstLeft -= bl;
    };
    while (srcLeft > 0) {
        std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        // Any result other than -1 means all input was consumed.
        if (r != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) {
            std::size_t used = static_cast<std::size_t>(dst - out.data());
            out.resize(out.size() * 2);
            dst = out.data() + used;
            dstLeft = out.size() - used;
        } else if (errno == EILSEQ || errno == EINVAL) {
            // Skip one character of the input (a whole UTF-8 sequence when valid).
            std::size_t skip = 1;
            // Toward the code page a whole valid UTF-8 sequence is skipped, so one character that
            // cannot be converted yields a single '?'; from the code page one byte is skipped.
            if (toAnsiDir) {
                std::size_t l = utf8SeqLen(reinterpret_cast<const unsigned char*>(src), srcLeft);
                if (l > 0) skip = l;
            }
            putBad();
            src += skip;
            srcLeft -= skip;
        } else {
            // Any other error stops the loop and keeps what was converted so far.
            break;
        }
    }
    // Flush any shift state.
    for (;;) {
        // A null input asks iconv to write any closing shift sequence; the loop grows the buffer
        // while it is too small.
        std::size_t r = iconv(cd, nullptr, nullptr, &dst, &dstLeft);
        if (r == static_cast<std::size_t>(-1) && errno == E2BIG) {
            std::size_t used = static_cast<std::size_t>(dst - out.data());
            out.resize(out.size() * 2 + 16);
            dst = out.data() + used;
            dstLeft = out.size() - used;
            continue;
        }
        break;
    }
    // Trims the buffer to the bytes actually written.
    out.resize(static_cast<std::size_t>(dst - out.data()));
    return out;
}

struct Snapshot {
    std::string name;
    bool utf8;
};

Snapshot current() {
    std::lock_guard lk(g_mutex);
    decideLocked();
    return {g_name, g_isUtf8};
}

} // namespace

const std::string& codePageName() {
    std::lock_guard lk(g_mutex);
    decideLocked();
    return g_name;
}

bool codePageIsUtf8() { return current().utf8; }

std::string toAnsi(std::string_view utf8) {
    Snapshot s = current();
    if (s.utf8) return sanitizeUtf8(utf8, "?");
    return convert(utf8, true, s.name);
}

std::string fromAnsi(std::string_view ansi) {
    Snapshot s = current();
    if (s.utf8) return sanitizeUtf8(ansi, "\xEF\xBF\xBD");
    return convert(ansi, false, s.name);
}

void setCodePageForTesting(const std::string& iconvName) {
    std::lock_guard lk(g_mutex);
    g_name = iconvName.empty() ? std::string("UTF-8") : iconvName;
    g_isUtf8 = nameIsUtf8(g_name);
    g_decided = true;
    // The bump makes each thread's cached descriptors reopen on their next use.
    g_generation.fetch_add(1);
}

// Used by ShortString.cpp: byte length of the UTF-8 character at p, or 0.
std::size_t utf8CharLength(const unsigned char* p, std::size_t n) { return utf8SeqLen(p, n); }

} // namespace k3

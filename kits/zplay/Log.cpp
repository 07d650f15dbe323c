// Masked diagnostics of the library.
#include "Log.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <map>
#include <vector>
#include <mutex>

namespace k3::zplay {

std::string maskCredentials(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (;;) {
        const std::size_t scheme = text.find("://", pos);
        if (scheme == std::string_view::npos) break;
        const std::size_t authority = scheme + 3;
        out.append(text.substr(pos, authority - pos));
        // The authority ends at the first '/', '?', '#' or white space.
        std::size_t end = authority;
        while (end < text.size() && text[end] != '/' && text[end] != '?' && text[end] != '#' && text[end] != ' ' &&
               text[end] != '\t' && text[end] != '\n' && text[end] != '"' && text[end] != '\'')
            ++end;
        const std::size_t at = text.rfind('@', end == authority ? authority : end - 1);
        if (at != std::string_view::npos && at >= authority && at < end) {
            out.append("***");
            pos = at;   // keep "@host..."
        } else {
            pos = authority;
        }
    }
    out.append(text.substr(pos));
    return out;
}

namespace {

// Guards secrets() and keeps lines of several connections whole.
std::mutex& logMutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, int>& secrets() {   // guarded by logMutex()
    static std::map<std::string, int> s;
    return s;
}

void replaceAll(std::string& text, const std::string& what) {
    if (what.empty()) return;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 3))
        text.replace(p, what.size(), "***");
}

} // namespace

std::string userInfoOf(std::string_view uri) {
    const std::size_t scheme = uri.find("://");
    if (scheme == std::string_view::npos) return {};
    const std::size_t at = uri.rfind('@');
    if (at == std::string_view::npos || at < scheme + 3) return {};
    return std::string(uri.substr(scheme + 3, at - scheme - 3));
}

std::string maskedUri(std::string_view uri) {
    const std::string info = userInfoOf(uri);
    if (info.empty()) return maskCredentials(uri);
    const std::size_t scheme = uri.find("://");
    return std::string(uri.substr(0, scheme + 3)) + "***" + std::string(uri.substr(scheme + 3 + info.size()));
}

void addSecret(const std::string& secret) {
    if (secret.empty()) return;
    std::lock_guard lock(logMutex());
    ++secrets()[secret];
}

void removeSecret(const std::string& secret) {
    if (secret.empty()) return;
    std::lock_guard lock(logMutex());
    auto it = secrets().find(secret);
    if (it != secrets().end() && --it->second <= 0) secrets().erase(it);
}

void log(const std::string& text) {
    std::string line = maskCredentials(text);
    std::lock_guard lock(logMutex());
    // Longest first, so that "user:secret" goes before "secret".
    std::vector<const std::string*> order;
    for (const auto& [secret, count] : secrets()) order.push_back(&secret);
    std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->size() > b->size(); });
    for (const auto* secret : order) replaceAll(line, *secret);
    line = "ZPlay: " + line + "\n";
    std::fputs(line.c_str(), stderr);
}

namespace {

thread_local bool t_quiet = false;

void ffmpegLog(void* avcl, int level, const char* fmt, va_list vl) {
    if (level > AV_LOG_ERROR || t_quiet) return;
    char line[1024];
    int prefix = 1;
    av_log_format_line2(avcl, level, fmt, vl, line, sizeof line, &prefix);
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (!text.empty()) log(text);
}

} // namespace

void setFfmpegLogQuiet(bool quiet) { t_quiet = quiet; }

void installFfmpegLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(ffmpegLog); });
}

} // namespace k3::zplay

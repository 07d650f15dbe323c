// Processor load from /proc/stat, the documents folder from the XDG user
// directories, and the beep hook.
#include "platform/SystemInfo.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace k3::platform {
namespace {

struct CpuTimes {
    unsigned long long idle = 0, total = 0;
};

// The aggregate "cpu" line: user nice system idle iowait irq softirq steal
// (guest time is already counted in user and nice).
std::optional<CpuTimes> readCpuTimes(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    std::istringstream ls(line);
    std::string label;
    ls >> label;
    if (label != "cpu") return std::nullopt;
    unsigned long long v[8] = {};
    int n = 0;
    while (n < 8 && ls >> v[n]) ++n;
    if (n < 4) return std::nullopt;
    CpuTimes t;
    t.idle = v[3] + v[4];
    for (int i = 0; i < n; ++i) t.total += v[i];
    return t;
}

fs::path userHome() {
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

// XDG_DOCUMENTS_DIR="$HOME/Documents" from user-dirs.dirs; only $HOME-relative
// or absolute values count, as the XDG format allows.
std::optional<fs::path> documentsFromUserDirs(const fs::path& home) {
    fs::path config;
    if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && *c == '/')
        config = c;
    else
        config = home / ".config";
    std::ifstream in(config / "user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "XDG_DOCUMENTS_DIR=";
        std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
        std::string value = line.substr(start + key.size());
        while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
        value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0) {
            std::string rest = value.substr(5);
            if (rest.empty()) return home;
            if (rest[0] != '/') continue;
            return home / rest.substr(1);
        }
        if (!value.empty() && value[0] == '/') return fs::path(value);
    }
    return std::nullopt;
}

std::mutex& beepLock() {   // guards beepHandler()
    static std::mutex m;
    return m;
}
BeepHandler& beepHandler() {
    static BeepHandler h;
    return h;
}

} // namespace

CpuLoadMeter::CpuLoadMeter(fs::path procStat) : file_(std::move(procStat)) {}

int CpuLoadMeter::sample() {
    std::optional<CpuTimes> t = readCpuTimes(file_);
    if (!t) return 0;
    const bool first = !primed_;
    const unsigned long long lastIdle = lastIdle_, lastTotal = lastTotal_;
    primed_ = true;
    lastIdle_ = t->idle;
    lastTotal_ = t->total;
    if (first || t->total <= lastTotal || t->idle < lastIdle) return 0;   // first call, or counters reset
    const unsigned long long dTotal = t->total - lastTotal;
    const unsigned long long dIdle = std::min(t->idle - lastIdle, dTotal);
    // 100 - idle share in percent, +0.5 and truncated, in integers so that a
    // load of exactly x.5 always rounds up. /proc/stat already sums all
    // processors, so there is no division by their number.
    const long long load = static_cast<long long>((200 * (dTotal - dIdle) + dTotal) / (2 * dTotal));
    return static_cast<int>(std::clamp<long long>(load, 0, 100));
}

fs::path documentsFolder() {
    if (const char* d = std::getenv("XDG_DOCUMENTS_DIR"); d && *d) return d;
    const fs::path home = userHome();
    if (std::optional<fs::path> p = documentsFromUserDirs(home)) return *p;
    return home / "Documents";
}

void setBeepHandler(BeepHandler h) {
    std::lock_guard l(beepLock());
    beepHandler() = std::move(h);
}

void Beep(int frequencyHz, int durationMs) {
    BeepHandler h;
    {
        std::lock_guard l(beepLock());
        h = beepHandler();
    }
    if (h) h(frequencyHz, durationMs);
}

} // namespace k3::platform

// The station home and the shipped resources. The home given by --home or
// setProgramFolder wins over the environment and is exported, so that the
// libraries loaded into this process (which read only the environment) and
// the programs it starts agree on one home.
#include "platform/ProgramFolder.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <string_view>
#include <system_error>
#include <unistd.h>

#include "common/K3Logger.h"

#ifndef K3_BUILD_RESOURCE_DIR
#define K3_BUILD_RESOURCE_DIR ""
#endif

namespace fs = std::filesystem;

namespace k3::platform {
namespace {

// Guards every field of State.
std::mutex& stateLock() {
    static std::mutex m;
    return m;
}

struct State {
    std::optional<fs::path> home;       // set by setProgramFolder / --home
    std::optional<fs::path> resources;  // set by setResourceFolder
    fs::path created;                   // last home known to exist
};

State& state() {
    static State s;
    return s;
}

std::string envOr(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

fs::path userHome() {
    std::string home = envOr("HOME");
    if (!home.empty()) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

fs::path absoluteOf(const fs::path& p) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    return (ec ? p : a).lexically_normal();
}

bool unsafeRelative(const fs::path& rel) {
    if (rel.empty() || rel.is_absolute() || rel.has_root_name() || rel.has_root_directory()) return true;
    for (const auto& part : rel)
        if (part == "..") return true;
    return false;
}

// The entry of `dir` named `name` without regard to ASCII letter case; the
// name as spelled when it exists so or nothing matches. Several spellings:
// the first in name order, so the answer does not depend on readdir order.
fs::path entryNoCase(const fs::path& dir, const std::string& name) {
    std::error_code ec;
    fs::path exact = dir / name;
    if (fs::exists(exact, ec)) return exact;
    auto lower = [](std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return s;
    };
    const std::string wanted = lower(name);
    std::optional<fs::path> best;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (lower(it->path().filename().string()) == wanted && (!best || it->path() < *best)) best = it->path();
    return best.value_or(exact);
}

} // namespace

fs::path programFolder() {
    std::lock_guard lock(stateLock());
    State& s = state();
    fs::path home;
    if (s.home) {
        home = *s.home;
    } else if (std::string env = envOr("KORVAN3_HOME"); !env.empty()) {
        home = absoluteOf(env);
    } else {
        home = userHome() / ".local" / "share" / "korvan3";
    }
    if (home != s.created) {
        std::error_code ec;
        fs::create_directories(home, ec);
        if (ec) {
            WriteLog("K3: cannot create the station home " + home.string() + ": " + ec.message());
        } else {
            s.created = home;
        }
    }
    return home;
}

void setProgramFolder(const fs::path& home) {
    std::lock_guard lock(stateLock());
    // An empty path returns to the environment/default lookup (used by tests).
    if (home.empty()) {
        state().home.reset();
        unsetenv("KORVAN3_HOME");
        return;
    }
    fs::path abs = absoluteOf(home);
    state().home = abs;
    setenv("KORVAN3_HOME", abs.c_str(), 1);
}

bool applyHomeArgument(int argc, char** argv) {
    constexpr std::string_view kOpt = "--home";
    std::optional<fs::path> found;
    for (int i = 1; i < argc && argv[i]; ++i) {
        std::string_view a = argv[i];
        if (a == kOpt && i + 1 < argc && argv[i + 1]) {
            found = fs::path(argv[++i]);
        } else if (a.size() > kOpt.size() + 1 && a.substr(0, kOpt.size() + 1) == "--home=") {
            found = fs::path(std::string(a.substr(kOpt.size() + 1)));
        }
    }
    if (!found || found->empty()) return false;
    setProgramFolder(*found);
    return true;
}

fs::path binaryFolder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fs::current_path(ec);
    return exe.parent_path();
}

fs::path resourceFolder() {
    {
        std::lock_guard lock(stateLock());
        if (state().resources) return *state().resources;
    }
    if (std::string env = envOr("KORVAN3_RESOURCES"); !env.empty()) return absoluteOf(env);
    std::error_code ec;
    fs::path installed = (binaryFolder() / ".." / "share" / "korvan3").lexically_normal();
    if (fs::is_directory(installed, ec)) return installed;
    return fs::path(K3_BUILD_RESOURCE_DIR);
}

void setResourceFolder(const fs::path& dir) {
    std::lock_guard lock(stateLock());
    if (dir.empty())
        state().resources.reset();
    else
        state().resources = absoluteOf(dir);
}

fs::path findResource(const fs::path& relative) {
    // Resource names come from settings files (a skin name, a language name):
    // they must not lead out of the home or the resource folder.
    if (unsafeRelative(relative)) {
        WriteLog("K3: refused resource name " + relative.string());
        return {};
    }
    std::error_code ec;
    fs::path own = programFolder() / relative;
    if (fs::exists(own, ec)) return own;
    return resourceFolder() / relative;
}

fs::path findLangFile(const std::string& fileName) {
    if (fileName.empty() || unsafeRelative(fileName) || fs::path(fileName).has_parent_path()) {
        WriteLog("K3: refused language file name " + fileName);
        return {};
    }
    std::error_code ec;
    const fs::path own = entryNoCase(entryNoCase(programFolder(), "Lang"), fileName);
    if (fs::is_regular_file(own, ec)) return own;
    return entryNoCase(entryNoCase(resourceFolder(), "Lang"), fileName);
}

} // namespace k3::platform

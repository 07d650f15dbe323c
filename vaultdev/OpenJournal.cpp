// Journal of open record files, for closing their slots after a crash.
#include "OpenJournal.h"

#include <cstdio>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <unistd.h>

#include "UniqueFd.h"

namespace vaultdev {

// Shared by every journal in the process, so two instances writing to the same directory still get
// distinct entry names. The pre-increment in add makes the first sequence number 1.
std::atomic<std::uint64_t> TOpenJournal::seq_{0};

namespace {

// Start time of a process in clock ticks since boot (field 22 of /proc/<pid>/stat), or "".
std::string processStart(long pid) {
    // The whole stat file is read into one string. A process that no longer exists gives an empty
    // string, so no ')' is found and the result is "".
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The command name in parentheses may itself hold spaces or ')', so the scan starts after the
    // last ')'. The first field read there is field 3, and the loop counts on to field 22.
    auto close = all.rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream rest(all.substr(close + 1));
    std::string field;
    for (int i = 3; i <= 22 && (rest >> field); ++i)
        if (i == 22) return field;
    return {};
}

// Tells whether the process with this pid is still the one that wrote the entry. kill with signal
// 0 only probes whether the pid exists, and any error other than ESRCH counts as present. A start
// time that differs means the pid now belongs to another process.
bool processRuns(long pid, const std::string& start) {
    if (pid <= 0) return false;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
    std::string now = processStart(pid);
    return now.empty() ? true : now == start;   // cannot tell: leave it alone
}

} // namespace

// The prefix ties every entry this instance writes to this process's pid and start time, e.g.
// "4711-123456-". That lets list tell them apart from entries of a dead process that had the same
// pid.
TOpenJournal::TOpenJournal(std::filesystem::path dir) : dir_(std::move(dir)) {
    long pid = static_cast<long>(::getpid());
    prefix_ = std::to_string(pid) + "-" + processStart(pid) + "-";
}

// A failure to create the directory is ignored here; it shows up when the open below fails. The
// entry is three lines: the camera directory, the record name, then "h m s type".
std::filesystem::path TOpenJournal::add(const TOpenEntry& e) {
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    std::filesystem::path file = dir_ / (prefix_ + std::to_string(++seq_) + ".open");
    std::ostringstream text;
    text << e.Path.string() << '\n' << e.Name << '\n' << e.h << ' ' << e.m << ' ' << e.s << ' ' << unsigned(e.RecType) << '\n';
    const std::string body = text.str();
    UniqueFd fd = UniqueFd::open(file, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // fdatasync makes the entry durable before the caller goes on, so a crash right after still
    // leaves it on disk. On any failure the partial file is deleted and an empty path is returned,
    // which remove accepts and ignores.
    if (!fd || !fd.writeAt(body.data(), body.size(), 0) || ::fdatasync(fd.get()) != 0) {
        fd.reset();
        std::filesystem::remove(file, ec);
        return {};
    }
    return file;
}

// An empty path is what add returns on failure, so callers can pass its result straight through.
// Removal errors are swallowed.
void TOpenJournal::remove(const std::filesystem::path& entryFile) {
    if (entryFile.empty()) return;
    std::error_code ec;
    std::filesystem::remove(entryFile, ec);
}

// The two flags choose which entries get parsed: stale reads only those of ended processes,
// openFiles only those of running ones, and the rest come back with entry left nullopt. An
// iteration error ends the listing with what was gathered so far.
std::vector<TOpenJournal::Listed> TOpenJournal::list(bool readRunning, bool readEnded) const {
    std::vector<Listed> result;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (it->path().extension() != ".open") continue;
        Listed l{it->path(), false, std::nullopt};
        long pid = 0;
        char start[32] = {};
        // %31[0-9] stops at the second dash and fits the 32-byte start buffer. A result of 1 means
        // only the pid matched.
        const bool named = std::sscanf(name.c_str(), "%ld-%31[0-9]-", &pid, start) >= 1;
        if (named) l.running = processRuns(pid, start);
        // An entry whose name says nothing of its process is only dropped.
        if (!named || (l.running ? !readRunning : !readEnded)) {
            result.push_back(std::move(l));
            continue;
        }
        std::ifstream f(it->path());
        TOpenEntry e;
        std::string path;
        unsigned h, m, sec, type;
        // Rejects an empty path, a name containing '/', a time outside 00:00:00..23:59:59 and a
        // record type outside 1..9. A rejected entry stays nullopt, and stale hands it back only
        // to be dropped.
        if (std::getline(f, path) && std::getline(f, e.Name) && (f >> h >> m >> sec >> type) && !path.empty() &&
            !e.Name.empty() && e.Name.find('/') == std::string::npos && h < 24 && m < 60 && sec < 60 && type >= 1 &&
            type <= 9) {
            e.Path = path;
            e.h = static_cast<std::uint16_t>(h);
            e.m = static_cast<std::uint16_t>(m);
            e.s = static_cast<std::uint16_t>(sec);
            e.RecType = static_cast<std::uint8_t>(type);
            l.entry = e;
        }
        result.push_back(std::move(l));
    }
    return result;
}

std::vector<TOpenJournal::Stale> TOpenJournal::stale() const {
    std::vector<Stale> result;
    // Only entries whose process has ended are kept, each with its parsed contents or nullopt.
    for (Listed& l : list(false, true))
        if (!l.running) result.push_back({std::move(l.file), std::move(l.entry)});
    return result;
}

std::vector<std::filesystem::path> TOpenJournal::openFiles() const {
    std::vector<std::filesystem::path> result;
    // Unreadable entries of running processes are skipped. Each result is the camera directory
    // joined with the record name.
    for (const Listed& l : list(true, false))
        if (l.running && l.entry) result.push_back(l.entry->Path / l.entry->Name);
    return result;
}

} // namespace vaultdev

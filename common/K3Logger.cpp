/*
 * Appends time-stamped lines to a log file whose path is kept under one mutex. WriteLog builds the
 * line first, then, holding the lock, resolves the path against homeDir and appends through a
 * fresh open, write and close. Because the lock is held, lines from concurrent calls in this
 * process never interleave. Only the first failed write is reported on stderr.
 */
#include "common/K3Logger.h"

#include "common/DateTime.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace k3 {

namespace {

// A function-local static, constructed on the first call.
std::mutex& logMutex() {
    static std::mutex m;
    return m;
}
std::filesystem::path g_file;   // guarded by logMutex()
std::atomic<bool> g_reportedFailure{false};

// Uses KORVAN3_HOME when it is set and non-empty, otherwise the current directory, and "." if even
// that cannot be read.
std::filesystem::path homeDir() {
    const char* h = std::getenv("KORVAN3_HOME");
    if (h && *h) return std::filesystem::path(h);
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    return ec ? std::filesystem::path(".") : cwd;
}

// A relative name lies in the station home, where the program's own
// "Log.txt" lives.
std::filesystem::path resolvedLocked() {
    // Callers must hold logMutex(); an empty name means "Log.txt".
    if (g_file.empty()) return homeDir() / "Log.txt";
    if (g_file.is_relative()) return homeDir() / g_file;
    return g_file;
}

bool appendBytes(const std::filesystem::path& file, const std::string& line) {
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    // A missing directory is created once and the open retried; any other open error fails at
    // once.
    if (fd < 0 && errno == ENOENT && file.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(file.parent_path(), ec);
        fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    }
    if (fd < 0) return false;
    const char* p = line.data();
    std::size_t left = line.size();
    bool ok = true;
    // write may write fewer bytes than asked or be interrupted, so the loop continues until every
    // byte is out or a real error occurs.
    while (left > 0) {
        ssize_t w = ::write(fd, p, left);
        if (w < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        p += w;
        left -= static_cast<std::size_t>(w);
    }
    if (::close(fd) != 0) ok = false;
    return ok;
}

} // namespace

void setLogFile(const std::filesystem::path& file) {
    std::lock_guard lk(logMutex());
    g_file = file;
}

std::filesystem::path logFile() {
    std::lock_guard lk(logMutex());
    return resolvedLocked();
}

bool WriteLog(const std::string& text) {
    // The time stamp is taken before the lock, so it records when the call was made, not when the
    // lock was won.
    std::string line = logStamp(now());
    line += " : ";
    line += text;
    line += "\r\n";
    std::lock_guard lk(logMutex());
    std::filesystem::path file = resolvedLocked();
    // One write() of the whole line with O_APPEND: the line reaches the file
    // (kernel) before the call returns, and a crash loses nothing written.
    if (appendBytes(file, line)) return true;
    // errno from the failed call is saved before fprintf can change it.
    int err = errno;
    // exchange sets the flag for the rest of the process, so later failures stay silent even after
    // successful writes in between.
    if (!g_reportedFailure.exchange(true))
        std::fprintf(stderr, "Korvan3: cannot write the diagnostic log %s: %s\n", file.c_str(), std::strerror(err));
    return false;
}

} // namespace k3

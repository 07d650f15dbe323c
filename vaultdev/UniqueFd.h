// RAII owner of a POSIX file descriptor and the few positioned I/O calls the
// index code needs (full reads and writes at an offset, retried on EINTR).
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vaultdev {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        if (this != &o) { reset(); fd_ = std::exchange(o.fd_, -1); }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    static UniqueFd open(const std::filesystem::path& p, int flags, mode_t mode = 0644) {
        int fd;
        do { fd = ::open(p.c_str(), flags | O_CLOEXEC, mode); } while (fd < 0 && errno == EINTR);
        return UniqueFd(fd);
    }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset() { if (fd_ >= 0) ::close(fd_); fd_ = -1; }

    // Reads up to n bytes at off; returns the count read (short only at end of file) or -1.
    long readAt(void* buf, std::size_t n, std::uint64_t off) const {
        std::size_t got = 0;
        while (got < n) {
            ssize_t r = ::pread(fd_, static_cast<char*>(buf) + got, n - got, static_cast<off_t>(off + got));
            if (r < 0) { if (errno == EINTR) continue; return -1; }
            if (r == 0) break;
            got += static_cast<std::size_t>(r);
        }
        return static_cast<long>(got);
    }
    bool writeAt(const void* buf, std::size_t n, std::uint64_t off) const {
        std::size_t put = 0;
        while (put < n) {
            ssize_t r = ::pwrite(fd_, static_cast<const char*>(buf) + put, n - put, static_cast<off_t>(off + put));
            if (r < 0) { if (errno == EINTR) continue; return false; }
            if (r == 0) return false;
            put += static_cast<std::size_t>(r);
        }
        return true;
    }
    // Size of the file, or -1.
    long long size() const {
        struct stat st {};
        return ::fstat(fd_, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
    }

private:
    int fd_ = -1;
};

} // namespace vaultdev

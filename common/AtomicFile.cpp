/*
 * Replaces a file by writing the bytes to a hidden temporary file in the same folder, syncing it,
 * renaming it over the target and then syncing the folder, so a reader finds either the old
 * content or the new. It also reads a whole file, up to a byte limit.
 */
#include "common/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace k3 {

namespace {

// write may accept fewer bytes than asked, so the loop advances and retries; EINTR is retried, and
// any other error returns false.
bool writeAll(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

void fsyncDir(const std::filesystem::path& dir) {
    // An empty parent means the current folder, so "." is synced; if the folder cannot be opened
    // the sync is skipped without error.
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

bool writeFileAtomically(const std::filesystem::path& file, std::span<const std::uint8_t> bytes, FileMode mode) {
    std::error_code ec;
    std::filesystem::path dir = file.parent_path();
    if (!dir.empty()) std::filesystem::create_directories(dir, ec);

    // Kept in the same folder so the rename never crosses file systems; for "cfg.ini" the name is
    // ".cfg.ini.tmp" followed by six random characters from mkstemp.
    std::string tmpl = (dir.empty() ? std::filesystem::path(".") : dir) / ("." + file.filename().string() + ".tmpXXXXXX");
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return false;
    const mode_t perm = mode == FileMode::Private ? 0600 : 0644;
    ::fchmod(fd, perm);
    bool ok = writeAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(tmpl.c_str(), file.c_str()) != 0) ok = false;
    // On any failure the temporary file is removed and the target is left as it was.
    if (!ok) {
        ::unlink(tmpl.c_str());
        return false;
    }
    fsyncDir(dir);
    return true;
}

bool writeFileAtomically(const std::filesystem::path& file, std::string_view text, FileMode mode) {
    return writeFileAtomically(
        file, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), mode);
}

std::optional<std::vector<std::uint8_t>> readWholeFile(const std::filesystem::path& file, std::size_t maxBytes) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<std::uint8_t> out;
    std::uint8_t chunk[65536];
    // Stops at maxBytes even when the file is longer. A 102400-byte file reads 65536, then 36864,
    // then 0 bytes.
    while (out.size() < maxBytes) {
        std::size_t want = std::min(sizeof(chunk), maxBytes - out.size());
        ssize_t r = ::read(fd, chunk, want);
        if (r < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (r == 0) break;
        out.insert(out.end(), chunk, chunk + r);
    }
    ::close(fd);
    return out;
}

} // namespace k3

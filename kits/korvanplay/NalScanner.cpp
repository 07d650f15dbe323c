// Block-wise Annex B scan. Each block is read behind a copy of the previous
// block's last three bytes, so that start codes split across two blocks are
// found once; only units whose 0x01 byte lies in the new data are taken.
#include "NalScanner.h"

#include "common/TimingSei.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace k3::play {

namespace {

constexpr std::size_t kOverlap = 3;

// Reads until `n` bytes or end of file; -1 on error.
long long readFull(int fd, std::uint8_t* dst, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, dst + got, n - got);
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<long long>(got);
}

// The unit whose end has not been seen yet.
struct Pending {
    std::uint64_t startCodeOffset = 0;
    std::uint64_t payloadOffset = 0;
    std::array<std::uint8_t, kNalHeadBytes> head{};
    std::size_t headLen = 0;
};

void deliver(Pending& p, std::uint64_t endOffset, bool atEof, const std::function<void(const NalUnit&)>& onNal) {
    std::uint64_t size = endOffset - p.payloadOffset;
    std::size_t headLen = static_cast<std::size_t>(std::min<std::uint64_t>(p.headLen, size));
    if (size <= kNalHeadBytes) {
        // trailing_zero_8bits belong to no unit; a timing SEI must end in its stop bit.
        while (headLen > 0 && p.head[headLen - 1] == 0) --headLen;
        size = headLen;
    }
    if (size == 0) return;
    NalUnit nal;
    nal.startCodeOffset = p.startCodeOffset;
    nal.payloadOffset = p.payloadOffset;
    nal.size = size;
    nal.head = std::span<const std::uint8_t>(p.head.data(), headLen);
    nal.endsAtEof = atEof;
    onNal(nal);
}

} // namespace

bool scanNalUnits(int fd, const std::function<void(const NalUnit&)>& onNal, std::size_t blockBytes,
                  std::uint64_t firstOffset) {
    blockBytes = std::max<std::size_t>(blockBytes, 1);
    // No larger than what is left of the file (a small file is measured
    // often while it grows), and left uninitialised: it is read into.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0) {
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        const auto left = static_cast<std::uint64_t>(st.st_size) - static_cast<std::uint64_t>(std::max<off_t>(at, 0));
        if (left + 1 < blockBytes) blockBytes = static_cast<std::size_t>(left + 1);
    }
    const std::unique_ptr<std::uint8_t[]> storage(new std::uint8_t[kOverlap + blockBytes]);
    const std::span<std::uint8_t> buf(storage.get(), kOverlap + blockBytes);
    std::fill_n(buf.begin(), kOverlap, std::uint8_t{0xFF});   // no start code before the file
    Pending pending;
    bool havePending = false;
    std::uint64_t dataOffset = firstOffset;   // file offset of buf[kOverlap]

    for (;;) {
        const long long got = readFull(fd, buf.data() + kOverlap, blockBytes);
        if (got < 0) return false;
        if (got == 0) break;
        const std::size_t len = kOverlap + static_cast<std::size_t>(got);
        const std::span<const std::uint8_t> data(buf.data(), len);
        const std::uint64_t base = dataOffset - kOverlap;   // file offset of buf[0] (may wrap for block 0)

        if (havePending && pending.headLen < kNalHeadBytes) {
            const std::size_t n = std::min(kNalHeadBytes - pending.headLen, len - kOverlap);
            std::memcpy(pending.head.data() + pending.headLen, buf.data() + kOverlap, n);
            pending.headLen += n;
        }

        std::size_t from = 0;
        for (;;) {
            std::size_t codeLen = 0;
            const std::size_t pos = sei::findStartCode(data, from, &codeLen);
            if (pos >= len) break;
            from = pos + codeLen;
            if (from - 1 < kOverlap) continue;   // found with the previous block already
            if (havePending) deliver(pending, base + pos, false, onNal);
            pending.startCodeOffset = base + pos;
            pending.payloadOffset = base + from;
            pending.headLen = std::min(kNalHeadBytes, len - from);
            std::memcpy(pending.head.data(), buf.data() + from, pending.headLen);
            havePending = true;
        }

        dataOffset += static_cast<std::uint64_t>(got);
        std::memmove(buf.data(), buf.data() + len - kOverlap, kOverlap);
    }
    if (havePending) deliver(pending, dataOffset, true, onNal);
    return true;
}

} // namespace k3::play

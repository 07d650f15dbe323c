// Index layout and the lock-free slot-table reader.
#include "IndexFile.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "UniqueFd.h"
#include "common/LittleEndian.h"

namespace vaultdev {

// The image is kInitialSize(64) = 518656 bytes. The header holds the magic at 0, the signature at
// 8, the description offset at 12, D at 16, the file size at 20 and 0 at 24, with the description
// at 28 to 59. The zero arrays from 64 mark every slot as empty.
std::vector<std::uint8_t> makeIndexImage() {
    const std::uint32_t d = idx::kWriterDataOffset;
    std::vector<std::uint8_t> image(idx::kInitialSize(d), 0);
    k3::RecordWriter w(image);
    w.putBytes(0, idx::kMagic, 8);
    w.put<std::uint32_t>(8, idx::kSignature);
    w.put<std::uint32_t>(12, idx::kDescriptionOffset);
    w.put<std::uint32_t>(16, d);
    w.put<std::uint32_t>(20, idx::kInitialSize(d));
    w.put<std::uint32_t>(24, 0);
    w.putBytes(idx::kDescriptionOffset, idx::kDescription, 32);
    return image;
}

std::optional<std::uint32_t> checkIndexHeader(const std::uint8_t* h) {
    // Only the first four bytes of the magic and the high half of the signature are checked. With
    // little-endian storage, 0x12B7 sits at offset 10. D is returned unchecked.
    if (std::memcmp(h, "KVI_", 4) != 0) return std::nullopt;
    if (k3::loadLE<std::uint16_t>(h + 10) != idx::kSignatureHigh) return std::nullopt;
    return k3::loadLE<std::uint32_t>(h + 16);
}

std::size_t readSlotTable(const std::filesystem::path& file, char letter, std::vector<TRecordItem>& out,
                          std::size_t maxCount, int retryMs) {
    // The vector is grown to maxCount, read into past its old end, then shrunk. For example, 10
    // items with maxCount 100 give room 90, and 7 read leaves 17.
    if (out.size() >= maxCount) return 0;
    std::size_t start = out.size();
    out.resize(maxCount);
    std::size_t n = readSlotTable(file, letter, out.data() + start, maxCount - start, retryMs);
    out.resize(start + n);
    return n;
}

std::size_t readSlotTable(const std::filesystem::path& file, char letter, TRecordItem* out, std::size_t room,
                          int retryMs) {
    if (room == 0) return 0;
    UniqueFd fd = UniqueFd::open(file, O_RDONLY);
    if (!fd) return 0;
    std::uint8_t header[24];
    // A file shorter than the header adds nothing.
    if (fd.readAt(header, sizeof header, 0) != static_cast<long>(sizeof header)) return 0;
    auto d = checkIndexHeader(header);
    if (!d) return 0;
    // One read of the three arrays into a buffer kept per thread: a fresh
    // half-megabyte allocation would cost more page faults than the read.
    thread_local std::unique_ptr<std::uint8_t[]> arrays = std::make_unique_for_overwrite<std::uint8_t[]>(idx::kArraysSize);
    // All three arrays are read from D in one call. If they do not fit before the end of the file,
    // nothing is added.
    if (fd.readAt(arrays.get(), idx::kArraysSize, *d) != static_cast<long>(idx::kArraysSize)) return 0;
    const std::uint8_t* types = arrays.get() + idx::kTypeArray;
    const std::uint8_t* durations = arrays.get() + idx::kDurationArray;
    const std::uint8_t* pointers = arrays.get() + idx::kPointerArray;

    std::size_t count = 0;
    // The drive letter goes into the top byte of each item's Duration.
    const std::uint32_t letterBits = static_cast<std::uint32_t>(static_cast<std::uint8_t>(letter)) << 24;
    for (std::uint32_t j = 0; j < idx::kSlots && count < room; ++j) {
        const std::uint32_t type = types[j];
        // A type of 0 marks an empty second.
        if (type == 0) continue;
        const std::uint32_t dur16 = durations[2 * j] | (static_cast<std::uint32_t>(durations[2 * j + 1]) << 8);
        // A slot marked kOpen is skipped; it is not listed.
        if (dur16 == idx::kOpen) continue;
        const std::uint8_t* p = pointers + 3 * j;
        std::uint32_t ptr = p[0] | (p[1] << 8) | (static_cast<std::uint32_t>(p[2]) << 16);
        std::uint32_t seconds = dur16;
        // Extra reads happen only for a busy pointer or a duration stored in a block.
        if (ptr >= idx::kPointerBusy || dur16 == idx::kLong) [[unlikely]] {
            // A writer may be linking a new block: wait a little and look again.
            for (int reads = 1; ptr >= idx::kPointerBusy && reads < 5; ++reads) {
                std::this_thread::sleep_for(std::chrono::milliseconds(retryMs));
                std::uint8_t b[3];
                if (fd.readAt(b, 3, std::uint64_t(*d) + idx::kPointerArray + 3ull * j) != 3) break;
                ptr = b[0] | (b[1] << 8) | (static_cast<std::uint32_t>(b[2]) << 16);
            }
            // A pointer still busy after the retries drops the slot.
            if (ptr >= idx::kPointerBusy) continue;
            if (dur16 == idx::kLong) {
                std::uint8_t b[4];
                // A long duration is the first four bytes of extension block ptr. For example, ptr
                // 2029 is read at 2029*256 = 519424, and a short read gives 0 seconds.
                seconds = fd.readAt(b, 4, std::uint64_t(ptr) * idx::kBlockSize) == 4 ? k3::loadLE<std::uint32_t>(b) : 0;
            }
        }
        // j is below 86400, so the second of the day fits the low 24 bits under the type byte.
        out[count].RecTimeAndChar = (type << 24) | j;
        // The seconds are cut to 24 bits to leave room for the drive letter.
        out[count].Duration = letterBits | (seconds & 0xFFFFFF);
        ++count;
    }
    return count;
}

} // namespace vaultdev

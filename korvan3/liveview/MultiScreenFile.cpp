// Reading and writing "ms_%d.o"; see MultiScreenFile.h.
#include "korvan3/liveview/MultiScreenFile.h"

#include "common/AtomicFile.h"
#include "common/LittleEndian.h"

#include <cstring>
#include <string>

namespace k3 {
namespace {

// Offsets within the 30-byte record: version byte, signature length byte followed by its text,
// type, then count.
constexpr std::size_t kVersionOffset = 0;
constexpr std::size_t kSignatureOffset = 1;
constexpr std::size_t kSignatureCapacity = 20;
constexpr std::size_t kTypeOffset = 22;
constexpr std::size_t kCountOffset = 26;
// The signature's length without the terminating NUL of the literal.
constexpr std::size_t kSignatureLength = sizeof(kMultiScreenSignature) - 1;
static_assert(kSignatureLength == 14);
// The length byte plus 20 signature bytes after the version byte end the header at 22, where the
// type begins.
static_assert(kSignatureOffset + 1 + kSignatureCapacity == kMultiScreenHeaderSize);
// The 4-byte count at 26 ends the record at exactly 30 bytes.
static_assert(kCountOffset + 4 == kMultiScreenFileSize);

} // namespace

std::filesystem::path multiScreenFilePath(const std::filesystem::path& folder, std::int32_t screenNum)
{
    // For screen 3 the result is folder/ms_3.o.
    return folder / ("ms_" + std::to_string(screenNum) + ".o");
}

std::array<std::uint8_t, kMultiScreenFileSize> encodeMultiScreenFile(const TMultiScreenRecord& r)
{
    // Value-initialised, so every byte the writer does not set, among them signature bytes 16 to
    // 21, is written as zero.
    std::array<std::uint8_t, kMultiScreenFileSize> bytes{};   // the unused signature bytes are zero
    RecordWriter w(bytes);
    w.put<std::uint8_t>(kVersionOffset, kMultiScreenFileVersion);
    w.put<std::uint8_t>(kSignatureOffset, static_cast<std::uint8_t>(kSignatureLength));
    w.putBytes(kSignatureOffset + 1, kMultiScreenSignature, kSignatureLength);
    w.put<std::int32_t>(kTypeOffset, r.ScreenType);
    w.put<std::int32_t>(kCountOffset, r.FCount);
    return bytes;
}

std::optional<TMultiScreenRecord> decodeMultiScreenFile(std::span<const std::uint8_t> bytes)
{
    // Only the first 30 bytes are read; anything after them is ignored.
    if (bytes.size() < kMultiScreenFileSize) return std::nullopt;
    RecordReader r(bytes);
    if (r.get<std::uint8_t>(kVersionOffset) != kMultiScreenFileVersion) return std::nullopt;
    // The length byte must be exactly 14 before the text is compared, so a signature that merely
    // starts with the same characters is refused.
    if (r.get<std::uint8_t>(kSignatureOffset) != kSignatureLength) return std::nullopt;
    if (std::memcmp(bytes.data() + kSignatureOffset + 1, kMultiScreenSignature, kSignatureLength) != 0)
        return std::nullopt;
    return TMultiScreenRecord{r.get<std::int32_t>(kTypeOffset), r.get<std::int32_t>(kCountOffset)};
}

bool writeMultiScreenFile(const std::filesystem::path& file, const TMultiScreenRecord& r)
{
    const auto bytes = encodeMultiScreenFile(r);
    // The 30 encoded bytes are handed over in one call; the result is the helper's success flag.
    return writeFileAtomically(file, std::span<const std::uint8_t>(bytes), FileMode::Private);
}

std::optional<TMultiScreenRecord> readMultiScreenFile(const std::filesystem::path& file)
{
    // A foreign file may be large; only the first record matters.
    const auto bytes = readWholeFile(file, 4096);
    if (!bytes) return std::nullopt;
    return decodeMultiScreenFile(*bytes);
}

std::int64_t multiScreenCountValue(const TMultiScreenRecord& r)
{
    // A non-zero type is a mosaic, so type 3 gives 67; type 0 gives FCount unchanged, for example
    // 4.
    if (r.ScreenType != 0) return static_cast<std::int64_t>(r.ScreenType) + 64;
    return r.FCount;
}

} // namespace k3

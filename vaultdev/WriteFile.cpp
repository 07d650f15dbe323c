// Record-file handles and their index slot.
#include "WriteFile.h"

#include <cstring>

#include "ArchivePaths.h"
#include "IndexFile.h"
#include "OpenJournal.h"
#include "PlayerLibrary.h"
#include "UniqueFd.h"
#include "Vaultdev.hpp"
#include "common/AtomicFile.h"
#include "common/K3Logger.h"
#include "common/LittleEndian.h"
#include "platform/MessageBox.h"

namespace vaultdev {

std::mutex& IndexLock() {
    static std::mutex lock;
    return lock;
}

namespace {

// Failures while marking or updating a slot are shown without blocking: the
// caller is a thread that records video.
void showIoError() { k3::platform::MessageBoxAsync("IO error", "", k3::platform::MB_OK); }

void put24(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
}

// Opens an index for writing and checks it; returns D, or nullopt when the
// file is absent, foreign, or too short to hold its arrays (writing into such
// a file would only make it bigger, never readable).
std::optional<std::uint32_t> openChecked(const std::filesystem::path& file, UniqueFd& fd) {
    fd = UniqueFd::open(file, O_RDWR);
    if (!fd) return std::nullopt;
    std::uint8_t header[24];
    if (fd.readAt(header, sizeof header, 0) != static_cast<long>(sizeof header)) return std::nullopt;
    auto d = checkIndexHeader(header);
    if (!d || fd.size() < static_cast<long long>(*d) + idx::kArraysSize) return std::nullopt;
    return d;
}

} // namespace

TWriteFile::TWriteFile(TVaultdev& owner, std::filesystem::path path, k3::TDateTime date, std::uint32_t sizeLim,
                       std::uint8_t recType, char exChar)
    : Owner(owner), Path(std::move(path)), Date(date), SizeLim(sizeLim), RecType(recType), ExChar(exChar) {
    const int second = k3::secondOfDay(Owner.clock());
    h = static_cast<std::uint16_t>(second / 3600);
    m = static_cast<std::uint16_t>(second / 60 % 60);
    s = static_cast<std::uint16_t>(second % 60);
    Name = recordFileName(h, m, s, RecType, ExChar);
    // The journal entry goes first: a crash after it but before the slot is
    // marked is recovered the same way as one after.
    journalEntry_ = Owner.journal().add(TOpenEntry{Path, Name, h, m, s, RecType});
    try {
        WriteToIdxFile(idx::kOpen, idx::kMarkOpen, true);
    } catch (...) {
        Owner.journal().remove(journalEntry_);
        closed_ = true;
        throw;
    }
}

TWriteFile::TWriteFile(TVaultdev& owner, const TOpenEntry& left, std::filesystem::path entryFile)
    : Owner(owner), Path(left.Path), Name(left.Name), RecType(left.RecType), h(left.h), m(left.m), s(left.s),
      recovering_(true), journalEntry_(std::move(entryFile)) {}

TWriteFile::~TWriteFile() {
    if (!closed_) Close();
}

std::filesystem::path TWriteFile::IndexFile() const { return Path / idx::kFileName; }

void TWriteFile::CreateIdxFile() {
    std::error_code ec;
    std::filesystem::create_directories(Path, ec);
    // Written aside and renamed, so a crash never leaves a half-made index.
    const auto image = makeIndexImage();
    k3::writeFileAtomically(IndexFile(), std::span<const std::uint8_t>(image), k3::FileMode::Normal);
}

void TWriteFile::WriteToIdxFile(std::uint32_t value, std::uint32_t mark, bool force) {
    std::lock_guard lock(IndexLock());
    const std::uint32_t e = Second();
    std::error_code ec;
    if (!std::filesystem::exists(IndexFile(), ec)) {
        if (recovering_) return;   // nothing to close in an index that is gone
        CreateIdxFile();
    }
    UniqueFd fd;
    auto d = openChecked(IndexFile(), fd);
    if (!d) return;
    const std::uint64_t D = *d;

    std::uint8_t dur[2];
    k3::storeLE<std::uint16_t>(dur, (value < idx::kOpen || force) ? static_cast<std::uint16_t>(value) : idx::kLong);
    if (!fd.writeAt(dur, 2, D + idx::kDurationArray + 2ull * e)) showIoError();

    std::uint8_t p[3];
    if (fd.readAt(p, 3, D + idx::kPointerArray + 3ull * e) != 3) throw IndexError("IO error");
    const std::uint32_t ptr = p[0] | (p[1] << 8) | (static_cast<std::uint32_t>(p[2]) << 16);

    std::uint8_t block[idx::kBlockSize] = {};
    k3::storeLE<std::uint32_t>(block, value);
    k3::storeLE<std::uint32_t>(block + 4, mark);
    if (ptr != 0 && ptr < idx::kPointerBusy) {
        if (!fd.writeAt(block, 8, std::uint64_t(ptr) * idx::kBlockSize)) showIoError();
    } else {
        long long end = fd.size();
        // Blocks start at multiples of 256; a file of odd length gets its block after the padding.
        if (end >= 0) end = (end + idx::kBlockSize - 1) / idx::kBlockSize * idx::kBlockSize;
        if (end < 0 || static_cast<std::uint64_t>(end) >= idx::kMaxFileSize) throw IndexError("IO error: too big file?");
        if (!fd.writeAt(block, sizeof block, static_cast<std::uint64_t>(end))) showIoError();
        put24(p, static_cast<std::uint32_t>(end / idx::kBlockSize));
        if (!fd.writeAt(p, 3, D + idx::kPointerArray + 3ull * e)) showIoError();
    }
    // Last, so that a reader that sees the type also sees the rest of the slot.
    if (!fd.writeAt(&RecType, 1, D + idx::kTypeArray + e)) showIoError();
    // The final state of a slot is durable before it is reported and before
    // its journal entry goes; intermediate flushes are covered by the journal.
    if (durable_) ::fdatasync(fd.get());
}

void TWriteFile::DeleteFromIdxFile() {
    std::lock_guard lock(IndexLock());
    const std::uint32_t e = Second();
    UniqueFd fd;
    auto d = openChecked(IndexFile(), fd);
    if (!d) throw IndexError("IO error");
    const std::uint64_t D = *d;
    const std::uint8_t zero[3] = {0, 0, 0};
    if (!fd.writeAt(zero, 1, D + idx::kTypeArray + e) || !fd.writeAt(zero, 2, D + idx::kDurationArray + 2ull * e) ||
        !fd.writeAt(zero, 3, D + idx::kPointerArray + 3ull * e))
        throw IndexError("IO error");
    if (durable_) ::fdatasync(fd.get());
}

bool TWriteFile::flushImpl() {
    std::string stage = "TWriteFile.Flush = start";
    try {
        TPlayerLibrary& player = Owner.player();
        const std::string file = FilePath().string();
        std::int32_t time = 0;
        stage = "TWriteFile.Flush = _OpenFile(" + file + ")";
        const std::uint32_t handle = player.OpenFile(file);
        if (handle != 0) {
            stage = "TWriteFile.Flush = Before GetFileTime";
            stage = "TWriteFile.Flush = _GetFileTime(" + std::to_string(handle) + ")";
            time = player.GetFileTime(handle);
            stage = "TWriteFile.Flush = _CloseFile(" + std::to_string(handle) + ")";
            player.CloseFile(handle);
        }
        if (time > 0) {
            stage = "TWriteFile.Flush =  WriteToIdxFile(" + std::to_string(time) + ", 5, false)";
            WriteToIdxFile(static_cast<std::uint32_t>(time), idx::kMarkClosed, false);
        } else {
            stage = "TWriteFile.Flush =  DeleteFromIdxFile()";
            DeleteFromIdxFile();
        }
        return true;
    } catch (...) {
        k3::WriteLog("FileName = " + FilePath().string() + " | (" + stage + ")");
        return false;
    }
}

void TWriteFile::Flush() { flushImpl(); }

bool TWriteFile::Close() {
    if (closed_) return true;
    closed_ = true;
    std::string stage = "TWriteFile.Destroy = start";
    try {
        stage = "TWriteFile.Destroy = Flush()";
        durable_ = true;
        const bool stored = flushImpl();
        stage = "TWriteFile.Destroy = inherited";
        // An entry whose slot could not be closed stays for the next start to retry.
        if (stored || recovering_) Owner.journal().remove(journalEntry_);
        return true;
    } catch (...) {
        k3::WriteLog("FileName = " + FilePath().string() + " | (" + stage + ")");
        return false;
    }
}

} // namespace vaultdev

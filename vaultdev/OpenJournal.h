// The journal of open record files: one small file per open record-file
// handle, beside the catalogue, written (and synced) when a file begins and
// removed once its index slot is closed for good. After a crash or kill the
// next local instance finds the entries of dead processes and closes their
// slots, so the work is proportional to the files left open, not to the
// archive.
//
// An entry is named "<pid>-<process start>-<seq>.open" so that entries of a
// process that is still running (this one included) are never touched.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vaultdev {

struct TOpenEntry {
    std::filesystem::path Path;   // camera directory
    std::string Name;             // record file name
    std::uint16_t h = 0, m = 0, s = 0;
    std::uint8_t RecType = 1;
};

class TOpenJournal {
public:
    explicit TOpenJournal(std::filesystem::path dir);

    // Writes and syncs an entry; returns its file (empty when it could not be written).
    std::filesystem::path add(const TOpenEntry& e);
    void remove(const std::filesystem::path& entryFile);

    struct Stale {
        std::filesystem::path file;
        std::optional<TOpenEntry> entry;   // nullopt: unreadable, just drop it
    };
    // Entries left by processes that no longer run.
    std::vector<Stale> stale() const;
    // The record files (camera directory / name) that processes still running,
    // this one included, have open.
    std::vector<std::filesystem::path> openFiles() const;

    const std::filesystem::path& dir() const { return dir_; }

private:
    // Every entry with whether its process runs; the entry itself is nullopt
    // when unreadable.
    struct Listed {
        std::filesystem::path file;
        bool running = false;
        std::optional<TOpenEntry> entry;
    };
    std::vector<Listed> list(bool readRunning, bool readEnded) const;

    std::filesystem::path dir_;
    std::string prefix_;                  // "<pid>-<start>-"
    static std::atomic<std::uint64_t> seq_;
};

} // namespace vaultdev

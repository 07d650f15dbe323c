// TWriteFile: the handle of one open record file. It owns the file's slot in
// the camera's day index: marks it open when created, stores the measured
// playing time at every Flush, and closes (or empties) it when destroyed.
//
// Every index write of the process holds IndexLock(). Writes touch only the
// slot's bytes, the type byte last, so lock-free readers never see a type
// without its duration and pointer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>

#include "common/DateTime.h"

namespace vaultdev {

class TVaultdev;
struct TOpenEntry;

// The one lock of all index writes in the process.
std::mutex& IndexLock();

// The errors the index routines raise; caught and logged by their callers.
class IndexError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TWriteFile {
public:
    // Reads the clock for h, m, s and marks the slot open. Throws IndexError.
    TWriteFile(TVaultdev& owner, std::filesystem::path path, k3::TDateTime date, std::uint32_t sizeLim,
               std::uint8_t recType, char exChar);
    // Takes over a file that a dead process left open (from the journal
    // entry `entryFile`); never creates a missing index.
    TWriteFile(TVaultdev& owner, const TOpenEntry& left, std::filesystem::path entryFile);
    // Runs Close() when not yet closed.
    ~TWriteFile();
    TWriteFile(const TWriteFile&) = delete;
    TWriteFile& operator=(const TWriteFile&) = delete;

    // Stores the playing time reached so far (or empties the slot when the
    // file does not play). Never fails; errors are logged.
    void Flush();
    // The last Flush and the journal entry's removal. False when an error was
    // caught on the way (logged).
    bool Close();

    // value: playing time or 0xFFFE (open); mark: 0 open, 5 closed.
    void WriteToIdxFile(std::uint32_t value, std::uint32_t mark, bool force);
    void DeleteFromIdxFile();

    std::filesystem::path IndexFile() const;
    std::filesystem::path FilePath() const { return Path / Name; }
    std::uint32_t Second() const { return h * 3600u + m * 60u + s; }

    TVaultdev& Owner;
    std::filesystem::path Path;   // camera directory
    std::string Name;
    k3::TDateTime Date = 0;
    std::uint32_t SizeLim = 0;
    std::uint8_t RecType = 1;
    char ExChar = 'a';
    std::uint16_t h = 0, m = 0, s = 0;

private:
    void CreateIdxFile();
    bool flushImpl();
    bool closed_ = false;
    bool recovering_ = false;
    bool durable_ = false;   // the final flush syncs the index
    std::filesystem::path journalEntry_;
};

} // namespace vaultdev

// TVaultdev: a library instance. The local one owns the record-disk list and
// its free-space policy, the cleaner thread, the catalogue "ArchiveList.ini",
// the journal of open record files, and answers the archive queries from the
// catalogue and the day indexes. The remote variant (TRemoteVaultdev) answers
// the four virtual queries over the network and sets none of the local parts up.
//
// Locks, always taken in this order when nested:
//   1. ArchiveFile (its Lock/UnLock)  - every group of catalogue reads and writes
//   2. DriveListCS                    - DriveList, FDiskLetters, lettersC_
//   3. parser (its Lock/UnLock)       - the shared "/"-splitter
// IndexLock() (WriteFile.h) guards index writes and is never held with these.
// callbackLock_ guards the event callback and is never held while it runs.
// archiveTreeLock_ makes "a camera directory holds no open recording, so it
// goes" one step against a record file that begins in it: the cleaner holds
// it while it checks the journal and removes the directory's index and the
// directory; PrepareFileName holds it from creating the directory until the
// file's journal entry exists. Nothing else is taken inside it but the
// journal's files.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Disk.h"
#include "IniFileThreadSafe.h"
#include "ManualResetEvent.h"
#include "OpenJournal.h"
#include "PlayerLibrary.h"
#include "Vaultdev.h"
#include "common/DateTime.h"
#include "common/IniFile.h"
#include "common/LineParser.h"
#include "platform/Volumes.h"

namespace vaultdev {

class TDiskCleaner;
class TWriteFile;

// What a local instance works on; tests replace the volumes, the player
// library and the clock.
struct TVaultdevEnvironment {
    std::filesystem::path home;                                    // catalogue, journal
    std::shared_ptr<k3::platform::VolumeTable> volumes;            // drive letters -> directories, free space
    std::shared_ptr<TPlayerLibrary> player;                        // measures record files
    std::function<k3::TDateTime()> clock = [] { return k3::now(); };
    bool startCleaner = true;
    // How long the cleaner's first check waits for the host to apply its
    // saved disk-full action (SetDiskFullAction) before it takes the default.
    int diskFullActionWaitMs = 5000;

    // The process-wide volume table, KorvanPlay, the program folder.
    static TVaultdevEnvironment system();
};

class TVaultdev {
public:
    // A local instance: disks, catalogue, journal recovery, cleaner thread.
    TVaultdev(std::int64_t reservedSpace, const std::string& diskLetters, TVaultdevEnvironment env);
    virtual ~TVaultdev();
    TVaultdev(const TVaultdev&) = delete;
    TVaultdev& operator=(const TVaultdev&) = delete;

    bool isLocal() const { return local_; }

    // --- disks and policy
    void AddDrives(const std::string& letters);
    void DelDrives(const std::string& letters);
    std::string GetFullDiskList() const;
    std::string DiskLetters() const;
    // Pointer to the letters, valid until the list next changes.
    const char* DiskLettersC() const;
    void SetMinFreeSize(std::int64_t bytes);
    std::int64_t ReservedSpace() const { return FReservedSpace.load(); }
    void SetDiskFullAction(std::uint8_t action);
    std::uint8_t GetDiskFullAction() const { return DiskFullAction; }
    // The cleaner's first check: waits until the host has applied its saved
    // action, at most diskFullActionWaitMs; false when `stop` ended the wait.
    bool WaitForDiskFullAction(const std::atomic<bool>& stop);
    using EventCallBack = std::function<void(std::int32_t code, const std::string& text)>;
    void SetEventCallBack(EventCallBack cb);
    std::optional<TDisk> ChooseDisk(std::int64_t size) const;
    bool NeedCleaning() const;
    // One cleaning pass; `stop` ends it early (the instance is going away).
    void CleanOldestDays(const std::atomic<bool>& stop);
    bool DeleteDayOnDisk(const TDisk& disk, const std::string& date);
    // Deletes a directory tree, except the directories that hold a record
    // file still open for writing (by this or another process of this
    // machine, as the journal of open files says). True when it is gone.
    bool DeleteDirTree(const std::filesystem::path& path);
    std::vector<TDisk> DisksSnapshot() const;

    // --- record files
    // The new handle, or nullptr (fileName then empty). A path longer than
    // `capacity` - 1 bytes is refused (the caller could not create the file).
    std::unique_ptr<TWriteFile> PrepareFileName(k3::TDateTime startTime, const std::string& camName,
                                                std::uint8_t recType, const std::string& serverName,
                                                std::string& fileName, std::size_t capacity, std::uint32_t fileSize);
    // Closes the slots that dead processes left open; returns how many entries were handled.
    std::size_t RecoverOpenFiles();

    // --- queries (the four virtual ones are answered remotely by TRemoteVaultdev)
    virtual std::int32_t GetServerList(std::uint8_t* names, std::int32_t maxCount, k3::TDateTime date);
    virtual std::int32_t GetCamList(const std::string& server, std::uint8_t* names, std::int32_t maxCount);
    virtual bool GetDays(std::uint8_t* days, std::int32_t daysCount, k3::TDateTime fromDate, k3::TDateTime toDate);
    virtual std::int32_t GetRecordList(const std::string& server, const std::string& camera, TRecordItem* items,
                                       std::int32_t maxCount, k3::TDateTime date);
    bool GetDaysEx(std::uint8_t* days, std::int32_t daysCount, k3::TDateTime fromDate, k3::TDateTime toDate,
                   const std::string& server, const std::string& camera);

    // The camera directory for `drive` (blank or unbound: the part below the disk's directory).
    static std::string GetDirName(const k3::platform::VolumeTable& volumes, char drive, const std::string& server,
                                  const std::string& camera, k3::TDateTime date);

    // --- services for TWriteFile and the cleaner
    TPlayerLibrary& player() { return *env_.player; }
    TOpenJournal& journal() { return *journal_; }
    k3::TDateTime clock() const { return env_.clock(); }
    const k3::platform::VolumeTable& volumes() const { return *env_.volumes; }
    std::filesystem::path archiveRoot(char letter) const;

    ManualResetEvent WaitForFreeSpace{true};

protected:
    struct RemoteTag {};
    explicit TVaultdev(RemoteTag);   // none of the local parts are set up

private:
    TDisk makeDisk(char letter) const;
    void resortLocked();
    std::int64_t freeOf(const TDisk& d) const;
    std::vector<std::string> dateKeysOf(char letter);                // caller holds ArchiveFile
    // The catalogue section of a server, whatever the case and escaping of its name.
    static std::optional<std::string> serverSection(const k3::TIniSnapshot& cat, const std::string& server);
    // The servers that have a day directory of `date` on the disk now.
    std::vector<std::string> serversWithDayDir(const TDisk& disk, const std::string& date) const;
    bool holdsOpenRecording(const std::filesystem::path& dir) const;
    void addToCatalogue(char letter, const std::string& date, const std::string& server, const std::string& camera);
    void emitEvent(std::int32_t code, const std::string& text);

    bool local_ = false;
    TVaultdevEnvironment env_;
    std::atomic<std::int64_t> FReservedSpace{0};
    std::unique_ptr<TIniFileThreadSafe> ArchiveFile;
    std::unique_ptr<k3::TLineParserThreadSafe> parser;
    mutable std::mutex DriveListCS;
    std::vector<TDisk> DriveList;      // guarded by DriveListCS
    std::string FDiskLetters;          // guarded by DriveListCS
    // Earlier strings handed out by DiskLettersC stay alive (they are tiny),
    // so a caller racing with a change never reads freed memory.
    mutable std::vector<std::unique_ptr<std::string>> lettersC_;   // guarded by DriveListCS
    std::atomic<std::uint8_t> DiskFullAction{0};
    std::mutex actionLock_;            // guards actionApplied_ (with actionSet_)
    std::condition_variable actionSet_;
    bool actionApplied_ = false;
    std::mutex archiveTreeLock_;
    std::mutex callbackLock_;          // guards event_call_back
    EventCallBack event_call_back;
    std::unique_ptr<TOpenJournal> journal_;
    std::unique_ptr<TDiskCleaner> DiskCleaner;   // last: stops first
};

} // namespace vaultdev

// My_Backup: the copy of the backup program - which file goes into which
// folder of "_KorvanBackup_" on the target drive, and the copy itself on a
// thread of its own.
//
// Target folders: normal mode "Bk_<day>_(<source>)", player mode
// "BkKorvanPlayer_<today>_(<source>)", the dates in the locale's short date
// format; below them one folder per camera, so that two cameras of one
// source whose files start in the same second never meet. Names are kept
// to what every file system takes: "/" of a date format and the characters
// that vfat or NTFS refuse become "-".
//
// No file is lost or silently skipped: every copy is written to a hidden
// temporary name, synced and renamed, so an interrupted copy leaves no
// file that a later run would take for complete; a target that already holds
// the whole file counts as copied, a shorter one (a file that was still
// being recorded) is copied again; every failure is counted and reported,
// and the final status says "finished" only when every file was copied. A
// file still being recorded is copied as far as it is written, and the
// status says so.
//
// Threads: run() on the copy thread; the window reads the status (under its
// lock) every 300 ms and asks to stop through an atomic flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "arcsaver/MyControls.h"
#include "arcsaver/MyLang.h"
#include "common/DateTime.h"

namespace k3::arcsaver {

struct CopyItem {
    std::string from;                 // record file
    std::filesystem::path folder;     // Files_To: its target folder
    std::filesystem::path target;     // folder / file name (made unique)
};

// What one file's copy came to.
enum class CopyResult { Copied, AlreadyThere, Failed };

struct BackupProgress {
    std::string message;    // message_bk
    std::int32_t backuped = 0;
    std::int32_t maximum = 0;
    bool running = false;
};

class My_Backup {
public:
    static constexpr const char* kBackupFolder = "_KorvanBackup_";
    static constexpr const char* kBundleFolder = "KorvanPlayer";

    struct Options {
        bool playerMode = false;
        std::filesystem::path targetRoot;      // the target drive's directory
        bool removable = false;                // copy the player bundle too
        std::int64_t reservedSpace = 0;        // Reserved_Space, bytes
        // Free bytes of the target drive now (nullopt: unknown, counts as 0).
        std::function<std::optional<std::uint64_t>()> freeSpace;
        // The player bundle: files of bundleSource copied into the bundle folder.
        std::filesystem::path bundleSource;
        std::vector<std::string> bundleFiles;
        My_Lang texts;                          // a copy: the thread never reads the window's
    };

    // Files_From / Files_To of normal mode: for every checked source name, in
    // order, the entries of `archive` of that source.
    static std::vector<CopyItem> PlanNormal(const std::vector<std::string>& checkedSources,
                                            const std::vector<ARCHIVE>& archive,
                                            const std::filesystem::path& targetRoot);
    // Files_From / Files_To of player mode: the given files, in order.
    static std::vector<CopyItem> PlanPlayer(const std::vector<std::string>& files,
                                            const std::filesystem::path& targetRoot, TDateTime today);

    // A date in the locale's short date format (LC_TIME's "%x" pattern).
    static std::string ShortDate(TDateTime date);
    // For tests: the strftime pattern to use instead of the locale's ("" = the locale's).
    static void SetShortDatePattern(const std::string& pattern);

    // Copies one record file to `target` (see the header comment).
    // `grew` is set when the source was still growing (being recorded).
    static CopyResult CopyFile(const std::filesystem::path& from, const std::filesystem::path& target,
                               bool* grew = nullptr);
    // Whether the record file's slot in its Video.idx says it is still open.
    static bool StillRecording(const std::filesystem::path& file);

    My_Backup(Options options, std::vector<CopyItem> items);
    ~My_Backup();   // asks to stop and waits
    My_Backup(const My_Backup&) = delete;
    My_Backup& operator=(const My_Backup&) = delete;

    void Start();          // runs run() on the copy thread
    void Terminate() { stop_ = true; }
    void WaitFor();
    bool Finished() const { return finished_; }
    BackupProgress Progress() const;

    // The copy itself (the copy thread's body; tests call it directly).
    void run();

    // After run(): what happened.
    int Copied() const { return copied_; }
    int Failed() const { return failed_; }
    int Growing() const { return growing_; }

private:
    void setStatus(const std::string& text);
    void setBackuped(int n);
    void copyBundle();

    Options options_;
    std::vector<CopyItem> items_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    int copied_ = 0, failed_ = 0, growing_ = 0;

    mutable std::mutex lock_;   // guards progress_
    BackupProgress progress_;
};

} // namespace k3::arcsaver

// My_Controls: the file and disk routines of the backup program - which
// drives can take a backup, the scan of the record archive for the day
// directories of an interval, the source name of a day directory, the totals
// per source and the list of files, and the size texts of the window.
//
// The archive tree on a drive: <drive dir>/_RecordVideo_/•<server>_<YYMMDD>/
// <camera>/<HHMMSS><type>a.264. A source is a recording server: its name is
// the day directory's name up to its last "_" (the bullet included), so that
// servers whose names hold "_" stay apart; the date is the last six
// characters read as digits, whatever the locale's date format.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/DateTime.h"

namespace k3::platform {
class VolumeTable;
}

namespace k3::arcsaver {

// One record file found (normal mode) or given (player mode).
struct ARCHIVE {
    std::string Camera;     // source name, cut to 20 characters
    std::string Name;       // file name, cut to 20 characters
    std::int64_t Size = 0;
    std::string Location;   // full path
    std::string Source;     // the source name in full (what rows are matched by)
};

// Totals of one source.
struct CAMERAS_STRUCT {
    std::string Name;       // cut to 20 characters
    std::int64_t Size = 0;
    std::int32_t Count = 0;
};

class My_Controls {
public:
    static constexpr std::size_t kShortName = 20;

    explicit My_Controls(const platform::VolumeTable& volumes);

    // Letters C … Z whose drive is fixed, removable or optical, in order.
    void ListDisks(std::string& list) const;
    // The drive number of the size queries: letter code minus 64 (C -> 3).
    static int GetDiskIndex(char letter);
    // The directory bound to a letter ("" when none).
    std::filesystem::path DriveRoot(char letter) const;

    // Every camera directory <root>/_RecordVideo_/<day>/<camera> of the
    // drives `disks` whose day lies within the days of [start, end]. A drive
    // or directory that cannot be listed contributes nothing.
    void Searchcameras(const std::string& disks, std::vector<std::string>& paths, TDateTime end,
                       TDateTime start) const;

    // The date of a day directory from its last six characters (YYMMDD);
    // 0 (30.12.1899, before any interval) when they are no date.
    static TDateTime DirNameToDateTime(std::string_view name);
    // The source name of a camera directory (no trailing "/"): the name of
    // the directory above it up to its last "_" (all of it when there is none).
    static std::string GetCameraName(const std::string& path);
    // Sorts without regard to case and drops repeated entries (the first
    // spelling stays).
    static void remove_duplicates(std::vector<std::string>& list);
    static bool SameSource(std::string_view a, std::string_view b);

    // Count and bytes per source of the record files in [from, to], at the
    // index of each name.
    static void GETCAMERAINFO(const std::vector<std::string>& paths, const std::vector<std::string>& names,
                              std::vector<CAMERAS_STRUCT>& info, TDateTime from, TDateTime to);
    // The record files in [from, to], path by path.
    static void GETARCHIVEINFO(const std::vector<std::string>& paths, const std::vector<std::string>& names,
                               std::int32_t& count, std::vector<ARCHIVE>& archive, TDateTime from, TDateTime to);

    // Bytes of a file, -1 when it cannot be found.
    static std::int64_t FileSize(const std::string& path);
    // "1.5 KB", "1024 MB", "2 TB"; "0.00 KB" up to 1024 bytes.
    static std::string ToFormatSize(std::int64_t bytes);

    // When a record file was started: its day directory's date plus the
    // HHMMSS of its name; the time of its last change when the name or the
    // directory carries none.
    static std::optional<TDateTime> FileCreationTime(const std::filesystem::path& file);
    // The date of the day directory that holds a record file (0 when none).
    static TDateTime DayOfFile(const std::filesystem::path& file);

    // Reserved_Space: the main settings' MinFreeSize (signed 32-bit MiB at
    // offset 300 of the first 304 bytes of MS.o) in bytes; 0 when the file
    // is missing or shorter, or the value is negative.
    static std::int64_t ReadReservedSpace(const std::filesystem::path& msFile);

private:
    const platform::VolumeTable& volumes_;
};

} // namespace k3::arcsaver

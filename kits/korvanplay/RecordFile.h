// One opened record file: the index of its access units (where each begins,
// its timing SEI time, whether it is a key frame) built by one pass over the
// NAL headers, and the playing time derived from it. Immutable once opened,
// so any number of threads may read it; replay works from the same index.
// A file that is still being written is followed by making a new, longer
// index from the old one (extended()), which rescans only the tail.
#pragma once

#include "H264Sps.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace k3::play {

struct AccessUnit {
    std::uint64_t offset = 0;   // first start code of the unit
    std::uint64_t size = 0;     // up to the next unit (or end of file)
    std::optional<std::int64_t> timeMs;   // capture wall clock from its timing SEI
    bool key = false;                     // holds an IDR slice
    bool hasPicture = false;              // holds a slice starting a picture
};

class RecordFile {
public:
    // nullptr when the file cannot be read or holds no H.264 video.
    static std::unique_ptr<RecordFile> open(const std::filesystem::path& file);
    // The playing time alone, from the head and the tail of the file (a
    // record file of any size is measured by reading about half a megabyte); the
    // access units are left unindexed (complete() is false) until open()
    // reads the whole file. Files without timing SEIs are opened whole.
    static std::unique_ptr<RecordFile> measure(const std::filesystem::path& file);
    // Whether the access units are indexed (open(), extended()).
    bool complete() const { return complete_; }

    // The index of the file as it is now: the old index with the tail
    // rescanned from the start of its last access unit (which may have been
    // cut short while the file was being written). nullptr when the file can
    // no longer be read; the old index stays valid either way.
    std::unique_ptr<RecordFile> extended() const;
    // The file size this index covers.
    std::uint64_t indexedBytes() const { return indexedBytes_; }

    // Whole seconds, rounded to nearest: from the record-start SEI (else the
    // first timing SEI) to the last timing SEI plus one frame interval;
    // without usable timing SEIs, the picture count at the SPS frame rate
    // (25 fps when the SPS gives none).
    std::int32_t playTimeSeconds() const { return playTimeSeconds_; }
    std::int64_t playTimeMs() const { return playTimeMs_; }

    const std::filesystem::path& path() const { return path_; }
    const std::vector<AccessUnit>& accessUnits() const { return units_; }
    std::uint64_t pictureCount() const { return pictures_; }
    const std::optional<SpsInfo>& sps() const { return sps_; }
    // The second of the file's index slot (record-start SEI, wall clock ms),
    // where positions count from; none in files without one, whose
    // positions count from the first picture.
    std::optional<std::int64_t> startMs() const { return startMs_; }
    // The SPS frame rate, else 25.
    double frameRate() const;

private:
    struct OpenKey {
        explicit OpenKey() = default;
    };

public:
    explicit RecordFile(OpenKey) {}

private:
    // Everything the scan carries from one NAL unit to the next; a copy is
    // kept as it was before the last access unit began, so that a rescan can
    // start there.
    struct ScanState {
        bool pictureInUnit = false;    // the current access unit already holds a slice
        std::optional<SpsInfo> sps;    // the first well-formed SPS
        std::uint64_t pictures = 0;    // slices with first_mb_in_slice == 0
        std::uint64_t timedUnits = 0;
        std::int64_t firstTimeMs = 0;
        std::int64_t lastTimeMs = 0;
        std::optional<std::int64_t> startMs;   // the first record-start SEI
    };

    // Scans fd from `from` (its current position) to end of file.
    bool scan(int fd, std::uint64_t from);
    bool plausible() const;
    // intervalMs: the frame interval to add after the last timing SEI (0:
    // the mean over the file's timing SEIs).
    void computePlayTime(double intervalMs = 0);

    std::filesystem::path path_;
    std::vector<AccessUnit> units_;
    ScanState state_;
    ScanState beforeLastUnit_;
    std::uint64_t indexedBytes_ = 0;
    std::optional<SpsInfo> sps_;   // state_.sps, kept for sps()
    std::uint64_t pictures_ = 0;
    std::uint64_t timedUnits_ = 0;
    std::int64_t firstTimeMs_ = 0;
    std::int64_t lastTimeMs_ = 0;
    std::int64_t playTimeMs_ = 0;
    std::int32_t playTimeSeconds_ = 0;
    std::optional<std::int64_t> startMs_;
    bool complete_ = true;
};

} // namespace k3::play

// One opened record file: the index of its access units (where each begins,
// its timing SEI time, whether it is a key frame) built by one pass over the
// NAL headers, and the playing time derived from it. Immutable once opened,
// so any number of threads may read it; replay works from the same index.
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

    // Whole seconds, rounded to nearest: from the first to the last timing
    // SEI plus one frame interval; without usable timing SEIs, the picture
    // count at the SPS frame rate (25 fps when the SPS gives none).
    std::int32_t playTimeSeconds() const { return playTimeSeconds_; }
    std::int64_t playTimeMs() const { return playTimeMs_; }

    const std::filesystem::path& path() const { return path_; }
    const std::vector<AccessUnit>& accessUnits() const { return units_; }
    std::uint64_t pictureCount() const { return pictures_; }
    const std::optional<SpsInfo>& sps() const { return sps_; }
    // The SPS frame rate, else 25.
    double frameRate() const;

private:
    struct OpenKey {
        explicit OpenKey() = default;
    };

public:
    explicit RecordFile(OpenKey) {}

private:
    void computePlayTime();

    std::filesystem::path path_;
    std::vector<AccessUnit> units_;
    std::optional<SpsInfo> sps_;   // the first well-formed SPS
    std::uint64_t pictures_ = 0;   // slices with first_mb_in_slice == 0
    std::uint64_t timedUnits_ = 0;
    std::int64_t firstTimeMs_ = 0;
    std::int64_t lastTimeMs_ = 0;
    std::int64_t playTimeMs_ = 0;
    std::int32_t playTimeSeconds_ = 0;
};

} // namespace k3::play

// Remuxing a record file (H.264 Annex B with timing SEIs) into an MP4 file
// that browsers and phones play: the coded pictures are copied as they are
// (no re-encoding), each with the capture time of its timing SEI as its
// timestamp, so that the MP4 runs as long as the recording did and keeps its
// pauses; the timing SEIs themselves are left out. A file without timing
// SEIs gets the SPS frame rate, else 25 fps. The MP4's index is put in
// front ("faststart"), so that playing can start before the whole file
// has arrived.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace k3::converter {

struct RemuxResult {
    bool ok = false;
    std::string error;
    std::int64_t durationMs = 0;   // from the first picture to the end of the last
    std::int64_t pictures = 0;
};

// progress(fraction 0 … 1) is called now and then; returning false stops.
// The MP4 is written to a temporary name beside `out` and renamed when
// complete, so a stopped or failed run leaves no half file under its name.
RemuxResult remuxToMp4(const std::filesystem::path& in, const std::filesystem::path& out,
                       const std::function<bool(double)>& progress = {});

} // namespace k3::converter

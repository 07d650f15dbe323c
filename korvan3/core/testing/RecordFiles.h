// What the tests of the drivers and the archive check in record files: the
// units a file holds (timing SEI times, key frames, its record-start SEI),
// whether files decode from their first byte with FFmpeg and how many
// pictures that gives, and a file limit below the smallest the operator may
// set, so that a real stream of 2 Mbit/s rotates within seconds.
#pragma once

#include <sys/wait.h>
#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/TimingSei.h"
#include "korvan3/core/Cam.h"

namespace k3::testing {

namespace detail {
struct FileLimAccess : TCam {
    static constexpr std::int64_t TCam::*field = &FileLimAccess::FFileLim;
};
} // namespace detail

// Any limit, below kMinFileLim too.
inline void setFileLimForTest(TCam& cam, std::int64_t bytes) { cam.*detail::FileLimAccess::field = bytes; }

inline std::vector<std::uint8_t> readRecordFile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The units of a record file: each timing SEI opens one.
struct RecordedUnits {
    std::optional<std::int64_t> startMark;   // the record-start SEI
    bool markFirst = false;                  // ... as the file's first NAL unit
    std::vector<std::int64_t> times;         // capture time of each unit
    std::vector<bool> keys;                  // the unit holds an IDR slice
    std::vector<int> nalTypesBeforeFirstUnit;
};

inline RecordedUnits recordedUnits(std::span<const std::uint8_t> bytes) {
    RecordedUnits r;
    bool first = true;
    sei::forEachNal(bytes, [&](std::span<const std::uint8_t> nal) {
        if (auto m = sei::parseRecordStartSei(nal)) {
            r.startMark = *m;
            r.markFirst = first;
        } else if (auto t = sei::parseTimingSei(nal)) {
            r.times.push_back(*t);
            r.keys.push_back(false);
        } else if (r.times.empty()) {
            r.nalTypesBeforeFirstUnit.push_back(nal[0] & 0x1F);
        } else if ((nal[0] & 0x1F) == 5) {
            r.keys.back() = true;
        }
        first = false;
    });
    return r;
}

inline RecordedUnits recordedUnits(const std::filesystem::path& p) { return recordedUnits(readRecordFile(p)); }

// What is wrong with files played one after the other, given the capture
// times of each file's units ("" when nothing): a unit that repeats or goes
// back, or a gap at a file boundary longer than a frame and a half and than
// the longest gap inside the files. The source's own gaps (a simulator or an
// encoder starved on a busy machine) show inside the files too, so only a
// boundary gap beyond them is a picture the rotation lost.
inline std::string joinFault(const std::vector<std::vector<std::int64_t>>& files, std::int64_t frameMs) {
    std::int64_t innerGap = 0;
    for (const auto& times : files)
        for (std::size_t k = 1; k < times.size(); ++k) innerGap = std::max(innerGap, times[k] - times[k - 1]);
    const std::int64_t allowed = std::max(frameMs * 3 / 2, innerGap);
    std::optional<std::int64_t> last;
    for (std::size_t i = 0; i < files.size(); ++i) {
        for (std::size_t k = 0; k < files[i].size(); ++k) {
            const std::int64_t t = files[i][k];
            if (last && t <= *last)
                return "file " + std::to_string(i) + " unit " + std::to_string(k) + " repeats or goes back";
            if (last && k == 0 && t - *last > allowed)
                return "a gap of " + std::to_string(t - *last) + " ms before file " + std::to_string(i) +
                       " (inside the files at most " + std::to_string(innerGap) + " ms)";
            last = t;
        }
    }
    return {};
}

// FFmpeg's verdict on files played one after the other (as one stream).
struct DecodeResult {
    bool ok = false;          // exit code 0 and no error message
    std::string errors;       // what FFmpeg said at level "error"
    int pictures = -1;        // pictures decoded
};

inline DecodeResult decodeWithFfmpeg(const std::vector<std::filesystem::path>& files,
                                     const std::filesystem::path& scratchDir) {
    DecodeResult r;
    const std::filesystem::path joined = scratchDir / "joined.h264";
    {
        std::ofstream out(joined, std::ios::binary | std::ios::trunc);
        for (const auto& f : files) {
            const auto bytes = readRecordFile(f);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
    }
    auto run = [](const std::string& cmd, std::string& out) {
        out.clear();
        FILE* p = ::popen(cmd.c_str(), "r");
        if (!p) return -1;
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        const int st = ::pclose(p);
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    };
    const std::string q = "'" + joined.string() + "'";
    std::string frames;
    const int rc = run("ffmpeg -nostdin -v error -f h264 -i " + q + " -f null - 2>&1", r.errors);
    if (run("ffprobe -v error -f h264 -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
            "-of csv=p=0 " + q + " 2>/dev/null",
            frames) == 0)
        r.pictures = std::atoi(frames.c_str());
    r.ok = rc == 0 && r.errors.empty();
    std::error_code ec;
    std::filesystem::remove(joined, ec);
    return r;
}

} // namespace k3::testing

// What the tests of the drivers and the archive check in record files: the
// units a file holds (timing SEI times, key frames, its record-start SEI,
// the numbers a simulated encoder gave them and what is missing of those),
// whether files decode from their first byte with FFmpeg and how many
// pictures that gives, and a file limit below the smallest the operator may
// set, so that a real stream of 2 Mbit/s rotates within seconds.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "common/TimingSei.h"
#include "korvan3/core/Cam.h"
#include "korvan3/core/CamClock.h"
#include "vaultdev/include/Vaultdev.h"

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

// Today's records of a camera in the storage library's index; seconds() of
// one is its duration.
inline std::vector<TRecordItem> todaysRecords(std::uint32_t instance, const TCam& cam) {
    std::vector<TRecordItem> items(256);
    const int n = GetRecordList(instance, cam.ServerName.c_str(), cam.Name.c_str(), items.data(),
                                static_cast<std::int32_t>(items.size()), std::floor(systemCamClock().now()));
    items.resize(static_cast<std::size_t>(std::max(n, 0)));
    return items;
}
inline std::uint32_t recordSeconds(const TRecordItem& r) { return r.Duration & 0xFFFFFF; }

// The units of a record file: each timing SEI opens one.
struct RecordedUnits {
    std::optional<std::int64_t> startMark;   // the record-start SEI
    bool markFirst = false;                  // ... as the file's first NAL unit
    std::vector<std::int64_t> times;         // capture time of each unit
    std::vector<bool> keys;                  // the unit holds an IDR slice
    std::vector<std::int64_t> numbers;       // its unit number, -1 when it has none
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
            r.numbers.push_back(-1);
        } else if (auto n = sei::parseUnitNumberSei(nal); n && !r.numbers.empty()) {
            r.numbers.back() = *n;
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

// What record files hold of the units a simulated encoder numbered (the
// unit-number SEI), for one stream's files in recording order. A picture the
// encoder never made has no number and is not counted; a number between the
// first and the last recorded one that no file holds is a unit lost on its
// way (in the serving side's queues, on the wire, in the client or the
// recording).
struct UnitNumberTally {
    std::int64_t sent = 0;         // numbers given out from the first recorded unit to the last
    std::int64_t recorded = 0;     // numbered units in the files
    std::int64_t missing = 0;      // numbers of that range that no file holds
    std::int64_t duplicated = 0;   // units whose number came before
    std::int64_t outOfOrder = 0;   // units numbered below one already recorded (not repeats)
    std::int64_t unnumbered = 0;   // units without a number

    UnitNumberTally& operator+=(const UnitNumberTally& o) {
        sent += o.sent;
        recorded += o.recorded;
        missing += o.missing;
        duplicated += o.duplicated;
        outOfOrder += o.outOfOrder;
        unnumbered += o.unnumbered;
        return *this;
    }
    bool clean() const { return missing == 0 && duplicated == 0 && outOfOrder == 0 && unnumbered == 0; }
    std::string text() const {
        return "sent " + std::to_string(sent) + ", recorded " + std::to_string(recorded) + ", missing " +
               std::to_string(missing) + ", duplicated " + std::to_string(duplicated) + ", out of order " +
               std::to_string(outOfOrder) + ", unnumbered " + std::to_string(unnumbered);
    }
};

// The tally of unit numbers in the order they were recorded (-1: none).
inline UnitNumberTally tallyUnitNumbers(std::span<const std::int64_t> numbers) {
    UnitNumberTally t;
    std::set<std::int64_t> seen;
    std::optional<std::int64_t> highest;
    for (const std::int64_t n : numbers) {
        if (n < 0) {
            ++t.unnumbered;
            continue;
        }
        ++t.recorded;
        if (!seen.insert(n).second) ++t.duplicated;
        else if (highest && n < *highest) ++t.outOfOrder;
        highest = std::max(highest.value_or(n), n);
    }
    if (!seen.empty()) {
        t.sent = *seen.rbegin() - *seen.begin() + 1;
        t.missing = t.sent - static_cast<std::int64_t>(seen.size());
    }
    return t;
}

// The same over one stream's record files played one after the other.
inline UnitNumberTally tallyUnitNumbers(const std::vector<std::filesystem::path>& files) {
    std::vector<std::int64_t> numbers;
    for (const auto& f : files) {
        const auto units = recordedUnits(f);
        numbers.insert(numbers.end(), units.numbers.begin(), units.numbers.end());
    }
    return tallyUnitNumbers(numbers);
}

// The record files under root per camera folder, each folder's oldest name
// first (names are the start times of a day's files).
inline std::map<std::filesystem::path, std::vector<std::filesystem::path>> recordFilesByCamera(
    const std::filesystem::path& root) {
    std::map<std::filesystem::path, std::vector<std::filesystem::path>> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file() && it->path().extension() == ".264")
            out[it->path().parent_path()].push_back(it->path());
    for (auto& [dir, files] : out) std::sort(files.begin(), files.end());
    return out;
}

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

// A full disk under an open record file (a full device cannot be mounted
// here): the descriptor of this process that has `file` open is replaced by
// one of /dev/full, so the next write to it fails with "no space left". False
// when /dev/full is missing or nothing has the file open.
inline bool fillDiskUnder(const std::filesystem::path& file) {
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) return false;
    std::vector<int> targets;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code linkEc;
        const auto link = std::filesystem::read_symlink(e.path(), linkEc);
        if (!linkEc && link == file) targets.push_back(std::atoi(e.path().filename().c_str()));
    }
    bool ok = !targets.empty();
    for (const int fd : targets) ok = fd > 2 && ::dup2(full, fd) == fd && ok;
    ::close(full);
    return ok;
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

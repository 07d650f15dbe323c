// Builds the access-unit index of a record file from NAL headers alone:
// slices are never decoded, SEI units are parsed only when they may be ours.
#include "RecordFile.h"

#include "NalScanner.h"
#include "common/TimingSei.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace k3::play {

namespace {

constexpr double kDefaultFrameRate = 25.0;
// A record-start SEI further than this from the file's first picture is not
// believed (a clock set while recording): positions then count from the picture.
constexpr double kMaxStartOffsetMs = 3600.0 * 1000.0;
// What measure() reads of a file's head and tail.
constexpr std::size_t kHeadBytes = 64u << 10;
constexpr std::size_t kTailBytes = 512u << 10;

class UniqueFd {
public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

enum NalType : int {
    kSliceNonIdr = 1,
    kSliceIdr = 5,
    kSei = 6,
    kSps = 7,
    kPps = 8,
    kAccessUnitDelimiter = 9,
};

// Units that, after a picture, open the next access unit (besides the first
// slice of the next picture).
bool startsAccessUnit(int type) {
    return type == kSei || type == kSps || type == kPps || type == kAccessUnitDelimiter ||
           (type >= 14 && type <= 18);
}

} // namespace

double RecordFile::frameRate() const {
    return sps_ && sps_->frameRate > 0 ? sps_->frameRate : kDefaultFrameRate;
}

namespace {

// Non-blocking so that a FIFO put in the file's place cannot hang a recording thread.
int openRegular(const std::filesystem::path& file, std::uint64_t& size) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    size = static_cast<std::uint64_t>(st.st_size);
    return fd;
}

} // namespace

std::unique_ptr<RecordFile> RecordFile::open(const std::filesystem::path& file) {
    std::uint64_t size = 0;
    UniqueFd fd(openRegular(file, size));
    if (fd.get() < 0) return nullptr;
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    auto rf = std::make_unique<RecordFile>(OpenKey{});
    rf->path_ = file;
    if (!rf->scan(fd.get(), 0) || !rf->plausible()) return nullptr;
    rf->computePlayTime();
    return rf;
}

std::unique_ptr<RecordFile> RecordFile::extended() const {
    std::uint64_t size = 0;
    UniqueFd fd(openRegular(path_, size));
    if (fd.get() < 0) return nullptr;
    auto rf = std::make_unique<RecordFile>(OpenKey{});
    rf->path_ = path_;
    std::uint64_t from = 0;
    if (units_.size() > 1) {
        rf->units_.assign(units_.begin(), units_.end() - 1);
        rf->state_ = beforeLastUnit_;
        from = units_.back().offset;
    }
    if (::lseek(fd.get(), static_cast<off_t>(from), SEEK_SET) < 0) return nullptr;
    if (!rf->scan(fd.get(), from) || !rf->plausible()) return nullptr;
    rf->computePlayTime();
    return rf;
}

bool RecordFile::plausible() const {
    // Random bytes hold the odd start code; H.264 needs a picture plus a real
    // SPS or one of our timing units, which chance does not produce.
    return state_.pictures != 0 && (state_.sps || state_.timedUnits != 0);
}

bool RecordFile::scan(int fd, std::uint64_t from) {
    ScanState& st = state_;
    auto onNal = [&](const NalUnit& nal) {
        if (nal.head.empty()) return;
        const std::uint8_t header = nal.head[0];
        if ((header & 0x80) != 0) return;   // forbidden_zero_bit: damaged, skip it
        const int type = header & 0x1F;
        const bool slice = type == kSliceNonIdr || type == kSliceIdr;
        // first_mb_in_slice is ue(v): value 0 is the single bit 1.
        const bool firstSlice = slice && nal.head.size() >= 2 && (nal.head[1] & 0x80) != 0;

        if (units_.empty() || (st.pictureInUnit && (startsAccessUnit(type) || firstSlice))) {
            beforeLastUnit_ = st;
            units_.emplace_back();
            units_.back().offset = nal.startCodeOffset;
            st.pictureInUnit = false;
        }
        AccessUnit& au = units_.back();
        au.size = nal.payloadOffset + nal.size - au.offset;

        if (type == kSei && nal.size <= kNalHeadBytes) {
            if (auto ms = sei::parseTimingSei(nal.head)) {
                if (!au.timeMs) au.timeMs = *ms;
                if (st.timedUnits++ == 0) st.firstTimeMs = *ms;
                st.lastTimeMs = *ms;
            } else if (auto start = sei::parseRecordStartSei(nal.head); start && !st.startMs) {
                st.startMs = *start;
            }
        } else if (type == kSps && !st.sps && nal.size <= kNalHeadBytes) {
            st.sps = parseSps(nal.head);
        } else if (slice) {
            st.pictureInUnit = true;
            if (type == kSliceIdr) au.key = true;
            if (firstSlice) {
                au.hasPicture = true;
                ++st.pictures;
            }
        }
    };
    if (!scanNalUnits(fd, onNal, kDefaultBlockBytes, from)) return false;
    const off_t end = ::lseek(fd, 0, SEEK_CUR);   // the scan read up to end of file
    indexedBytes_ = end > 0 ? static_cast<std::uint64_t>(end) : from;
    sps_ = st.sps;
    pictures_ = st.pictures;
    timedUnits_ = st.timedUnits;
    firstTimeMs_ = st.firstTimeMs;
    lastTimeMs_ = st.lastTimeMs;
    startMs_ = st.startMs;
    return true;
}

void RecordFile::computePlayTime(double intervalMs) {
    double ms = 0;
    // Times run backwards when the wall clock was set back while recording;
    // then only the pictures tell the length.
    if (timedUnits_ >= 2 && lastTimeMs_ > firstTimeMs_) {
        const double span = static_cast<double>(lastTimeMs_) - static_cast<double>(firstTimeMs_);
        if (intervalMs <= 0) intervalMs = span / static_cast<double>(timedUnits_ - 1);
        // Pictures from before the file's start second (the pre-record ring,
        // the last group of pictures) do not count: the file's time runs
        // from its index slot, so that it never overlaps the file before.
        double first = static_cast<double>(firstTimeMs_);
        if (startMs_ && std::abs(static_cast<double>(*startMs_) - first) <= kMaxStartOffsetMs)
            first = static_cast<double>(*startMs_);
        else
            startMs_.reset();
        ms = std::max(0.0, static_cast<double>(lastTimeMs_) + intervalMs - first);
    } else {
        ms = static_cast<double>(pictures_) * 1000.0 / frameRate();
        startMs_.reset();
    }
    constexpr double kMaxMs = std::numeric_limits<std::int32_t>::max() * 1000.0;
    ms = std::min(ms, kMaxMs);
    playTimeMs_ = static_cast<std::int64_t>(ms);
    playTimeSeconds_ = static_cast<std::int32_t>(std::min(std::floor(ms / 1000.0 + 0.5),
                                                          static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

std::unique_ptr<RecordFile> RecordFile::measure(const std::filesystem::path& file) {
    std::uint64_t size = 0;
    UniqueFd fd(openRegular(file, size));
    if (fd.get() < 0) return nullptr;
    if (size <= kHeadBytes + kTailBytes) return open(file);

    // One buffer for both reads, left uninitialised: it is read into at once.
    const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[std::max(kHeadBytes, kTailBytes)]);
    auto readAt = [&](std::uint64_t offset, std::size_t n) {
        std::size_t got = 0;
        while (got < n) {
            const ssize_t r = ::pread(fd.get(), buffer.get() + got, n - got, static_cast<off_t>(offset + got));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            got += static_cast<std::size_t>(r);
        }
        return std::span<const std::uint8_t>(buffer.get(), got);
    };
    // Timing SEIs, the record-start SEI, an SPS and pictures of a part.
    struct Part {
        std::uint64_t timed = 0, pictures = 0;
        std::int64_t first = 0, last = 0;
        std::optional<std::int64_t> start;
        std::optional<SpsInfo> sps;
    };
    auto walk = [](std::span<const std::uint8_t> bytes, Part& part) {
        sei::forEachNal(bytes, [&](std::span<const std::uint8_t> nal) {
            const int type = nal[0] & 0x1F;
            if (type == kSei && nal.size() <= kNalHeadBytes) {
                if (auto ms = sei::parseTimingSei(nal)) {
                    if (part.timed++ == 0) part.first = *ms;
                    part.last = *ms;
                } else if (auto start = sei::parseRecordStartSei(nal); start && !part.start) {
                    part.start = *start;
                }
            } else if (type == kSps && !part.sps) {
                part.sps = parseSps(nal.subspan(0, std::min<std::size_t>(nal.size(), kNalHeadBytes)));
            } else if ((type == kSliceNonIdr || type == kSliceIdr) && nal.size() >= 2 && (nal[1] & 0x80) != 0) {
                ++part.pictures;
            }
        });
    };
    Part head, tail;
    walk(readAt(0, kHeadBytes), head);
    const std::span<const std::uint8_t> bytes = readAt(size - kTailBytes, kTailBytes);
    // The tail begins at its first start code: a unit cut by the read is skipped.
    std::size_t codeLen = 0;
    const std::size_t from = sei::findStartCode(bytes, 0, &codeLen);
    walk(bytes.subspan(std::min(from, bytes.size())), tail);
    if (head.timed == 0 || tail.timed == 0 || head.pictures == 0) return open(file);

    auto rf = std::make_unique<RecordFile>(OpenKey{});
    rf->path_ = file;
    rf->complete_ = false;
    rf->indexedBytes_ = 0;
    rf->sps_ = head.sps;
    rf->startMs_ = head.start;
    rf->firstTimeMs_ = head.first;
    rf->lastTimeMs_ = tail.last;
    rf->timedUnits_ = 2;
    rf->pictures_ = head.pictures + tail.pictures;
    const double interval = tail.timed >= 2 && tail.last > tail.first
                                ? static_cast<double>(tail.last - tail.first) / static_cast<double>(tail.timed - 1)
                                : 1000.0 / rf->frameRate();
    rf->computePlayTime(interval);
    return rf;
}

} // namespace k3::play

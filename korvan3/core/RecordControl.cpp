// TRecordControl: the one recording protocol of every driver.
#include "korvan3/core/RecordControl.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/DateTime.h"
#include "common/K3Logger.h"
#include "common/TimingSei.h"
#include "korvan3/core/Cam.h"
#include "korvan3/core/CamClock.h"
#include "korvan3/core/CamServer.h"
#include "vaultdev/include/Vaultdev.h"

namespace k3 {

namespace {

// Errors of the write path carry their text to the log line; nothing leaves
// writeUnit as an exception.
struct WriteFailure {
    // Writes a camera's H.264 Annex B units to its record files and keeps recent units in memory
    // while it is not recording. Under lock_, writeUnit either stores a unit in the time-sliced
    // ring Buffer and in the latest group of pictures gop_, or, while Rec, appends it through
    // wbuf_ to the open file. A file that has passed FileLim is rotated to a new one. start opens
    // a file with a start-timing SEI and the header, then copies the ring or the group so the file
    // begins decodable. Write errors travel as WriteFailure and end as counted log lines.
    std::string text;
};

// Carries errno's text; every catcher logs it, and the work of the current unit or start ends
// there.
[[noreturn]] void fail(const char* what) {
    throw WriteFailure{std::string(what) + ": " + std::strerror(errno)};
}

bool fileExists(const char* path) {
    struct stat st{};
    return ::stat(path, &st) == 0;
}

constexpr int kNalIdr = 5;
constexpr int kNalSps = 7;
constexpr int kNalPps = 8;

// Walks the NAL units of an Annex B buffer up to its first slice. Returns
// 0 when there is none, else the slice's NAL type; notes SPS and PPS seen.
int firstSliceType(std::span<const std::uint8_t> buf, bool& sps, bool& pps) {
    std::size_t codeLen = 0;
    std::size_t pos = sei::findStartCode(buf, 0, &codeLen);
    while (pos < buf.size()) {
        const std::size_t nal = pos + codeLen;
        // A start code at the very end of the buffer, with no NAL header byte after it, means no
        // slice.
        if (nal >= buf.size()) return 0;
        // The low five bits of the NAL header are nal_unit_type; types 1 to 5 are coded slices.
        const int type = buf[nal] & 0x1F;
        if (type >= 1 && type <= kNalIdr) return type;   // a slice: its body is never scanned
        if (type == kNalSps) sps = true;
        if (type == kNalPps) pps = true;
        pos = sei::findStartCode(buf, nal, &codeLen);
    }
    return 0;
}

} // namespace

// A quarter of the file limit, but at least 8 MiB: FileLim 100 MiB gives 25 MiB, FileLim 16 MiB
// gives 8 MiB.
std::int64_t TRecordControl::rotationCap(std::int64_t fileLim) {
    return std::max<std::int64_t>(fileLim / 4, std::int64_t{8} << 20);
}

// Key only when the first slice is IDR and an SPS and a PPS came before it. part2 is scanned only
// if part1 holds no slice, and parameter sets seen in part1 still count.
bool TRecordControl::isKeyUnit(std::span<const std::uint8_t> part1, std::span<const std::uint8_t> part2) {
    bool sps = false, pps = false;
    int type = firstSliceType(part1, sps, pps);
    if (type == 0) type = firstSliceType(part2, sps, pps);
    return type == kNalIdr && sps && pps;
}

TRecordControl::TRecordControl(TCam& cam, std::uint32_t slotMs) : cam_(cam), slotMs_(slotMs) {}

// Takes lock_ so it cannot interleave with a unit being written, then closes any open file and
// ends the storage index as stop does, without changing Rec.
TRecordControl::~TRecordControl() {
    std::lock_guard lk(lock_);
    closeFile("FreeAndNil( VideoFile )");
    if (cam_.WriteIndex != 0) {
        EndRecordFile(cam_.WriteIndex);
        cam_.WriteIndex = 0;
    }
}

void TRecordControl::setSlotMs(std::uint32_t ms) {
    std::lock_guard lk(lock_);
    slotMs_ = ms;
}

// An empty header discards the ring and the kept group. A header arriving while the open file has
// none yet is written at the file's current position.
void TRecordControl::setStreamHeader(std::vector<std::uint8_t> header) {
    std::lock_guard lk(lock_);
    header_ = std::move(header);
    if (header_.empty()) {
        dropKept();
        return;
    }
    if (cam_.Rec && fd_ >= 0 && !fileHasHeader_) {
        try {
            writeBytes(header_);
            fileHasHeader_ = true;
        } catch (const WriteFailure& e) {
            logWriteError(e.text.c_str(), "TFileStream.Write(");
        }
    }
}

void TRecordControl::MemoryStream::write(std::span<const std::uint8_t> src) {
    if (src.empty()) return;
    // Grows only past the high-water mark; after the first round no unit of
    // the usual size allocates.
    if (position + src.size() > bytes.size()) bytes.resize(position + src.size());
    std::memcpy(bytes.data() + position, src.data(), src.size());
    position += src.size();
}

std::int64_t TRecordControl::slotStartMs() const {
    // The storage library names the file after the second of its index slot
    // ("HHMMSS..."); that second, on the day nearest to now, is where the
    // file's positions and playing time begin.
    const std::string base = std::filesystem::path(cam_.WriteName).filename().string();
    const TDateTime t = now();
    int second = secondOfDay(t);
    // Only six leading digits that form a valid time are used; otherwise the current second of the
    // day is used.
    if (base.size() >= 6 && std::all_of(base.begin(), base.begin() + 6, [](char c) { return c >= '0' && c <= '9'; })) {
        const int h = (base[0] - '0') * 10 + (base[1] - '0');
        const int m = (base[2] - '0') * 10 + (base[3] - '0');
        const int s = (base[4] - '0') * 10 + (base[5] - '0');
        if (h < 24 && m < 60 && s < 60) second = h * 3600 + m * 60 + s;
    }
    // The slot is moved by a day when it lies more than half a day from now: a file named 235950
    // at 00:00:05 first gives 23:59:50 today, more than 0.5 ahead, so it becomes yesterday.
    TDateTime slot = dateOf(t) + second / 86400.0;
    if (slot - t > 0.5) slot -= 1;
    if (t - slot > 0.5) slot += 1;
    const auto tp = toTimePoint(slot);
    const std::int64_t ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(tp.time_since_epoch()).count();
    // Floors to a whole second, also for negative values: -1500 gives -2000.
    return ms - ((ms % 1000) + 1000) % 1000;
}

// Resets the position, buffered bytes and key wait even when the open fails. On success the file
// begins with a record-start timing SEI and, when known, the stream header.
bool TRecordControl::openFile() {
    // Create or truncate; readers (the player, the storage library) may open
    // the file while it grows.
    fd_ = ::open(cam_.WriteName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    position_ = 0;
    wlen_ = 0;
    fileHasHeader_ = false;
    waitKey_ = false;
    waited_ = 0;
    if (fd_ < 0) return false;
    // The write buffer is allocated once and kept across files.
    if (wbuf_.size() < kWriteBufferBytes) wbuf_.resize(kWriteBufferBytes);
    std::uint8_t mark[sei::kMaxTimingSeiSize];
    const std::size_t n = sei::writeRecordStartSei(mark, sizeof mark, slotStartMs());
    writeBytes(std::span<const std::uint8_t>(mark, n));
    if (!header_.empty()) {
        writeBytes(header_);
        fileHasHeader_ = true;
    }
    return true;
}

// A failed flush is logged under section and the file is closed anyway; the buffered bytes are
// dropped either way.
void TRecordControl::closeFile(const char* section) {
    if (fd_ < 0) return;
    try {
        flushBuffer();
    } catch (const WriteFailure& e) {
        logWriteError(e.text.c_str(), section);
    }
    ::close(fd_);
    fd_ = -1;
    position_ = 0;
    wlen_ = 0;
}

// Loops over partial writes and retries on EINTR; any other error throws through fail.
void TRecordControl::writeOut(const std::uint8_t* p, std::size_t left) {
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("write");
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void TRecordControl::flushBuffer() {
    if (wlen_ == 0 || fd_ < 0) return;
    const std::size_t n = wlen_;
    wlen_ = 0;   // what failed to be written is not tried again
    writeOut(wbuf_.data(), n);
}

// position_ counts every byte handed over, buffered or not, so the file limit is checked against
// the logical size. wsince_ marks when the buffer went from empty to non-empty, for the delay
// check in writeUnitLocked.
void TRecordControl::writeBytes(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    position_ += static_cast<std::int64_t>(bytes.size());
    if (wlen_ + bytes.size() > wbuf_.size()) {
        flushBuffer();
        if (bytes.size() >= wbuf_.size()) {   // a unit larger than the buffer goes straight out
            writeOut(bytes.data(), bytes.size());
            return;
        }
    }
    if (wlen_ == 0) wsince_ = cam_.Clock().tickMs();
    std::memcpy(wbuf_.data() + wlen_, bytes.data(), bytes.size());
    wlen_ += bytes.size();
}

// Refused for an errored, recording or locked camera. After the file opens, the ring is copied if
// buffering is on, else the kept group; if neither held a key frame, units are dropped until the
// next one.
bool TRecordControl::start() {
    std::lock_guard lk(lock_);
    if (cam_.State == TCamState::csError || cam_.Rec || cam_.Locked()) return false;
    cam_.PrepareFileName();
    if (cam_.WriteName[0] == '\0') return false;
    // An existing file is never overwritten: the index slot is released and the start fails.
    if (fileExists(cam_.WriteName)) {
        WriteLog(cam_.ServerName + " : " + cam_.Name + " FileExist " + cam_.WriteName);
        EndRecordFile(cam_.WriteIndex);
        cam_.WriteIndex = 0;
        return false;
    }
    try {
        if (!openFile()) fail("TFileStream.Create(");
        bool haveKey = cam_.Buffered() && copyRing();
        if (!haveKey && gopValid_) {
            writeBytes(std::span<const std::uint8_t>(gop_.bytes.data(), gop_.position));
            haveKey = true;
        }
        // The kept group is cleared whether used or not; writeUnit does not refill it while Rec is
        // set.
        gop_.rewind();
        gopValid_ = false;
        waitKey_ = !haveKey;
        waited_ = 0;
    } catch (const WriteFailure& e) {
        logWriteError(e.text.c_str(), "TFileStream.Create(");
        // Buffered bytes are dropped first so closeFile does not try to write them again.
        wlen_ = 0;
        closeFile("TFileStream.Create(");
        EndRecordFile(cam_.WriteIndex);
        cam_.WriteIndex = 0;
        cam_.WriteName[0] = '\0';
        return false;
    }
    cam_.Rec = true;
    return true;
}

// Returns true only when Rec was set. It also ends a file or an index left behind without Rec;
// with none of the three it returns false and changes nothing.
bool TRecordControl::stop() {
    std::lock_guard lk(lock_);
    if (!cam_.Rec && fd_ < 0 && cam_.WriteIndex == 0) return false;
    const bool wasRecording = cam_.Rec;
    cam_.Rec = false;
    closeFile("FreeAndNil( VideoFile )");
    if (cam_.WriteIndex != 0) {
        EndRecordFile(cam_.WriteIndex);
        cam_.WriteIndex = 0;
    }
    waitKey_ = false;
    return wasRecording;
}

// Only while recording: pushes the write buffer to the file, then has the storage library flush
// the index's file.
void TRecordControl::flush() {
    std::lock_guard lk(lock_);
    if (!cam_.Rec) return;
    try {
        flushBuffer();
    } catch (const WriteFailure& e) {
        logWriteError(e.text.c_str(), "TFileStream.Write(");
    }
    if (cam_.WriteIndex != 0) FlushWriteFile(cam_.WriteIndex);
}

// Turning on rewinds every slot, grows the ring to bufferingTime slots (at least 1) and restarts
// the slot timer. Turning off keeps the slots, and the ring is never shrunk.
void TRecordControl::setBuffered(bool on) {
    std::lock_guard lk(lock_);
    if (on) {
        if (cam_.bufferingTime < 1) cam_.bufferingTime = 1;
        ActiveBuffer = 0;
        for (MemoryStream& s : Buffer) s.rewind();
        while (Buffer.size() < static_cast<std::size_t>(cam_.bufferingTime)) Buffer.emplace_back();
        ControlTime = cam_.Clock().tickMs();
    }
    cam_.FBuffered = on;
}

void TRecordControl::dropKept() {
    for (MemoryStream& s : Buffer) s.rewind();
    gop_.rewind();
    gopValid_ = false;
}

// Only the first min(bufferingTime, ring size) slots are used. Once more than slotMs_ has passed,
// the next slot is rewound and becomes active: with slotMs_ 1000 and 3 slots, the ring holds the
// active slot plus the two seconds before it.
void TRecordControl::storeInRing(std::span<const std::uint8_t> part1, std::span<const std::uint8_t> part2, bool key) {
    if (Buffer.empty()) return;
    const std::int32_t slots = std::min<std::int32_t>(std::max(cam_.bufferingTime, 1),
                                                      static_cast<std::int32_t>(Buffer.size()));
    const std::uint32_t now = cam_.Clock().tickMs();
    if (now - ControlTime > slotMs_) {
        ControlTime = now;
        ActiveBuffer = ActiveBuffer + 1 >= slots ? 0 : ActiveBuffer + 1;
        Buffer[static_cast<std::size_t>(ActiveBuffer)].rewind();
    }
    // Keeps the index in range when bufferingTime was lowered below the active slot.
    if (ActiveBuffer >= slots) ActiveBuffer = 0;
    MemoryStream& s = Buffer[static_cast<std::size_t>(ActiveBuffer)];
    // The offset of the slot's first key unit, which copyRing starts from.
    if (key && s.firstKey == kNoKey) s.firstKey = s.position;
    s.write(part1);
    s.write(part2);
}

// A key unit restarts the group, and later units are appended only while it is valid, so gop_
// holds the latest key unit and what followed it, up to kGopMemoryBytes.
void TRecordControl::storeInGop(std::span<const std::uint8_t> part1, std::span<const std::uint8_t> part2, bool key) {
    if (key) {
        gop_.rewind();
        gopValid_ = true;
    } else if (!gopValid_) {
        return;   // nothing decodable to add to
    } else if (gop_.position + part1.size() + part2.size() > kGopMemoryBytes) {
        // A group of pictures too long to keep: a start then waits for the
        // next key frame instead.
        gop_.rewind();
        gopValid_ = false;
        return;
    }
    gop_.write(part1);
    gop_.write(part2);
}

// Walks from the oldest slot to the active one. Nothing is written before the first key frame, the
// slot holding it from that key onwards, and every later slot whole. Every slot is rewound, and
// the result says whether a key frame was written.
bool TRecordControl::copyRing() {
    if (Buffer.empty()) return false;
    const std::int32_t slots = std::min<std::int32_t>(std::max(cam_.bufferingTime, 1),
                                                      static_cast<std::int32_t>(Buffer.size()));
    bool keyWritten = false;
    std::int32_t i = ActiveBuffer;
    for (std::int32_t k = 0; k < slots; ++k) {
        i = i + 1 >= slots ? 0 : i + 1;   // the slot after the active one is the oldest
        MemoryStream& s = Buffer[static_cast<std::size_t>(i)];
        // The ring's copy begins at its oldest key frame: what lies before it
        // cannot be decoded.
        std::size_t from = 0;
        if (!keyWritten) from = s.firstKey == kNoKey || s.firstKey > s.position ? s.position : s.firstKey;
        if (from < s.position) {
            writeBytes(std::span<const std::uint8_t>(s.bytes.data() + from, s.position - from));
            keyWritten = true;
        }
        s.rewind();
    }
    return keyWritten;
}

// section follows each step so an error is logged with the step it came from. When no new file can
// be had it returns false and sets stopRequested, and the caller stops the recording after
// releasing the lock.
bool TRecordControl::rotate(const char*& section, bool& stopRequested) {
    section = "FreeAndNil( VideoFile )";
    if (fd_ < 0) WriteLog("VideoFile - NOT ASSIGNED!");
    closeFile(section);
    section = "EndRecordFile( WriteIndex )";
    if (cam_.WriteIndex == 0) WriteLog("WriteIndex - NOT ASSIGNED!");
    else EndRecordFile(cam_.WriteIndex);
    cam_.WriteIndex = 0;
    section = "PrepareFileName();";
    cam_.PrepareFileName();
    // Without a next file the recording ends with the normal stop (icons,
    // event) outside the lock; until then Rec stays true with no file, and
    // units are dropped.
    if (cam_.WriteName[0] == '\0') {
        stopRequested = true;
        return false;
    }
    if (fileExists(cam_.WriteName)) {
        WriteLog(std::string("FileExist") + cam_.WriteName);
        EndRecordFile(cam_.WriteIndex);
        cam_.WriteIndex = 0;
        stopRequested = true;
        return false;
    }
    section = "TFileStream.Create(";
    if (!openFile()) {
        logWriteError(std::strerror(errno), section);
        EndRecordFile(cam_.WriteIndex);
        cam_.WriteIndex = 0;
        stopRequested = true;
        return false;
    }
    return true;
}

void TRecordControl::writeUnit(std::span<const std::uint8_t> part1, std::span<const std::uint8_t> part2) {
    bool stopRequested = false;
    {
        std::lock_guard lk(lock_);
        // Worked out for every unit, recording or not: both the kept data and the key wait depend
        // on it.
        const bool key = isKeyUnit(part1, part2);
        if (!cam_.Rec) {
            if (cam_.Buffered()) storeInRing(part1, part2, key);
            storeInGop(part1, part2, key);
            return;
        }
        if (fd_ < 0) return;   // the recording is ending
        const auto size = static_cast<std::int64_t>(part1.size() + part2.size());
        const char* section = "VideoFile.Size > FileLim";
        try {
            // While waiting for a key frame, non-key units are counted and dropped until they pass
            // the rotation cap; then recording goes on from whatever comes. With FileLim 100 MiB
            // up to 25 MiB is dropped.
            if (waitKey_ && !key) {
                waited_ += size;
                if (waited_ <= rotationCap(cam_.FileLim())) return;
                WriteLog(cam_.ServerName + " : " + cam_.Name +
                         " no key frame in the stream: recording from a unit that is not one");
            }
            bool write = true;
            // Past the limit a key unit rotates at once. A non-key unit is still appended until
            // the file would pass FileLim plus the cap; then the file rotates without it, and the
            // new file waits for a key.
            if (position_ > cam_.FileLim()) {
                if (key) {
                    write = rotate(section, stopRequested);
                } else if (position_ + size > cam_.FileLim() + rotationCap(cam_.FileLim())) {
                    // No key frame in reach: rotate now; the new file begins
                    // at the next one.
                    if (rotate(section, stopRequested)) {
                        waitKey_ = true;
                        // The count starts with the unit dropped here.
                        waited_ = size;
                    }
                    write = false;
                }
            }
            if (write) {
                waitKey_ = false;
                section = "TFileStream.Write(";
                writeUnitLocked(part1, part2);
            }
        } catch (const WriteFailure& e) {
            logWriteError(e.text.c_str(), section);
        } catch (const std::exception& e) {
            logWriteError(e.what(), section);
        }
    }
    // The stop that rotate requested runs here, after lock_ has been released.
    if (stopRequested) cam_.StopRec();
}

void TRecordControl::writeUnitLocked(std::span<const std::uint8_t> part1, std::span<const std::uint8_t> part2) {
    // A unit that does not fit and is at least as large as the buffer goes out in one writev with
    // the buffered bytes; any other unit is buffered.
    if (wlen_ + part1.size() + part2.size() > wbuf_.size() && part1.size() + part2.size() >= wbuf_.size()) {
        // A unit larger than the buffer: what is buffered and the unit in one call.
        position_ += static_cast<std::int64_t>(part1.size() + part2.size());
        iovec iov[3] = {{wbuf_.data(), wlen_},
                        {const_cast<std::uint8_t*>(part1.data()), part1.size()},
                        {const_cast<std::uint8_t*>(part2.data()), part2.size()}};
        std::size_t total = wlen_ + part1.size() + part2.size();
        wlen_ = 0;
        int first = 0;
        while (total > 0) {
            ssize_t n;
            do n = ::writev(fd_, iov + first, 3 - first);
            while (n < 0 && errno == EINTR);
            if (n < 0) fail("write");
            total -= static_cast<std::size_t>(n);
            auto done = static_cast<std::size_t>(n);
            while (first < 3 && done >= iov[first].iov_len) done -= iov[first++].iov_len;
            if (first < 3) {
                iov[first].iov_base = static_cast<std::uint8_t*>(iov[first].iov_base) + done;
                iov[first].iov_len -= done;
            }
        }
        return;
    }
    writeBytes(part1);
    writeBytes(part2);
    // Bytes buffered for kMaxWriteDelayMs or longer are flushed, so a slow stream still reaches
    // the file.
    if (wlen_ > 0 && cam_.Clock().tickMs() - wsince_ >= kMaxWriteDelayMs) flushBuffer();
}

// snprintf cuts the line at 1023 characters; each call counts one write error.
void TRecordControl::logWriteError(const char* error, const char* section) {
    char line[1024];
    std::snprintf(line, sizeof line, "%s : %s | Write Name = %s | Write Index = %d | Error = %s | Section = %s",
                  cam_.ServerName.c_str(), cam_.Name.c_str(), cam_.WriteName,
                  static_cast<int>(cam_.WriteIndex), error, section);
    WriteLog(line);
    writeErrors_.fetch_add(1, std::memory_order_relaxed);
}

std::int64_t TRecordControl::filePosition() {
    std::lock_guard lk(lock_);
    return position_;
}

std::size_t TRecordControl::ringStreamCount() {
    std::lock_guard lk(lock_);
    return Buffer.size();
}

std::int32_t TRecordControl::activeBuffer() {
    std::lock_guard lk(lock_);
    return ActiveBuffer;
}

std::size_t TRecordControl::keptBytes() {
    std::lock_guard lk(lock_);
    // Zero when the kept group is not valid, even if bytes remain in it.
    return gopValid_ ? gop_.position : 0;
}

// True only during a recording that is dropping units until a key frame.
bool TRecordControl::waitingForKeyFrame() {
    std::lock_guard lk(lock_);
    return cam_.Rec && waitKey_;
}

} // namespace k3

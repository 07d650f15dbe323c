// TRecordControl: the one recording protocol of every driver.
#include "korvan3/core/RecordControl.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>

#include "common/K3Logger.h"
#include "korvan3/core/Cam.h"
#include "korvan3/core/CamClock.h"
#include "korvan3/core/CamServer.h"
#include "vaultdev/include/Vaultdev.h"

namespace k3 {

namespace {

// Errors of the write path carry their text to the log line; nothing leaves
// writeUnit as an exception.
struct WriteFailure {
    std::string text;
};

[[noreturn]] void fail(const char* what) {
    throw WriteFailure{std::string(what) + ": " + std::strerror(errno)};
}

bool fileExists(const char* path) {
    struct stat st{};
    return ::stat(path, &st) == 0;
}

} // namespace

TRecordControl::TRecordControl(TCam& cam, std::uint32_t slotMs) : cam_(cam), slotMs_(slotMs) {}

TRecordControl::~TRecordControl() {
    std::lock_guard lk(lock_);
    closeFile();
    if (cam_.WriteIndex != 0) {
        EndRecordFile(cam_.WriteIndex);
        cam_.WriteIndex = 0;
    }
}

void TRecordControl::setSlotMs(std::uint32_t ms) {
    std::lock_guard lk(lock_);
    slotMs_ = ms;
}

void TRecordControl::setStreamHeader(std::vector<std::uint8_t> header) {
    std::lock_guard lk(lock_);
    header_ = std::move(header);
}

void TRecordControl::MemoryStream::write(std::span<const std::uint8_t> src) {
    if (src.empty()) return;
    // Grows only past the high-water mark; after the first round of the ring
    // no unit of the usual size allocates.
    if (position + src.size() > bytes.size()) bytes.resize(position + src.size());
    std::memcpy(bytes.data() + position, src.data(), src.size());
    position += src.size();
}

bool TRecordControl::openFile() {
    // Create or truncate; readers (the player, the storage library) may open
    // the file while it grows.
    fd_ = ::open(cam_.WriteName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    position_ = 0;
    if (fd_ < 0) return false;
    if (!header_.empty()) writeBytes(header_);
    return true;
}

void TRecordControl::closeFile() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    position_ = 0;
}

void TRecordControl::writeBytes(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("write");
        }
        p += n;
        left -= static_cast<std::size_t>(n);
        position_ += n;
    }
}

bool TRecordControl::start() {
    std::lock_guard lk(lock_);
    if (cam_.State == TCamState::csError || cam_.Rec || cam_.Locked()) return false;
    cam_.PrepareFileName();
    if (cam_.WriteName[0] == '\0') return false;
    if (fileExists(cam_.WriteName)) {
        WriteLog(cam_.ServerName + " : " + cam_.Name + " FileExist " + cam_.WriteName);
        EndRecordFile(cam_.WriteIndex);
        cam_.WriteIndex = 0;
        return false;
    }
    try {
        if (!openFile()) fail("TFileStream.Create(");
        if (cam_.Buffered()) copyRing();
    } catch (const WriteFailure& e) {
        logWriteError(e.text.c_str(), "TFileStream.Create(");
        closeFile();
        EndRecordFile(cam_.WriteIndex);
        cam_.WriteIndex = 0;
        cam_.WriteName[0] = '\0';
        return false;
    }
    cam_.Rec = true;
    return true;
}

bool TRecordControl::stop() {
    std::lock_guard lk(lock_);
    if (!cam_.Rec && fd_ < 0 && cam_.WriteIndex == 0) return false;
    const bool wasRecording = cam_.Rec;
    cam_.Rec = false;
    closeFile();
    if (cam_.WriteIndex != 0) {
        EndRecordFile(cam_.WriteIndex);
        cam_.WriteIndex = 0;
    }
    return wasRecording;
}

void TRecordControl::flush() {
    std::lock_guard lk(lock_);
    if (cam_.Rec && cam_.WriteIndex != 0) FlushWriteFile(cam_.WriteIndex);
}

void TRecordControl::setBuffered(bool on) {
    std::lock_guard lk(lock_);
    if (on) {
        if (cam_.bufferingTime < 1) cam_.bufferingTime = 1;
        ActiveBuffer = 0;
        for (MemoryStream& s : Buffer) s.position = 0;
        while (Buffer.size() < static_cast<std::size_t>(cam_.bufferingTime)) Buffer.emplace_back();
        ControlTime = cam_.Clock().tickMs();
    }
    cam_.FBuffered = on;
}

void TRecordControl::storeInRing(std::span<const std::uint8_t> part1, std::span<const std::uint8_t> part2) {
    if (Buffer.empty()) return;
    const std::int32_t slots = std::min<std::int32_t>(std::max(cam_.bufferingTime, 1),
                                                      static_cast<std::int32_t>(Buffer.size()));
    const std::uint32_t now = cam_.Clock().tickMs();
    if (now - ControlTime > slotMs_) {
        ControlTime = now;
        ActiveBuffer = ActiveBuffer + 1 >= slots ? 0 : ActiveBuffer + 1;
        Buffer[static_cast<std::size_t>(ActiveBuffer)].position = 0;
    }
    if (ActiveBuffer >= slots) ActiveBuffer = 0;
    MemoryStream& s = Buffer[static_cast<std::size_t>(ActiveBuffer)];
    s.write(part1);
    s.write(part2);
}

void TRecordControl::copyRing() {
    if (Buffer.empty()) return;
    const std::int32_t slots = std::min<std::int32_t>(std::max(cam_.bufferingTime, 1),
                                                      static_cast<std::int32_t>(Buffer.size()));
    std::int32_t i = ActiveBuffer;
    for (std::int32_t k = 0; k < slots; ++k) {
        i = i + 1 >= slots ? 0 : i + 1;   // the slot after the active one is the oldest
        MemoryStream& s = Buffer[static_cast<std::size_t>(i)];
        if (!s.bytes.empty()) {
            writeBytes(std::span<const std::uint8_t>(s.bytes.data(), s.position));
            s.position = 0;
        }
    }
}

bool TRecordControl::rotate(const char*& section, bool& stopRequested) {
    section = "FreeAndNil( VideoFile )";
    if (fd_ < 0) WriteLog("VideoFile - NOT ASSIGNED!");
    closeFile();
    section = "EndRecordFile( WriteIndex )";
    if (cam_.WriteIndex == 0) WriteLog("WriteIndex - NOT ASSIGNED!");
    else EndRecordFile(cam_.WriteIndex);
    cam_.WriteIndex = 0;
    section = "PrepareFileName();";
    cam_.PrepareFileName();
    if (cam_.WriteName[0] == '\0') {
        // No disk with room: the normal stop (icons, event) follows outside
        // the lock; until then Rec stays true with no file.
        stopRequested = true;
        return false;
    }
    if (fileExists(cam_.WriteName)) {
        WriteLog(std::string("FileExist") + cam_.WriteName);
        // The recording ends without the stop's icons and event.
        if (cam_.WriteIndex != 0) EndRecordFile(cam_.WriteIndex);
        cam_.WriteIndex = 0;
        cam_.Rec = false;
        return false;
    }
    section = "TFileStream.Create(";
    if (!openFile()) fail("open");
    return true;
}

void TRecordControl::writeUnit(std::span<const std::uint8_t> part1, std::span<const std::uint8_t> part2) {
    bool stopRequested = false;
    {
        std::lock_guard lk(lock_);
        if (!cam_.Rec) {
            if (cam_.Buffered()) storeInRing(part1, part2);
            return;
        }
        const char* section = "VideoFile.Size > FileLim";
        try {
            // The unit that finds the file over the limit opens the next one.
            const bool haveFile = fd_ >= 0 && position_ > cam_.FileLim() ? rotate(section, stopRequested)
                                                                          : fd_ >= 0;
            if (haveFile) {
                section = "TFileStream.Write(";
                writeUnitLocked(part1, part2);
            }
        } catch (const WriteFailure& e) {
            logWriteError(e.text.c_str(), section);
        } catch (const std::exception& e) {
            logWriteError(e.what(), section);
        }
    }
    if (stopRequested) cam_.StopRec();
}

void TRecordControl::writeUnitLocked(std::span<const std::uint8_t> part1, std::span<const std::uint8_t> part2) {
    if (part2.empty()) {
        writeBytes(part1);
        return;
    }
    iovec iov[2] = {{const_cast<std::uint8_t*>(part1.data()), part1.size()},
                    {const_cast<std::uint8_t*>(part2.data()), part2.size()}};
    ssize_t n;
    do n = ::writev(fd_, iov, 2);
    while (n < 0 && errno == EINTR);
    if (n < 0) fail("write");
    position_ += n;
    const auto done = static_cast<std::size_t>(n);
    if (done < part1.size()) {
        writeBytes(part1.subspan(done));
        writeBytes(part2);
    } else if (done < part1.size() + part2.size()) {
        writeBytes(part2.subspan(done - part1.size()));
    }
}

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

} // namespace k3

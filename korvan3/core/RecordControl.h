// TRecordControl: the recording protocol of one camera, written once and used
// by every driver. It creates the record file that the storage library
// prepared, copies the pre-record ring into it, writes the encoded units,
// rotates the file at the camera's size limit (a unit is never split between
// two files), flushes the index entry and ends the file.
//
// Locking: the record lock (lock()) guards the open file, the ring and the
// camera's WriteIndex, WriteName, PrepNameTick, FBuffered and bufferingTime,
// and every change of Rec. It is taken inside CameraTreeLock, never around
// it, and no user-interface call or posted message is made while it is held.
//
// The delivery path allocates nothing per unit: the file stays open between
// units and the ring slots are memory streams that are rewound, not freed.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace k3 {

class TCam;

// Slot lengths of the pre-record ring used by the drivers.
constexpr std::uint32_t kIPCamSlotMs = 1000;
constexpr std::uint32_t kBoardSlotMs = 1500;

class TRecordControl {
public:
    explicit TRecordControl(TCam& cam, std::uint32_t slotMs = kIPCamSlotMs);
    ~TRecordControl();
    TRecordControl(const TRecordControl&) = delete;
    TRecordControl& operator=(const TRecordControl&) = delete;

    std::mutex& lock() { return lock_; }

    // The driver's slot length of the pre-record ring.
    void setSlotMs(std::uint32_t ms);
    // Bytes written at the start of every record file (a board's stream
    // header); empty for streams that need none.
    void setStreamHeader(std::vector<std::uint8_t> header);

    // Driver start, under the record lock: prepares the file, creates it,
    // writes the header and the ring, Rec := true. True when a recording
    // began; the driver then runs the base TCam::StartRec.
    bool start();
    // Driver stop, under the record lock: Rec := false, closes the file and
    // ends its index entry. True when the camera was recording; the driver
    // then runs the base TCam::StopRec.
    bool stop();
    // One encoded unit (a timing SEI and the access unit may come apart; they
    // are written together as one unit). Delivery thread.
    void writeUnit(std::span<const std::uint8_t> part1, std::span<const std::uint8_t> part2 = {});
    // Brings the open file's index entry up to date.
    void flush();
    // Builds (true) or switches off (false) the pre-record ring.
    void setBuffered(bool on);

    // How many write errors were logged so far (any thread): a driver
    // compares it around writeUnit to tell the operator without blocking.
    std::uint64_t writeErrorCount() const { return writeErrors_.load(std::memory_order_relaxed); }

    // Observers (tests, benchmark).
    std::int64_t filePosition();
    std::size_t ringStreamCount();
    std::int32_t activeBuffer();

private:
    struct MemoryStream {
        std::vector<std::uint8_t> bytes;   // bytes.size() is the stream's size
        std::size_t position = 0;
        void write(std::span<const std::uint8_t> src);
    };

    // The steps below run with lock_ held.
    bool openFile();            // creates WriteName; false when it could not
    void closeFile();
    void writeBytes(std::span<const std::uint8_t> bytes);
    void writeUnitLocked(std::span<const std::uint8_t> part1, std::span<const std::uint8_t> part2);
    void storeInRing(std::span<const std::uint8_t> part1, std::span<const std::uint8_t> part2);
    void copyRing();
    // Rotation; false when the recording ended.
    bool rotate(const char*& section, bool& stopRequested);
    void logWriteError(const char* error, const char* section);

    TCam& cam_;
    std::mutex lock_;
    std::uint32_t slotMs_;
    std::vector<std::uint8_t> header_;
    int fd_ = -1;                         // VideoFile
    std::int64_t position_ = 0;           // write position of VideoFile
    std::vector<MemoryStream> Buffer;     // pre-record ring; only grows
    std::int32_t ActiveBuffer = 0;
    std::uint32_t ControlTime = 0;
    std::atomic<std::uint64_t> writeErrors_{0};
};

} // namespace k3

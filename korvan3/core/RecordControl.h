// TRecordControl: the recording protocol of one camera, written once and used
// by every driver. It creates the record file that the storage library
// prepared, fills it with what came before the start (the pre-record ring or
// the last group of pictures), writes the encoded units, rotates the file at
// the camera's size limit, flushes the index entry and ends the file.
//
// Files that play from their first byte and join without gaps:
//  - a file holds, in this order: the record-start SEI (the second of its
//    index slot), the stream header (boards), then access units beginning
//    with a key frame (an IDR picture with its SPS and PPS before it);
//  - at a start with the ring on, the file takes the ring from its oldest
//    key frame; otherwise (or when the ring holds none) the most recent key
//    frame and every unit since, which the protocol keeps while the camera
//    does not record (one group of pictures, at most kGopMemoryBytes);
//    with neither, the file waits for the next key frame;
//  - rotation waits for the first key frame after the size limit: the old
//    file takes every unit before it, the new file begins with it. A stream
//    whose key frames are far apart or missing is rotated anyway once the
//    file would pass the limit plus rotationCap(); the new file then begins
//    at the next key frame.
//  - a stream without any key frame is not recorded as nothing for ever:
//    after rotationCap() bytes of waiting the file takes units as they come
//    (decoders recover at the next intra refresh), and that is logged.
//
// A rotation that cannot open the next file (no disk with room, the name is
// taken, the open fails) ends the recording with the normal stop (icons,
// event 3) after the record lock is released; it never goes on "recording"
// without a file.
//
// Locking: the record lock (lock()) guards the open file, the write buffer,
// the ring, the group-of-pictures memory and the camera's WriteIndex,
// WriteName, PrepNameTick, FBuffered and bufferingTime, and every change of
// Rec. It is taken inside CameraTreeLock, never around it, and no
// user-interface call or posted message is made while it is held.
//
// The delivery path allocates nothing per unit: the file stays open between
// units, units are gathered in a write buffer made once (one system call per
// buffer, not per picture), and the ring slots and the group-of-pictures
// memory are memory streams that are rewound, not freed.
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
// Most a camera keeps of its last group of pictures while it does not record.
constexpr std::size_t kGopMemoryBytes = 8u << 20;
// Units are gathered up to this many bytes, or for this long, before they
// are written: readers of a growing file see it at most this late.
constexpr std::size_t kWriteBufferBytes = 128u << 10;
constexpr std::uint32_t kMaxWriteDelayMs = 500;

class TRecordControl {
public:
    explicit TRecordControl(TCam& cam, std::uint32_t slotMs = kIPCamSlotMs);
    ~TRecordControl();
    TRecordControl(const TRecordControl&) = delete;
    TRecordControl& operator=(const TRecordControl&) = delete;

    std::mutex& lock() { return lock_; }

    // How far past its size limit a file may grow while the rotation waits
    // for a key frame: a quarter of the limit, at least 8 MiB.
    static std::int64_t rotationCap(std::int64_t fileLim);
    // Whether a unit (a timing SEI and the access unit, in one or two parts)
    // can begin a file: its first picture is an IDR picture with an SPS and a
    // PPS before it. Reads NAL headers only, up to the first slice.
    static bool isKeyUnit(std::span<const std::uint8_t> part1, std::span<const std::uint8_t> part2 = {});

    // The driver's slot length of the pre-record ring.
    void setSlotMs(std::uint32_t ms);
    // Bytes written at the start of every record file (a board's stream
    // header); empty for streams that need none. An open file that began
    // without a header gets it now. Setting it empty means the stream's
    // format changes: what was kept from before a start (ring, last group of
    // pictures) belongs to the old format and is dropped.
    void setStreamHeader(std::vector<std::uint8_t> header);

    // Driver start, under the record lock: prepares the file, creates it,
    // writes the record-start SEI, the header and what came before, Rec :=
    // true. True when a recording began; the driver then runs the base
    // TCam::StartRec.
    bool start();
    // Driver stop, under the record lock: Rec := false, writes what is
    // buffered, closes the file and ends its index entry. True when the
    // camera was recording; the driver then runs the base TCam::StopRec.
    bool stop();
    // One encoded unit (a timing SEI and the access unit may come apart; they
    // are written together as one unit). Delivery thread.
    void writeUnit(std::span<const std::uint8_t> part1, std::span<const std::uint8_t> part2 = {});
    // Writes what is buffered and brings the open file's index entry up to date.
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
    bool waitingForKeyFrame();
    // Bytes of the last group of pictures kept while not recording.
    std::size_t keptBytes();

private:
    static constexpr std::size_t kNoKey = static_cast<std::size_t>(-1);

    struct MemoryStream {
        std::vector<std::uint8_t> bytes;   // bytes.size() is the stream's size
        std::size_t position = 0;
        std::size_t firstKey = kNoKey;     // where its first key frame begins
        void write(std::span<const std::uint8_t> src);
        void rewind() {
            position = 0;
            firstKey = kNoKey;
        }
    };

    // The steps below run with lock_ held.
    bool openFile();            // creates WriteName; false when it could not
    void closeFile(const char* section);
    void writeBytes(std::span<const std::uint8_t> bytes);
    void writeOut(const std::uint8_t* p, std::size_t n);
    void flushBuffer();
    void writeUnitLocked(std::span<const std::uint8_t> part1, std::span<const std::uint8_t> part2);
    void storeInRing(std::span<const std::uint8_t> part1, std::span<const std::uint8_t> part2, bool key);
    void storeInGop(std::span<const std::uint8_t> part1, std::span<const std::uint8_t> part2, bool key);
    bool copyRing();            // true when the file got a key frame from it
    void dropKept();            // forgets the ring and the group of pictures
    // Rotation; false when the recording ends (stopRequested is then set).
    bool rotate(const char*& section, bool& stopRequested);
    void logWriteError(const char* error, const char* section);
    std::int64_t slotStartMs() const;

    TCam& cam_;
    std::mutex lock_;
    std::uint32_t slotMs_;
    std::vector<std::uint8_t> header_;
    int fd_ = -1;                         // VideoFile
    std::int64_t position_ = 0;           // write position of VideoFile (buffered bytes included)
    bool fileHasHeader_ = false;
    bool waitKey_ = false;                // the open file has no key frame yet
    std::int64_t waited_ = 0;             // bytes dropped while waiting for it
    std::vector<std::uint8_t> wbuf_;      // write buffer (capacity made once)
    std::size_t wlen_ = 0;
    std::uint32_t wsince_ = 0;            // tick of the oldest buffered byte
    std::vector<MemoryStream> Buffer;     // pre-record ring; only grows
    std::int32_t ActiveBuffer = 0;
    std::uint32_t ControlTime = 0;
    MemoryStream gop_;                    // last group of pictures, from its key frame
    bool gopValid_ = false;
    std::atomic<std::uint64_t> writeErrors_{0};
};

} // namespace k3

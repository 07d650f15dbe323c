// TZPlayCam: one RTSP stream of an IP device. The connection opens when the
// camera is constructed and runs until it is destroyed; showing the camera
// only tells the player library where to draw. Encoded units go through the
// shared recording protocol (TRecordControl) for the camera's whole life, so
// that it keeps the last group of pictures and a recording begins at the key
// frame before its start; decoded pictures go to add-ons.
//
// Threads: construction, display, update_uri and the tree file run on the
// user-interface thread; StartRec/StopRec on any thread; the three callbacks
// on the player library's threads.
//
// Locks, in this order:
//   ControlCS  - guards Handle, outInfo, FFrameData and the display fields
//                while they change (Play, Stop, NewPosition, SetBuffered,
//                SetImgStream, update_uri, the start of StartRec).
//   RecordCS   - the record lock of Recorder(): the record file, the index
//                entry, Rec and the pre-record ring (see RecordControl.h).
// No path takes ControlCS while holding RecordCS. The library's Stop and
// Logout (which wait for the connection's thread, where callbacks that take
// ControlCS run) are never called with ControlCS held.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "kits/zplay/ZPlay.h"
#include "korvan3/core/Cam.h"

namespace k3 {

class TZPlayCamServer;

class TZPlayCam : public TCam {
public:
    TZPlayCam(std::string Caption, std::string Name, std::string uri, std::uint8_t Channel,
              std::uint8_t SubChannel, std::uint8_t protocol, TZPlayCamServer* Server);
    ~TZPlayCam() override;

    using TCam::NewPosition;
    using TCam::Play;
    using TCam::StartRec;
    using TCam::StopRec;

    // --- overrides, in the order of the virtual table ---
    void SetImgStream(bool Value) override;
    void SetBuffered(bool Value) override;
    void SetProportional(bool Value) override;
    void VideoLost() override;
    void VideoRestore() override;
    void StartRec() override;
    void StopRec() override;
    void Play(ICamCell* screen) override;
    void Stop() override;
    void NewPosition() override;
    void newScreen(ICamCell* nScreen) override;
    void screenShot() override;
    void FlushRecFile() override;
    // The camera section: TCamStruct, the IP camera record, the record plan,
    // then the sections of SubStreams.
    void Save(TTreeWriter& stream) override;

    // Replaces the URI template and restarts the connection.
    void update_uri(const std::string& uri);
    // Links cam as a sub-stream of this camera; false (logged) for a 256th,
    // which the tree file, counting them in one byte, could not keep.
    bool AddSubStream(TZPlayCam* cam);
    static constexpr std::size_t kMaxSubStreams = 255;
    void SetFrameData(bool on);

    // What the snapshot wrote last (empty when declined); for the operator's
    // message and tests.
    std::string LastSnapshot() const;
    // The URI opened now, credentials masked.
    std::string MaskedURI() const;
    std::int32_t ConnectionHandle() const;
    bool FrameData() const;
    TZPlayCamServer* ZServer() const { return zserver_; }

    // --- fields, in their declared order ---
    TOutInfo outInfo{};                 // ControlCS
    std::string uri;                    // ControlCS (written on the UI thread)
    std::int32_t Handle = -1;           // ControlCS
    bool FFrameData = false;            // ControlCS; true while the connection exists
    mutable std::recursive_mutex ControlCS;
    std::atomic<bool> Alive{true};
    std::uint8_t Channel = 0;
    std::uint8_t SubChannel = 0;
    std::uint8_t Protocol = 0;
    // User-interface thread only (links, not ownership).
    std::vector<TZPlayCam*> SubStreams;
    TZPlayCam* MainChannel = nullptr;
    bool SubStream = false;

    // Seconds between index updates of a growing record file, so that the
    // archive shows it while it is being written.
    static constexpr std::uint32_t kIndexFlushMs = 2000;

private:
    // Library callbacks; user is the camera.
    static void StatusCallback(void* user, std::int32_t code);
    static void FrameCallback(void* user, const std::uint8_t* header, std::int32_t headerSize,
                              const std::uint8_t* data, std::int32_t dataSize);
    static void PictureCallback(void* user, const std::uint8_t* pBuf, std::int32_t BufSize,
                                std::int32_t BufWidth, std::int32_t BufHeight);
    void onFrame(const std::uint8_t* header, std::int32_t headerSize, const std::uint8_t* data,
                 std::int32_t dataSize);

    // Under ControlCS: expands uri, logs in and starts decoding.
    void openConnection();
    // Without ControlCS: ends a connection (waits for its thread).
    static void closeConnection(std::int32_t handle);

    TZPlayCamServer* zserver_;
    std::atomic<bool> imgStream_{false};        // FImgStream as the picture thread sees it
    std::atomic<bool> recErrorShown_{false};    // one message box per run of write errors
    std::atomic<std::uint32_t> lastIndexFlush_{0};
    std::uint64_t errorsAtFlush_ = 0;           // delivery thread: write errors at the last index flush
    mutable std::mutex snapshotLock_;           // guards lastSnapshot_
    std::string lastSnapshot_;
};

} // namespace k3

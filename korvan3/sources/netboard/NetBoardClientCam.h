// TNetBoardClientCam: one channel of the boards another station serves,
// received through a vendor's network client library (THikNetBoardClientCam,
// TDahuaNetBoardClientCam). The connection runs while something needs it
// (display, recording, pre-record ring, pictures, or the server's signal
// watch); the library draws the live picture into the cell's surface, the
// encoded packets go through the shared recording protocol (TRecordControl)
// and decoded pictures to add-ons and snapshots.
//
// Threads: construction, display, settings and the tree file run on the
// user-interface thread; StartRec/StopRec on any thread; VideoLost on the
// server's check thread; DataCallback and ImgCallback on the library's
// connection threads.
//
// Locks, in this order (none held while the user interface is called):
//   net_state_cs       - Handle and ci: opening, closing and switching the
//                        connection (Update_net_state, RefreshCallBack).
//   the vendor's TConnectionTable lock (ConnectionTable.h).
//   the record lock of Recorder() - file, ring, Rec.
//   Header_CS          - Header.
// The record lock is never held while the connection changes: StartRec,
// StopRec and SetBuffered switch the connection after the protocol step.
// Inside a library callback nothing takes net_state_cs (the library may be
// waiting for that callback's thread in a Stop): such a change is posted to
// the user-interface thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "kits/netclient/NetClientTypes.h"
#include "korvan3/core/CallbackTable.h"
#include "korvan3/core/Cam.h"

namespace k3 {

class TNetBoardClient;
class TConnectionTable;

class TNetBoardClientCam : public TCam {
public:
    ~TNetBoardClientCam() override;

    using TCam::NewPosition;
    using TCam::Play;
    using TCam::StartRec;
    using TCam::StopRec;

    // --- overrides of TCam ---
    void SetImgStream(bool Value) override;
    void SetBuffered(bool Value) override;
    void VideoLost() override;
    void VideoRestore() override;
    void StartRec() override;
    void StopRec() override;
    void Play(ICamCell* Screen) override;
    void Stop() override;
    void newScreen(ICamCell* nScreen) override;
    void screenShot() override;
    void FlushRecFile() override;
    // The camera section: camera record, stream type byte, record plan.
    void Save(TTreeWriter& stream) override;

    // --- added, in this order ---
    // Write accessor of StreamType: 0 main channel, 1 sub channel; a change
    // ends a recording, forgets the header and reopens the connection.
    virtual void SetStreamType(std::uint8_t Value);
    // Closes the connection and opens it again when it is needed.
    virtual void Update_net_state();
    // Switches the capture (encoded stream) and the picture callback.
    virtual void RefreshCallBack();
    // One encoded packet of the connection (library thread).
    virtual void DataCallback(std::span<const std::uint8_t> data);
    // One decoded picture of the connection (library thread).
    virtual void ImgCallback(const std::uint8_t* picture, std::uint32_t size, std::int32_t width,
                             std::int32_t height);

    std::uint8_t StreamType() const { return FStreamType.load(); }
    bool ConnectionNeeded() const;
    std::int32_t ConnectionHandle() const;
    std::vector<std::uint8_t> HeaderCopy() const;
    // The snapshot file written last; empty when none.
    std::string LastSnapshot() const;
    TNetBoardClient* NetServer() const { return netServer_; }

    // --- fields, in order ---
    std::string chName;        // login name: the two-digit channel name
    std::string chLoginPass;   // "UserName|PassWord"
    std::string ch_IP;         // address of the serving station
    std::int32_t Handle = -1;  // net_state_cs
    std::int32_t channel = 0;  // remote channel, 0-based
    std::atomic<bool> Alive{true};
    // The surface given to the library while the camera is not displayed:
    // none, so that nothing is decoded for a picture nobody sees.
    std::uintptr_t hidden_wnd = 0;
    std::atomic<std::uint32_t> last_tick{0};
    std::atomic<std::uint32_t> last_reconnect{0};
    mutable std::recursive_mutex net_state_cs;
    mutable std::mutex Header_CS;
    std::vector<std::uint8_t> Header;   // Header_CS
    std::atomic<bool> capPicture{false};
    std::atomic<std::uint8_t> FStreamType{0};
    CLIENT_VIDEOINFO ci{};              // net_state_cs

    // Seconds between index updates of a growing record file, so that the
    // archive lists it while it is written.
    static constexpr std::uint32_t kIndexFlushMs = 2000;

protected:
    TNetBoardClientCam(TNetBoardClient* server, std::string Name, std::string Caption, std::int32_t Index,
                       std::string detLabel);
    // The vendor's part of a connection.
    virtual std::int32_t startConnection() = 0;            // net_state_cs held
    virtual void stopConnection(std::int32_t handle) = 0;   // net_state_cs held
    virtual TConnectionTable& connections() const = 0;
    virtual CLIENT_CAPPIC_CALLBACK pictureCallback() const = 0;
    // The first steps of every vendor camera's destruction: the connection
    // closes and no callback reaches the camera any more; then the ordered
    // TCam destruction. Vendor destructors call it first.
    void destroyConnection();
    // The common part of DataCallback after the vendor's part.
    void commonDataCallback(std::span<const std::uint8_t> data);
    // Data arrived: the signal is back (any thread).
    void dataArrived();

private:
    void closeLocked();   // net_state_cs held
    void afterRecordingChange();
    // Runs fn on the user-interface thread when the camera still lives then.
    void post(void (*fn)(TNetBoardClientCam&));

    TNetBoardClient* netServer_;
    std::atomic<bool> destroying_{false};
    std::atomic<bool> imgOn_{false};
    std::atomic<bool> imgForSnapshot_{false};   // the picture stream runs only for a snapshot
    std::atomic<std::uint32_t> lastIndexFlush_{0};
    std::atomic<std::uint64_t> stopRuns_{0};        // StopRec runs that ended a recording
    mutable std::mutex snapshotLock_;           // guards lastSnapshot_
    std::string lastSnapshot_;
};


} // namespace k3

// TDVRServer and TDVRCam: the channels of a network video recorder as a source
// of the camera tree, one camera per channel named 01, 02, … The vendor
// bindings (TDahuaDVRServer over "dhnetsdk.dll", THikVisionDVRServer over
// "HCNetSDK.dll") supply the library calls; everything else is shared: the
// log-in, the streams that open while something needs them (display,
// recording, the pre-record ring, pictures), recording through the camera
// core's one recording protocol (TRecordControl), snapshots through the
// library, the lost-connection handling and the re-login of TCheckState.
//
// Threads: construction, display, recording control, settings and the tree
// file run on the user-interface thread. The check thread only logs in again
// (network) and hands the result to the user-interface thread, which adds the
// cameras of new channels and reopens the streams; the camera list is thus
// changed on the user-interface thread only. The libraries' threads run the
// data and lost-connection callbacks: data goes to the recording protocol,
// and anything that changes a stream is posted to the user-interface thread.
//
// Locks, in this order (none held while the user interface is called):
//   a camera's ControlCS   - Handle, FConnected: opening, closing and
//                            switching the stream.
//   the vendor's TCallbackTable lock (callbacks hold it while they run).
//   the record lock of the camera's Recorder() - file, ring, Rec
//                            (RecordCS of the camera is that lock).
// No stream is stopped while the record lock is held.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "korvan3/core/CallbackTable.h"
#include "korvan3/core/Cam.h"
#include "korvan3/core/CamServer.h"
#include "korvan3/core/LoopThread.h"

namespace k3 {

class ICamCell;
class ICamTreeSink;
class TCamTree;
class TTreeReader;
class TDVRServer;

// The re-login thread of a DVR source.
class TCheckState final : public TLoopThread {
public:
    static constexpr int kPassMs = 200;
    static constexpr std::uint32_t kReconnectMs = 5000;

    explicit TCheckState(TDVRServer& DVR);
    ~TCheckState() override;

protected:
    void Round() override;

private:
    TDVRServer& DVR;
    std::uint32_t noted_;
};

class TDVRCam : public TCam {
public:
    ~TDVRCam() override;

    using TCam::Play;
    using TCam::StartRec;
    using TCam::StopRec;

    // --- overrides of TCam ---
    void SetImgStream(bool Value) override;
    void SetBuffered(bool Value) override;
    void StartRec() override;
    void StopRec() override;
    void Play(ICamCell* Screen) override;
    void Stop() override;
    void newScreen(ICamCell* nScreen) override;
    void screenShot() override;
    void FlushRecFile() override;
    // The camera record (with the server's label and the sub-stream flag) and the plan.
    void Save(TTreeWriter& stream) override;

    // --- added, in this order ---
    // Opens the live stream when it is not open (ControlCS held inside).
    virtual bool OpenStream();
    // Closes it; true when a stream was closed.
    virtual bool CloseStream();
    // Whether anything needs the stream: pictures, recording, the ring, display.
    virtual bool StreamNeeded() const;
    // Asks the library for what is needed now: the raw stream while the
    // camera records or buffers, decoded pictures while ImgStream is on.
    virtual void RefreshDataCallback();

    void SetSubChannel(bool Value);
    bool SubChannel() const { return FSubChannel.load(); }
    bool Connected() const { return FConnected.load(); }
    std::int32_t StreamHandle() const { return Handle.load(); }
    // The snapshot file written last; empty when none.
    std::string LastSnapshot() const;
    TDVRServer* DVR() const { return dvr_; }

    // One unit of the raw stream / one decoded I420 picture (library thread).
    void RawData(std::span<const std::uint8_t> unit);
    void Picture(const std::uint8_t* data, std::size_t size, std::int32_t width, std::int32_t height);

    // --- fields, in order ---
    std::atomic<bool> FSubChannel{false};
    std::atomic<bool> FConnected{false};   // ControlCS
    std::int32_t Channel = 0;               // 0-based
    std::atomic<std::int32_t> Handle{-1};   // ControlCS; -1 when closed
    mutable std::recursive_mutex ControlCS;
    // The surface given to the library while the camera is not displayed:
    // none, so that nothing is decoded for a picture nobody sees.
    std::uintptr_t HiddenWND = 0;

    // Slot length of the pre-record ring.
    static constexpr std::uint32_t kRingSlotMs = 1200;
    // Seconds between index updates of a growing record file.
    static constexpr std::uint32_t kIndexFlushMs = 2000;

protected:
    // Create (Name, Caption, Channel, Server).
    TDVRCam(std::string Name, std::string Caption, std::int32_t Channel, TDVRServer* Server);

    // The vendor's library calls (ControlCS held). startStream answers the
    // stream handle, or -1.
    virtual std::int32_t startStream(std::uintptr_t window, bool sub) = 0;
    virtual void stopStream(std::int32_t handle) = 0;
    virtual void setDelivery(std::int32_t handle, bool raw, bool pictures) = 0;
    virtual bool capture(std::int32_t handle, const std::string& path) = 0;
    virtual TCallbackTable<TDVRCam>& callbacks() const = 0;
    // The callback table's index of a stream handle.
    virtual std::int32_t slotOf(std::int32_t handle) const = 0;
    // Whether the library delivers decoded pictures.
    virtual bool deliversPictures() const { return true; }
    // Closes the stream and unhooks the callbacks, then the ordered TCam
    // destruction; vendor destructors call it first.
    void destroyStream();

private:
    bool closeLocked();
    // After a change of what is needed: opens, switches or closes the stream
    // (posted to the user-interface thread from inside a callback).
    void streamChanged();
    void post(void (*fn)(TDVRCam&));

    TDVRServer* dvr_;
    std::atomic<bool> destroying_{false};
    std::atomic<bool> recVisible_{false};       // a started recording not yet visibly stopped
    std::atomic<std::uint32_t> lastIndexFlush_{0};
    mutable std::mutex snapshotLock_;           // guards lastSnapshot_
    std::string lastSnapshot_;
};

class TDVRServer : public TCamServer {
public:
    ~TDVRServer() override;

    // --- overrides ---
    void SetCheckState(bool Value) override;
    // Everything after the tag byte: source header, DVR record, camera sections.
    void Save(TTreeWriter& stream) override;

    // --- added ---
    // Logs in again and brings the cameras up to date: new channels get
    // cameras, open streams reopen on the new log-in (user-interface thread).
    virtual void Reconnect();

    // The recorder's connection was lost (any thread): ssError, cameras
    // csRefresh, the tree redrawn; the check thread logs in again.
    void ConnectionLost();
    bool InError() const { return error_.load(); }
    bool LoggedIn() const { return loggedIn_.load(); }
    TDVRCam* cam(std::size_t i) const;

    // Where a camera that was displayed when the tree was saved is shown
    // again: the cell numbered windowIndex of monitor screenIndex, or null.
    static std::function<ICamCell*(int screenIndex, int windowIndex)> cellLocator;

    // --- fields, in order ---
    std::atomic<std::int32_t> ChannelCount{0};
    std::string ServerIP;
    std::string UserName;
    std::string PassWord;
    std::uint32_t Port = 0;
    std::unique_ptr<TCheckState> Checker;
    std::string SerialNum;   // serial number and two-digit channel count
    std::int32_t SDKError = 0;

protected:
    TDVRServer(TBoardType boardType, ICamTreeSink* tree);
    // Create (Caption, ServerIP, UserName, PassWord, Port): logs in and
    // creates a camera per channel. Derived constructors call it.
    void construct(const std::string& Caption, const std::string& ServerIP, const std::string& UserName,
                   const std::string& PassWord, std::uint32_t Port);
    // Create (s): the tree-file section after its tag byte. Raises
    // TreeReadError after telling the operator of a camera of another kind.
    void readSection(TTreeReader& s);
    // Stops the check thread and destroys the cameras while the vendor's
    // overrides still work, then logs out; vendor destructors call it first.
    void shutdown();

    // The vendor's library calls. login answers whether it succeeded and
    // fills the serial number and channel count; it may run on the check
    // thread. logout closes the current log-in (if any).
    virtual bool login(std::string& serial, std::int32_t& channels) = 0;
    virtual void logout() = 0;
    virtual std::unique_ptr<TDVRCam> makeCam(std::string Name, std::int32_t Channel) = 0;

private:
    friend class TCheckState;
    // The check thread's part of Reconnect: the log-in; the rest is posted.
    void reloginInBackground();
    // The user-interface part: cameras and streams after a log-in.
    void applyLogin(bool ok, const std::string& serial, std::int32_t channels);
    void appendCams(std::int32_t from, std::int32_t to);
    void setState(TServerState s);
    // The user-interface part of ConnectionLost.
    void lostOnUserInterface();

    std::atomic<bool> error_{false};
    std::atomic<bool> loggedIn_{false};
    std::atomic<bool> reloginQueued_{false};
    std::mutex loginLock_;   // one log-in or log-out at a time
    bool shutDown_ = false;
};

// The camera tree's AddDVR: a Dahua (DVRType 0) or Hikvision (1) recorder at
// ServerIP:Port shown as Caption. Refused, with a message, when a source of
// the tree already has that address as its name. The source is appended with
// CheckState on, also when the recorder cannot be reached now (ssError; the
// check thread keeps trying). User-interface thread.
TDVRServer* AddDVR(TCamTree& tree, const std::string& Caption, const std::string& ServerIP,
                   const std::string& UserName, const std::string& PassWord, std::uint32_t Port, int DVRType);

// Registers the readers of btDahuaDVR and btHikVisionDVR sections (start-up).
void registerDVRServers();

} // namespace k3

// TBoardCam: one stream of a capture-board channel of this PC - the main
// stream (THikCam, TVecCam) or the smaller sub-stream that exists only to be
// served to the network (THikSubCam, TVecSubCam). The board encodes in
// hardware and draws its own preview into the cell's surface; the camera
// moves the encoded packets into the shared recording protocol and to the
// board's streaming server, and switches the channel's encoder on while at
// least one consumer (recording, pre-record ring, serving) needs it.
//
// Threads: construction, display, settings and the tree file run on the
// user-interface thread; StartRec/StopRec on any thread (menus, plan checker,
// add-ons, the signal check thread, a rotation on the board's thread);
// onStreamPacket and onImage on the board library's channel threads.
//
// Locks, in this order (none is held while the user interface is called):
//   controlLock_ - the encoder capture (captureOn_) and the board calls that
//                  switch it, and the switch of the image stream. Never taken
//                  on a board-library thread: a capture change wanted there
//                  (a rotation that finds no disk) is posted to the
//                  user-interface thread.
//   the record lock of Recorder() - the record file, Rec and the pre-record
//                  ring (guarded by the record lock).
//   headerLock_  - Header; taken briefly, nothing is called under it.
// No board-library call is made while the record lock or headerLock_ is
// held, because the library may wait for its channel thread, which may be
// waiting for one of them inside a callback.
//
// The picture buffer for add-ons is allocated at the first switch-on and
// kept until the camera goes: a picture may still be handed out on the
// board's thread right after the switch-off, and an add-on may switch the
// stream off from inside its own receiver.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "korvan3/core/Cam.h"

namespace k3 {

struct TBoardKind;
class TBoardServer;

class TBoardCam : public TCam {
public:
    // A channel's main stream: opens the channel and sets its on-screen text,
    // frame rate and motion parameters.
    TBoardCam(TBoardKind& kind, TBoardServer* server, std::string Name, std::string Caption, std::int32_t channel,
              ICamTreeSink* tree = nullptr);
    ~TBoardCam() override;

    using TCam::NewPosition;
    using TCam::Play;
    using TCam::StartRec;
    using TCam::StopRec;

    // --- overrides, in the order of the virtual table ---
    void SetImgStream(bool Value) override;
    void SetMDH(bool Value) override;
    void SetBuffered(bool Value) override;
    void SetResolution(std::uint8_t Value) override;
    void StartRec() override;
    void StopRec() override;
    void Play(ICamCell* Screen) override;
    void Stop() override;
    void NewPosition() override;
    void newScreen(ICamCell* nScreen) override;
    void screenShot() override;
    void FlushRecFile() override;
    // The camera section: camera record, channel record, record plan.
    void Save(TTreeWriter& stream) override;
    // Added after the operations of TCam: the write accessor of Transmit.
    virtual void SetTransmit(bool Value);

    // --- properties ---
    bool SubChannel() const { return FSubChannel; }
    // Creates (true) or removes (false) the channel's sub-stream camera.
    void SetSubChannel(bool Value);
    std::int32_t frRate() const { return FfrRate; }
    // Values outside 1..30 become 12; the encoder is told at once.
    void SetfrRate(std::int32_t Value);
    bool Transmit() const { return FTransmit; }
    bool IsSubStream() const { return subStream_; }
    TBoardKind& Kind() const { return kind_; }
    TBoardServer* BoardServer() const { return bserver_; }

    // Makes the picture buffer for add-ons hold size bytes; size <= 0 marks
    // it empty (its memory stays until the camera goes, see above).
    void initBuffer(std::int32_t size);

    // --- the board library's threads ---
    // One stream packet of this camera's stream (the server has sorted out
    // motion data and foreign packets).
    void onStreamPacket(std::span<const std::uint8_t> data, int type);
    // A decoded picture is in the buffer: hand it to the add-ons.
    void onImage(std::int32_t channel);

    // --- observers ---
    std::vector<std::uint8_t> HeaderCopy() const;
    bool CaptureRunning() const;
    // The snapshot file written last; empty when declined or failed.
    std::string LastSnapshot() const;
    // Decides whether the encoder capture must run and switches it (or, on
    // a board-library thread, posts that decision to the user-interface thread).
    void updateCapture();
    // Serving has begun (or this stream joined it): when the capture runs
    // already, the streaming server gets the stored header.
    void announceHeader();

    // --- fields, in their declared order ---
    std::atomic<bool> FSubChannel{false};
    std::int32_t FfrRate = 12;
    std::atomic<bool> FTransmit{false};
    std::int32_t Index = 0;            // HikIndex / VecIndex: the channel number
    std::int32_t Handle = -1;          // channel handle; a sub-stream holds its main's
    std::int32_t Threshold = 89;
    std::int32_t iGrade = 1;
    std::atomic<std::int32_t> bufWidth{0};
    std::atomic<std::int32_t> bufHeight{0};
    TBoardCam* SubCam = nullptr;       // user-interface thread

protected:
    struct SubStreamTag {};
    // A channel's sub-stream: shares its main stream's channel handle.
    TBoardCam(SubStreamTag, TBoardKind& kind, TBoardServer* server, std::string Name, std::string Caption,
              std::int32_t Handle, std::int32_t channel, ICamTreeSink* tree = nullptr);

private:
    bool opened() const { return Handle != -1; }
    void startPreview(int format, int frameRate);
    void setHeader(std::vector<std::uint8_t> header);
    void switchCapture(bool on);   // controlLock_ held

    TBoardKind& kind_;
    TBoardServer* bserver_;
    const bool subStream_;

    mutable std::mutex controlLock_;
    bool captureOn_ = false;                    // controlLock_
    std::atomic<bool> imgOn_{false};            // FImgStream as the picture thread sees it
    std::vector<std::uint8_t> imgBuffer;        // controlLock_; see above for its lifetime
    std::atomic<std::int32_t> imgSize_{0};      // bytes of imgBuffer in use

    mutable std::mutex headerLock_;
    std::vector<std::uint8_t> Header;           // headerLock_; empty until the first header packet

    mutable std::mutex snapshotLock_;           // guards lastSnapshot_
    std::string lastSnapshot_;
};

// The sub-stream camera of a kind: Base is that kind's main-stream class,
// so that THikSubCam is a THikCam and TVecSubCam a TVecCam.
template <typename Base>
class TBoardSubCam : public Base {
public:
    TBoardSubCam(std::string Name, std::string Caption, std::int32_t Handle, std::int32_t channel,
                 TBoardServer* server, ICamTreeSink* tree = nullptr)
        : Base(TBoardCam::SubStreamTag{}, server, std::move(Name), std::move(Caption), Handle, channel, tree) {}
};

// Whether the calling thread is inside a board-library callback (set by the
// callbacks for their duration).
namespace boardthread {
bool inCallback();
class CallbackScope {
public:
    CallbackScope();
    ~CallbackScope();
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;
};
} // namespace boardthread

} // namespace k3

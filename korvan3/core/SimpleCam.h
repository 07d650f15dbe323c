// TSimpleCam: the face of one camera that add-on libraries see - copies of
// its names, pointers to its Displayed and Rec flags, the adapters bound to
// the camera, and the list of picture receivers. The binary face that add-on
// libraries get is built on this by the add-on host (Face).
//
// Receivers (AddImgStreamCallBack / DelImgStreamCallBack): the first one
// added switches the camera's picture delivery on, removing the last one
// switches it off. A receiver is never called after its removal has returned;
// a receiver may add or remove receivers (itself included) while it runs.
//
// Locks, in the order they are taken:
//   regLock_     serialises additions and removals with the delivery switch
//                they cause (held while calling the camera's SetImgStream,
//                never while waiting for a delivery);
//   deliverLock_ held by the delivery thread for one fan-out; a removal on
//                another thread waits for it, a removal on the delivering
//                thread does not;
//   cs           guards the receiver list (a snapshot is taken under it; no
//                receiver is ever called while it is held).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "korvan3/core/Vocabulary.h"

namespace k3 {

class TCam;

class TSimpleCam {
public:
    static constexpr std::size_t kNameLen = 20, kCaptionLen = 30, kServerLen = 20;

    explicit TSimpleCam(TCam& cam);
    ~TSimpleCam();
    TSimpleCam(const TSimpleCam&) = delete;
    TSimpleCam& operator=(const TSimpleCam&) = delete;

    std::string Name;        // camera Name, at most 20 characters
    std::string Caption;     // camera DetLabel, at most 30 characters
    std::string ServerName;  // at most 20 characters
    const bool* Displayed = nullptr;
    const std::atomic<bool>* Rec = nullptr;
    TCam* Cam = nullptr;

    // Adapters bound to the camera. GetScreenShot stays empty.
    std::function<bool()> Play, Stop, StartRec, StopRec;
    std::function<void(std::int32_t)> Reaction;
    std::function<bool(bool)> SetImgStream;
    std::function<std::uintptr_t()> FGetDisplay;
    std::function<bool()> GetScreenShot;

    // Registers a receiver; the answer identifies it for removal (0: not
    // registered, the face is closed).
    int AddReceiver(TImgStreamProcedure receiver);
    void RemoveReceiver(int id);
    // The same for a plain C receiver with its context (an add-on's). The
    // pair is the receiver's identity: removal takes its first registration.
    bool AddReceiver(TImgStreamProcedureC proc, void* context);
    bool RemoveReceiver(TImgStreamProcedureC proc, void* context);
    std::size_t ReceiverCount();

    // The receiver procedure the camera calls (FImgStream): every receiver in
    // registration order. A receiver that raises an error is logged and the
    // others still get the picture.
    void deliver(std::int32_t nPort, const std::uint8_t* pBuf, std::int32_t BufSize,
                 std::int32_t BufWidth, std::int32_t BufHeight, const void* pExtraData,
                 std::int32_t ExtraDataSize);

    // The camera is going away: no receiver is called after this returns
    // (one running on the calling thread finishes), nothing is added any more,
    // the delivery switch is left alone, and the face is closed.
    void Close();
    bool Closed() const { return closed_.load(std::memory_order_acquire); }

    // The binary face that the add-on host builds for this camera, owned by
    // this object. close() runs once, from Close(), before the camera's
    // destruction goes on.
    class Face {
    public:
        virtual ~Face() = default;
        virtual void close() = 0;
    };
    // The face, made by `make` on first use (any thread); null once closed
    // when none was made before.
    Face* ensureFace(const std::function<std::unique_ptr<Face>()>& make);
    Face* face();

private:
    struct Receiver {
        int id = 0;
        TImgStreamProcedureC proc = nullptr;
        void* context = nullptr;
        TImgStreamProcedure fn;
        std::atomic<bool> removed{false};
    };
    using List = std::vector<std::shared_ptr<Receiver>>;

    int add(std::shared_ptr<Receiver> r);
    // Removes the first receiver that `match` accepts; false when none does.
    bool remove(const std::function<bool(const Receiver&)>& match);
    void waitForDelivery();

    std::mutex regLock_;
    bool switchedOn_ = false;                 // regLock_: the receivers switched delivery on
    int nextId_ = 1;                          // regLock_

    std::mutex deliverLock_;
    std::atomic<std::thread::id> deliveringThread_{};

    std::mutex cs;
    std::shared_ptr<const List> ImgStreamCallBack = std::make_shared<const List>();   // cs

    std::atomic<bool> closed_{false};

    std::mutex faceLock_;                     // guards face_ creation
    std::unique_ptr<Face> face_;
    std::atomic<Face*> facePtr_{nullptr};
};

} // namespace k3

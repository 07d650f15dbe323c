// TSimpleCam: the face of one camera that add-on libraries see - copies of
// its names, pointers to its Displayed and Rec flags, the adapters bound to
// the camera, and the list of picture receivers. The binary face that add-on
// libraries get is built from this by the add-on host.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "korvan3/core/Vocabulary.h"

namespace k3 {

class TCam;

class TSimpleCam {
public:
    static constexpr std::size_t kNameLen = 20, kCaptionLen = 30, kServerLen = 20;

    explicit TSimpleCam(TCam& cam);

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

    // Registers a receiver; the answer identifies it for removal. A receiver
    // is never called after its removal has returned.
    int AddReceiver(TImgStreamProcedure receiver);
    void RemoveReceiver(int id);
    std::size_t ReceiverCount();

    // The receiver procedure the camera calls (FImgStream): every receiver in
    // registration order, under cs. A receiver that raises an error is logged
    // and the others still get the picture.
    void deliver(std::int32_t nPort, const std::uint8_t* pBuf, std::int32_t BufSize,
                 std::int32_t BufWidth, std::int32_t BufHeight, const void* pExtraData,
                 std::int32_t ExtraDataSize);

private:
    struct Receiver {
        int id;
        TImgStreamProcedure fn;
    };
    std::mutex cs;                          // guards ImgStreamCallBack
    std::vector<Receiver> ImgStreamCallBack;
    int nextId_ = 1;
};

} // namespace k3

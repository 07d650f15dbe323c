// TSimpleCam: names, adapters and the picture receivers of a camera's add-on face.
#include "korvan3/core/SimpleCam.h"

#include <algorithm>

#include "common/K3Logger.h"
#include "common/ShortString.h"
#include "korvan3/core/Cam.h"

namespace k3 {

TSimpleCam::TSimpleCam(TCam& cam)
    : Name(cutToAnsiLength(cam.Name, kNameLen)),
      Caption(cutToAnsiLength(cam.DetLabel, kCaptionLen)),
      ServerName(cutToAnsiLength(cam.ServerName, kServerLen)),
      Displayed(&cam.Displayed),
      Rec(&cam.Rec),
      Cam(&cam) {
    Play = [&cam] { return cam.SimplePLay(); };
    Stop = [&cam] { return cam.SimpleStop(); };
    StartRec = [&cam] { return cam.SimpleRec(); };
    StopRec = [&cam] { return cam.SimpleStopRec(); };
    Reaction = [&cam](std::int32_t userObj) { cam.SimpleCamReaction(userObj); };
    SetImgStream = [&cam](bool v) { return cam.SimpleSetImgStream(v); };
    FGetDisplay = [&cam] { return cam.SimpleGetWHD(); };
}

int TSimpleCam::AddReceiver(TImgStreamProcedure receiver) {
    std::lock_guard lk(cs);
    const int id = nextId_++;
    ImgStreamCallBack.push_back({id, std::move(receiver)});
    return id;
}

void TSimpleCam::RemoveReceiver(int id) {
    std::lock_guard lk(cs);
    std::erase_if(ImgStreamCallBack, [id](const Receiver& r) { return r.id == id; });
}

std::size_t TSimpleCam::ReceiverCount() {
    std::lock_guard lk(cs);
    return ImgStreamCallBack.size();
}

void TSimpleCam::deliver(std::int32_t nPort, const std::uint8_t* pBuf, std::int32_t BufSize,
                         std::int32_t BufWidth, std::int32_t BufHeight, const void* pExtraData,
                         std::int32_t ExtraDataSize) {
    std::lock_guard lk(cs);
    for (const Receiver& r : ImgStreamCallBack) {
        if (!r.fn) continue;
        try {
            r.fn(nPort, pBuf, BufSize, BufWidth, BufHeight, pExtraData, ExtraDataSize);
        } catch (...) {
            // One failing add-on must not starve the others of this picture.
            WriteLog("ERROR : TCam.DispatchData to addon!");
        }
    }
}

} // namespace k3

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

TSimpleCam::~TSimpleCam() {
    Close();
    facePtr_.store(nullptr, std::memory_order_release);
    face_.reset();
}

// --- receivers -----------------------------------------------------------------

int TSimpleCam::add(std::shared_ptr<Receiver> r) {
    std::lock_guard reg(regLock_);
    if (Closed()) return 0;
    r->id = nextId_++;
    {
        std::lock_guard lk(cs);
        auto next = std::make_shared<List>(*ImgStreamCallBack);
        next->push_back(r);
        ImgStreamCallBack = std::move(next);
    }
    // The first receiver switches delivery on; so does any receiver that
    // finds it off (something else switched it off meanwhile, and a receiver
    // that is registered must get pictures).
    if (!switchedOn_ || !Cam->ImgStream()) {
        switchedOn_ = true;
        Cam->SetImgStream(true);
    }
    return r->id;
}

bool TSimpleCam::remove(const std::function<bool(const Receiver&)>& match) {
    {
        std::lock_guard reg(regLock_);
        bool empty = false;
        {
            std::lock_guard lk(cs);
            const List& now = *ImgStreamCallBack;
            const auto it = std::find_if(now.begin(), now.end(), [&](const auto& r) { return match(*r); });
            if (it == now.end()) return false;
            (*it)->removed.store(true, std::memory_order_release);
            auto next = std::make_shared<List>();
            next->reserve(now.size() - 1);
            for (const auto& r : now)
                if (r != *it) next->push_back(r);
            empty = next->empty();
            ImgStreamCallBack = std::move(next);
        }
        if (empty && switchedOn_ && !Closed()) {
            switchedOn_ = false;
            Cam->SetImgStream(false);
        }
    }
    // A fan-out that took the receiver before it was marked may still be
    // calling it: wait for that one, unless it is this very thread.
    waitForDelivery();
    return true;
}

int TSimpleCam::AddReceiver(TImgStreamProcedure receiver) {
    if (!receiver) return 0;
    auto r = std::make_shared<Receiver>();
    r->fn = std::move(receiver);
    return add(std::move(r));
}

void TSimpleCam::RemoveReceiver(int id) {
    remove([id](const Receiver& r) { return r.id == id; });
}

bool TSimpleCam::AddReceiver(TImgStreamProcedureC proc, void* context) {
    if (!proc) return false;
    auto r = std::make_shared<Receiver>();
    r->proc = proc;
    r->context = context;
    return add(std::move(r)) != 0;
}

bool TSimpleCam::RemoveReceiver(TImgStreamProcedureC proc, void* context) {
    if (!proc) return false;
    return remove([proc, context](const Receiver& r) { return r.proc == proc && r.context == context; });
}

std::size_t TSimpleCam::ReceiverCount() {
    std::lock_guard lk(cs);
    return ImgStreamCallBack->size();
}

void TSimpleCam::waitForDelivery() {
    if (deliveringThread_.load(std::memory_order_acquire) == std::this_thread::get_id()) return;
    std::lock_guard wait(deliverLock_);
}

void TSimpleCam::deliver(std::int32_t nPort, const std::uint8_t* pBuf, std::int32_t BufSize,
                         std::int32_t BufWidth, std::int32_t BufHeight, const void* pExtraData,
                         std::int32_t ExtraDataSize) {
    if (Closed()) return;
    std::lock_guard fanOut(deliverLock_);
    if (Closed()) return;
    deliveringThread_.store(std::this_thread::get_id(), std::memory_order_release);
    std::shared_ptr<const List> list;
    {
        std::lock_guard lk(cs);
        list = ImgStreamCallBack;
    }
    for (const auto& r : *list) {
        // Removed meanwhile (by a receiver before it, or another thread).
        if (r->removed.load(std::memory_order_acquire) || Closed()) continue;
        try {
            if (r->proc) r->proc(r->context, nPort, pBuf, BufSize, BufWidth, BufHeight, pExtraData, ExtraDataSize);
            else r->fn(nPort, pBuf, BufSize, BufWidth, BufHeight, pExtraData, ExtraDataSize);
        } catch (...) {
            // One failing add-on must not starve the others of this picture.
            WriteLog("ERROR : TCam.DispatchData to addon!");
        }
    }
    deliveringThread_.store(std::thread::id{}, std::memory_order_release);
}

// --- closing and the face ---------------------------------------------------

void TSimpleCam::Close() {
    if (closed_.exchange(true, std::memory_order_acq_rel)) return;
    {
        // No addition is half done, and none follows.
        std::lock_guard reg(regLock_);
    }
    waitForDelivery();
    if (Face* f = facePtr_.load(std::memory_order_acquire)) f->close();
}

TSimpleCam::Face* TSimpleCam::ensureFace(const std::function<std::unique_ptr<Face>()>& make) {
    if (Face* f = facePtr_.load(std::memory_order_acquire)) return f;
    std::lock_guard lk(faceLock_);
    // A closing camera gets no new face: nothing would close it.
    if (!face_ && make && !Closed()) {
        face_ = make();
        facePtr_.store(face_.get(), std::memory_order_release);
    }
    return face_.get();
}

TSimpleCam::Face* TSimpleCam::face() { return facePtr_.load(std::memory_order_acquire); }

} // namespace k3

// The camera face of add-ons: the faces' table and the struct's functions.
#include "korvan3/addons/SimpleCamFace.h"

#include <QWidget>

#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "common/HandleTable.h"
#include "common/K3Logger.h"
#include "common/ShortString.h"
#include "korvan3/addons/AddonCalls.h"
#include "korvan3/addons/MsgReceiver.h"
#include "korvan3/addons/OneScreenTmp.h"
#include "korvan3/core/Cam.h"
#include "korvan3/core/CamCell.h"
#include "platform/Messages.h"

namespace k3::addons {

// The camera's flags are read by add-ons as single bytes.
static_assert(sizeof(bool) == 1 && sizeof(std::atomic<bool>) == 1 && std::atomic<bool>::is_always_lock_free);

// Shared by the face, the numbers table and every Access, so a call that found it keeps it alive
// after the face is destroyed.
struct TSimpleCamFace::State {
    std::shared_mutex gate;   // held shared by every call, exclusively to close
    bool closed = false;      // gate
    TCam* cam = nullptr;
    TSimpleCam* simple = nullptr;
    // Its address is the key of byPointer and is handed to add-ons; it lives inside the heap
    // state, so it does not move.
    K3SimpleCam c{};
    std::uint32_t number = 0;
};

namespace {

// Two indexes: byNumber maps a Data number to its state, and byPointer maps a struct address to
// its number, so a raw pointer from an add-on is checked before use.
struct Faces {
    HandleTable<TSimpleCamFace::State> byNumber;
    std::mutex lock;   // guards byPointer
    std::unordered_map<const K3SimpleCam*, std::uint32_t> byPointer;
};

Faces& faces() {
    static Faces f;
    return f;
}

// Runs a call of an add-on; nothing thrown reaches the add-on.
template <typename R, typename F>
R guarded(const char* what, R fallback, F&& f) {
    return guardedCall("K3SimpleCam.", what, fallback, std::forward<F>(f));
}

// Play and Stop change cells: on the user-interface thread now, or queued there.
K3BOOL cellAction(const char* what, K3SimpleCam* self, bool (*action)(TSimpleCam&)) {
    // Always answers 0, whether the action ran now, was queued or was refused.
    return guarded<K3BOOL>(what, 0, [&]() -> K3BOOL {
        auto a = TSimpleCamFace::find(self);
        if (!a || !a.open()) return 0;
        if (onUiThread()) {
            action(a.simple());
            return 0;
        }
        // The queued task captures the number, not self or the Access: the shared gate is released
        // when this call returns, and looking the number up again later refuses a camera that has
        // gone in between. With no dispatcher nothing is queued.
        const std::uint32_t number = self->Data;
        if (platform::Dispatcher* d = platform::dispatcher())
            d->post([number, action, what] {
                guarded<int>(what, 0, [&] {
                    if (auto b = TSimpleCamFace::find(number); b && b.open()) action(b.simple());
                    return 0;
                });
            });
        return 0;
    });
}

void cReaction(K3SimpleCam* self, std::int32_t userObj) {
    guarded<int>("Reaction", 0, [&] {
        if (auto a = TSimpleCamFace::find(self); a && a.open()) a.simple().Reaction(userObj);
        return 0;
    });
}

K3BOOL cPlay(K3SimpleCam* self) {
    return cellAction("Play", self, [](TSimpleCam& s) { return s.Play(); });
}

K3BOOL cStop(K3SimpleCam* self) {
    return cellAction("Stop", self, [](TSimpleCam& s) { return s.Stop(); });
}

K3BOOL cStartRec(K3SimpleCam* self) {
    return guarded<K3BOOL>("StartRec", 0, [&]() -> K3BOOL {
        if (auto a = TSimpleCamFace::find(self); a && a.open()) a.simple().StartRec();
        return 0;
    });
}

K3BOOL cStopRec(K3SimpleCam* self) {
    return guarded<K3BOOL>("StopRec", 0, [&]() -> K3BOOL {
        if (auto a = TSimpleCamFace::find(self); a && a.open()) a.simple().StopRec();
        return 0;
    });
}

// The native window of the cell that shows the camera (the add-on's own
// window for a camera shown there), 0 when it is not shown.
K3WND displayWindow(TCam& cam) {
    // Screen is loaded once, so the checks below all use the same cell.
    ICamCell* cell = cam.Screen.load();
    if (!cam.Displayed || !cell) return 0;
    // Checked before the QWidget case, so a temporary cell answers with the add-on's window id
    // instead of its own.
    if (auto* tmp = dynamic_cast<TOneScreen_tmp*>(cell)) return tmp->WND;
    if (auto* w = dynamic_cast<QWidget*>(cell)) return static_cast<K3WND>(w->winId());
    return 0;
}

K3WND cGetDisplay(K3SimpleCam* self, std::int32_t, std::int32_t) {
    return guarded<K3WND>("FGetDisplay", 0, [&]() -> K3WND {
        // The Access of this check is dropped at once, so no gate is held while this thread waits
        // for the user-interface thread; the number is looked up again there.
        if (!TSimpleCamFace::find(self)) return 0;
        const std::uint32_t number = self->Data;
        // Windows belong to the user-interface thread.
        return static_cast<K3WND>(TMsg_receiver::Call([number]() -> std::intptr_t {
            auto a = TSimpleCamFace::find(number);
            return a && a.open() ? static_cast<std::intptr_t>(displayWindow(a.cam())) : 0;
        }));
    });
}

K3BOOL cSetImgStream(K3SimpleCam* self, K3BOOL value) {
    return guarded<K3BOOL>("SetImgStream", 0, [&]() -> K3BOOL {
        auto a = TSimpleCamFace::find(self);
        // 1 only when the face is open and the camera reports the delivery as asked.
        return a && a.open() && a.simple().SetImgStream(value != 0) ? 1 : 0;
    });
}

std::int32_t cAddImgStreamCallBack(K3SimpleCam* self, K3ImgStreamProc proc, void* context) {
    return guarded<std::int32_t>("AddImgStreamCallBack", 0, [&]() -> std::int32_t {
        auto a = TSimpleCamFace::find(self);
        return a && a.open() && a.simple().AddReceiver(proc, context) ? 1 : 0;
    });
}

std::int32_t cDelImgStreamCallBack(K3SimpleCam* self, K3ImgStreamProc proc, void* context) {
    return guarded<std::int32_t>("DelImgStreamCallBack", 0, [&]() -> std::int32_t {
        // Also while the camera closes: an add-on takes its receivers back
        // when its detector is switched off at the camera's end.
        auto a = TSimpleCamFace::find(self);
        // No open() check here, unlike the other functions, so removal still works on a closing
        // face.
        return a && a.simple().RemoveReceiver(proc, context) ? 1 : 0;
    });
}

} // namespace

// --- the face ------------------------------------------------------------------

TSimpleCamFace* TSimpleCamFace::of(TCam& cam) {
    // EnsureSimpleCam and ensureFace make the objects at the first call; the cast gives null when
    // the stored face is not of this class.
    TSimpleCam& simple = cam.EnsureSimpleCam();
    TSimpleCam::Face* f = simple.ensureFace([&] { return std::make_unique<TSimpleCamFace>(cam, simple); });
    return dynamic_cast<TSimpleCamFace*>(f);
}

TSimpleCamFace::TSimpleCamFace(TCam& cam, TSimpleCam& simple) : st_(std::make_shared<State>()) {
    st_->cam = &cam;
    st_->simple = &simple;
    K3SimpleCam& c = st_->c;
    c.Size = sizeof(K3SimpleCam);
    c.Version = K3_SIMPLECAM_VERSION;
    writeShortString(c.Name, TSimpleCam::kNameLen, simple.Name);
    writeShortString(c.Caption, TSimpleCam::kCaptionLen, simple.Caption);
    writeShortString(c.ServerName, TSimpleCam::kServerLen, simple.ServerName);
    // These point at the camera's own flags, which the static_assert above makes single lock-free
    // bytes, so add-ons read their current values.
    c.Displayed = reinterpret_cast<const volatile std::uint8_t*>(&cam.Displayed);
    c.Rec = reinterpret_cast<const volatile std::uint8_t*>(&cam.Rec);
    c.Reaction = &cReaction;
    c.Play = &cPlay;
    c.Stop = &cStop;
    c.StartRec = &cStartRec;
    c.StopRec = &cStopRec;
    c.GetScreenShot = nullptr;
    c.FGetDisplay = &cGetDisplay;
    c.SetImgStream = &cSetImgStream;
    c.AddImgStreamCallBack = &cAddImgStreamCallBack;
    c.DelImgStreamCallBack = &cDelImgStreamCallBack;
    Faces& f = faces();
    // The number is stored before the pointer: a pointer lookup resolves through byNumber, so it
    // only succeeds once the number is there.
    st_->number = f.byNumber.add(st_);
    c.Data = st_->number;
    std::lock_guard lk(f.lock);
    f.byPointer[&st_->c] = st_->number;
}

TSimpleCamFace::~TSimpleCamFace() {
    // close waits for every call under way and marks the face closed; later calls see open() false
    // and act on nothing except receiver removal.
    close();
    Faces& f = faces();
    {
        std::lock_guard lk(f.lock);
        // From here on a pointer lookup fails at once.
        f.byPointer.erase(&st_->c);
    }
    // A call that found the state just before keeps it alive and finds no
    // camera in it.
    std::unique_lock gate(st_->gate);
    // The second exclusive lock waits out receiver removals that started after close; with cam
    // null, every later Access built on this state comes out empty.
    st_->closed = true;
    st_->cam = nullptr;
    st_->simple = nullptr;
    // Removed last; the state itself lives on in any Access still holding it.
    f.byNumber.remove(st_->number);
}

K3SimpleCam* TSimpleCamFace::c() { return &st_->c; }
std::uint32_t TSimpleCamFace::number() const { return st_->number; }

void TSimpleCamFace::close() {
    std::unique_lock gate(st_->gate);
    st_->closed = true;
}

TSimpleCamFace::Access::Access(std::shared_ptr<State> st) : st_(std::move(st)) {
    if (!st_) return;
    // Shared lock first, then the check, so the face cannot clear cam between the check and the
    // use.
    lock_ = std::shared_lock(st_->gate);
    if (!st_->cam) {
        lock_.unlock();
        // A destroyed face gives an empty Access, which converts to false.
        st_.reset();
    }
}

bool TSimpleCamFace::Access::open() const { return st_ && !st_->closed; }
TCam& TSimpleCamFace::Access::cam() const { return *st_->cam; }
TSimpleCam& TSimpleCamFace::Access::simple() const { return *st_->simple; }

TSimpleCamFace::Access TSimpleCamFace::find(const K3SimpleCam* face) {
    if (!face) return {};
    Faces& f = faces();
    std::uint32_t number = 0;
    {
        // The faces' lock is released before find(number), so it is never held while waiting for a
        // face's gate.
        std::lock_guard lk(f.lock);
        const auto it = f.byPointer.find(face);
        if (it == f.byPointer.end()) return {};
        number = it->second;
    }
    return find(number);
}

TSimpleCamFace::Access TSimpleCamFace::find(std::uint32_t number) {
    return Access(faces().byNumber.find(number));
}

// Counts the entries of byNumber, which lose a face only at the end of its destructor.
std::size_t TSimpleCamFace::count() { return faces().byNumber.size(); }

} // namespace k3::addons

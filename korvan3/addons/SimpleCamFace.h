// TSimpleCamFace: the binary face of one camera that add-on libraries get
// (K3SimpleCam of k3addon.h), built on the camera's TSimpleCam and owned by
// it. Add-ons hold a pointer to the struct and a 32-bit camera number; both
// are looked up in the faces' table before anything is done, so a pointer or
// number that is not a live camera is refused.
//
// Threads: the struct's functions run on any thread. A call holds its face's
// gate shared; closing the face (the camera is going away) takes it
// exclusively, so no call reaches a camera that is being destroyed. Play and
// Stop change cells and run on the user-interface thread: from another thread
// they are queued there. The window of FGetDisplay is read there as well.
#pragma once

#include <cstdint>
#include <memory>
#include <shared_mutex>

#define K3ADDON_NO_PROTOTYPES
#include "k3addon.h"
#include "korvan3/core/SimpleCam.h"

namespace k3 {
class TCam;
}

namespace k3::addons {

class TSimpleCamFace final : public TSimpleCam::Face {
public:
    // The face of cam, made at the first call (any thread); null once the
    // camera is being destroyed.
    static TSimpleCamFace* of(TCam& cam);

    TSimpleCamFace(TCam& cam, TSimpleCam& simple);
    ~TSimpleCamFace() override;

    K3SimpleCam* c();
    std::uint32_t number() const;
    void close() override;

    struct State;
    // A live camera behind a face pointer or camera number, with its gate held
    // shared while this object lives. `open` is false once the camera is
    // closing (only receiver removal is still allowed then).
    class Access {
    public:
        Access() = default;
        Access(std::shared_ptr<State> st);
        Access(Access&&) noexcept = default;
        Access& operator=(Access&&) noexcept = default;
        explicit operator bool() const { return st_ != nullptr; }
        bool open() const;
        TCam& cam() const;
        TSimpleCam& simple() const;

    private:
        std::shared_ptr<State> st_;
        std::shared_lock<std::shared_mutex> lock_;
    };
    static Access find(const K3SimpleCam* face);
    static Access find(std::uint32_t number);
    // The number of faces that exist.
    static std::size_t count();

private:
    std::shared_ptr<State> st_;
};

} // namespace k3::addons

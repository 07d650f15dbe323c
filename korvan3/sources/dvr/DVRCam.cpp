// TDVRCam: stream, display, recording, pictures and snapshots of one DVR channel.
#include <filesystem>
#include <system_error>

#include "common/K3Logger.h"
#include "korvan3/core/CamCell.h"
#include "korvan3/core/CamClock.h"
#include "korvan3/core/CamStruct.h"
#include "korvan3/core/CamTreeSink.h"
#include "korvan3/core/RecordControl.h"
#include "korvan3/core/Snapshot.h"
#include "korvan3/core/TreeFile.h"
#include "korvan3/sources/dvr/DVRServer.h"
#include "platform/MessageBox.h"
#include "platform/Messages.h"

namespace k3 {

namespace {

// Errors of the display and stream operations are told to the operator
// without holding up the calling thread (which may be a library's).
template <typename F> void guarded(const char* operation, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        WriteLog(std::string("ERROR : ") + operation + " : " + e.what());
        // The message box gets the operation name as its caption and no text; the exception's text
        // goes only to the log. Exceptions not derived from std::exception are not caught.
        platform::MessageBoxAsync(operation, "", platform::MB_ICONERROR);
    }
}

} // namespace

// The third TCam argument is built from the server's Name and the channel number. With no server,
// the name part is empty and the tree is null.
TDVRCam::TDVRCam(std::string Name_, std::string Caption_, std::int32_t Channel_, TDVRServer* server)
    : TCam(std::move(Name_), std::move(Caption_), server ? server->Tree() : nullptr,
           "_" + (server ? server->Name : std::string()) + "_DVR\xC2\xA4" + std::to_string(Channel_)),
      dvr_(server) {
    Recorder().setSlotMs(kRingSlotMs);
    // Handle -1 together with FConnected false means no stream is open.
    Handle = -1;
    FConnected = false;
    Channel = Channel_;
    Server = server;
    CType = TCamType::ctDVR;
}

TDVRCam::~TDVRCam() { destroyStream(); }

void TDVRCam::destroyStream() {
    // The exchange lets the teardown run only once. Once it is set, StreamNeeded is false and
    // OpenStream refuses, so no later streamChanged can reopen the stream.
    if (destroying_.exchange(true)) return;
    {
        std::lock_guard lk(ControlCS);
        closeLocked();
    }
    destroyCamera();
}

void TDVRCam::post(void (*fn)(TDVRCam&)) {
    platform::Dispatcher* d = platform::dispatcher();
    if (!d) return;
    // The camera is captured by Id and looked up again when the task runs, so a camera destroyed
    // before then is skipped. Without a dispatcher the work is dropped.
    d->post([id = Id(), fn] {
        if (auto* cam = dynamic_cast<TDVRCam*>(TCam::Find(id))) fn(*cam);
    });
}

// --- stream ---------------------------------------------------------------------

bool TDVRCam::StreamNeeded() const {
    if (destroying_) return false;
    // A stream is needed for pictures, recording, pre-record buffering or display.
    return (ImgStream() && deliversPictures()) || Rec || Buffered() || Displayed;
}

bool TDVRCam::OpenStream() {
    std::lock_guard lk(ControlCS);
    // Answers true when already connected. It refuses while destroying, without a server, or while
    // the server is not logged in.
    if (FConnected || destroying_ || !dvr_ || !dvr_->LoggedIn()) return FConnected;
    ICamCell* cell = Screen;
    // A displayed camera streams to its cell's surface, otherwise to HiddenWND.
    const std::uintptr_t window = Displayed && cell ? cell->SurfaceHandle() : HiddenWND;
    const std::int32_t h = startStream(window, FSubChannel);
    if (h < 0) return false;
    // If the callback slot cannot be entered, the new handle is stopped again so no stream is left
    // open without a camera.
    if (!callbacks().enter(slotOf(h), this)) {
        stopStream(h);
        return false;
    }
    Handle = h;
    FConnected = true;
    return true;
}

bool TDVRCam::closeLocked() {
    if (!FConnected) return false;
    const std::int32_t h = Handle;
    // No callback reaches this camera through the handle from here on.
    callbacks().retire(slotOf(h), this);
    stopStream(h);
    Handle = -1;
    FConnected = false;
    return true;
}

bool TDVRCam::CloseStream() {
    std::lock_guard lk(ControlCS);
    return closeLocked();
}

void TDVRCam::RefreshDataCallback() {
    std::lock_guard lk(ControlCS);
    if (!FConnected) return;
    // Raw units are needed while recording or buffering. Pictures are needed only when the image
    // stream is on and the camera delivers them.
    const bool raw = Rec || Buffered();
    const bool pictures = ImgStream() && deliversPictures();
    setDelivery(Handle, raw, pictures);
}

void TDVRCam::streamChanged() {
    // Inside a library callback the work is posted to the dispatcher and rerun there.
    if (netthread::inCallback()) {
        post([](TDVRCam& c) { c.streamChanged(); });
        return;
    }
    guarded("TDVRCam.RefreshDataCallback", [&] {
        std::lock_guard lk(ControlCS);
        if (StreamNeeded()) {
            OpenStream();
            RefreshDataCallback();
        } else {
            closeLocked();
        }
    });
}

void TDVRCam::SetSubChannel(bool Value) {
    // FSubChannel is stored even when not connected; the next OpenStream then uses it.
    FSubChannel = Value;
    std::lock_guard lk(ControlCS);
    if (FConnected) {
        // The stream reopens on the other stream type.
        closeLocked();
        OpenStream();
        RefreshDataCallback();
    }
}

// --- data -------------------------------------------------------------------------

void TDVRCam::RawData(std::span<const std::uint8_t> unit) {
    TRecordControl& rec = Recorder();
    // Rec is read before writing, so units written while not recording, such as buffered ones,
    // never trigger the stop below.
    const bool wasRecording = Rec;
    const std::uint64_t errorsBefore = rec.writeErrorCount();
    rec.writeUnit(unit);
    if (!wasRecording) return;
    // A write error is detected by the recorder's error count changing during this write.
    if (rec.writeErrorCount() != errorsBefore) {
        // The protocol has logged the error; the recording ends visibly.
        WriteLog("K3: " + ServerName + " " + Name + " : the recording ended after a record file error");
        StopRec();
        return;
    }
    const std::uint32_t now = Clock().tickMs();
    // The unsigned subtraction stays correct when the tick wraps. Rec is checked again because
    // StopRec may have run. With lastIndexFlush_ at 100000 and now at 100000 + kIndexFlushMs, the
    // index is flushed.
    if (Rec && now - lastIndexFlush_.load(std::memory_order_relaxed) >= kIndexFlushMs) {
        lastIndexFlush_ = now;
        rec.flush();
    }
}

void TDVRCam::Picture(const std::uint8_t* data, std::size_t size, std::int32_t width, std::int32_t height) {
    if (!ImgStream() || !data) return;
    DispatchData(0, data, static_cast<std::int32_t>(size), width, height, nullptr, 0);
}

// --- recording ---------------------------------------------------------------------

void TDVRCam::StartRec() {
    // Ignored in the error state, while already recording or when locked. A failed recorder start
    // changes nothing.
    if (State == TCamState::csError || Rec || FLocked) return;
    if (!Recorder().start()) return;
    recVisible_ = true;
    // Resetting the flush time makes the first index flush come one full interval after the start.
    lastIndexFlush_ = Clock().tickMs();
    // The stream is updated before TCam::StartRec, so raw delivery is on when the start is
    // announced.
    streamChanged();
    TCam::StartRec();
}

void TDVRCam::StopRec() {
    // Also run by the protocol (a rotation that found no file) and after a
    // write error, on the library's thread: the stream part is then posted.
    const bool stopped = Recorder().stop();
    // Continues if the recording was shown as started or the recorder reports a stop. Because the
    // exchange clears recVisible_, a repeated call with no recorder stop does nothing.
    if (!recVisible_.exchange(false) && !stopped) return;
    streamChanged();
    TCam::StopRec();
}

void TDVRCam::FlushRecFile() { Recorder().flush(); }

void TDVRCam::SetBuffered(bool Value) {
    // Buffering changes whether raw units are needed, so the stream is re-evaluated.
    Recorder().setBuffered(Value);
    streamChanged();
}

// --- pictures ------------------------------------------------------------------------

void TDVRCam::SetImgStream(bool Value) {
    FImgStream = Value;
    streamChanged();
}

void TDVRCam::screenShot() {
    TCam::screenShot();
    // written stays empty when not connected, without a tree, on capture failure or on an
    // exception, so LastSnapshot then answers empty.
    std::string written;
    guarded("TDVRCam.screenShot", [&] {
        std::lock_guard lk(ControlCS);
        if (!FConnected || !Tree()) return;
        const std::filesystem::path dir = snapshot::folder(Tree()->CaptureFolder(), ServerName, Name);
        std::error_code ec;
        // A folder error is ignored here; the capture then fails and logs.
        std::filesystem::create_directories(dir, ec);
        const std::filesystem::path file = dir / snapshot::fileName(Clock().now(), ".bmp");
        if (capture(Handle, file.string())) written = file.string();
        else WriteLog("K3: " + ServerName + " " + Name + " : no snapshot from the recorder");
    });
    // snapshotLock_ is separate from ControlCS, so LastSnapshot can be read without waiting on
    // stream work.
    std::lock_guard lk(snapshotLock_);
    lastSnapshot_ = written;
}

std::string TDVRCam::LastSnapshot() const {
    std::lock_guard lk(snapshotLock_);
    return lastSnapshot_;
}

// --- display -------------------------------------------------------------------------

void TDVRCam::Play(ICamCell* screen) {
    if (FLocked || !screen) return;
    guarded("TDVRCam.Play(Screen: TOneScreen)", [&] {
        // Playing on the cell that already shows this camera changes nothing.
        if (screen == Screen.load()) return;
        const TCamState s = State;
        // csNone becomes csPlay and csWrite becomes csPlayWrite; any other state is kept.
        if (s == TCamState::csNone) State = TCamState::csPlay;
        else if (s == TCamState::csWrite) State = TCamState::csPlayWrite;
        // Another camera shown on the target cell is stopped first.
        if (screen->Used())
            if (TCam* other = screen->PlayedCam(); other && other != this) other->Stop();
        if (Displayed) {
            moveToScreen(screen);
            return;
        }
        std::lock_guard lk(ControlCS);
        // The stream is reopened for the new window.
        closeLocked();
        Displayed = true;
        Screen = screen;
        screen->SetPlayedCam(this);
        screen->SetUsed(true);
        screen->Repaint();
        OpenStream();
        RefreshDataCallback();
    });
    // Runs after the guarded part even when that part returned early or failed.
    TCam::Play(screen);
}

void TDVRCam::Stop() {
    if (!Displayed) return;
    guarded("TDVRCam.Stop", [&] {
        std::lock_guard lk(ControlCS);
        closeLocked();
        TCam::Stop();
        if (StreamNeeded()) {
            OpenStream();   // now on HiddenWND
            RefreshDataCallback();
        }
    });
}

void TDVRCam::newScreen(ICamCell* nScreen) {
    if (!Displayed || !nScreen) return;
    // The old cell is freed only if it still shows this camera.
    if (ICamCell* old = Screen; old && old->PlayedCam() == this) {
        old->SetUsed(false);
        old->SetPlayedCam(nullptr);
    }
    Screen = nScreen;
    nScreen->SetPlayedCam(this);
    nScreen->SetUsed(true);
    // The stream is reopened on the new cell's surface.
    std::lock_guard lk(ControlCS);
    closeLocked();
    OpenStream();
    RefreshDataCallback();
}

// --- tree file -------------------------------------------------------------------------

void TDVRCam::Save(TTreeWriter& stream) {
    TCamStruct s = toCamStruct();
    // The label comes from the server when there is one. The camera struct is written before the
    // record plan bytes.
    if (dvr_) s.SLabel = dvr_->SLabel();
    s.subChannel = FSubChannel;
    stream.write(s.toBytes());
    stream.write(RecPlan.bytes);
}

} // namespace k3

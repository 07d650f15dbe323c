// TNetBoardClientCam: connection, display, recording, signal and pictures of
// one remote board channel.
#include "korvan3/sources/netboard/NetBoardClientCam.h"

#include <cstring>
#include <utility>

#include "common/K3Logger.h"
#include "korvan3/core/CamCell.h"
#include "korvan3/core/CamClock.h"
#include "korvan3/core/CamStruct.h"
#include "korvan3/core/CamTreeSink.h"
#include "korvan3/core/RecordControl.h"
#include "korvan3/core/Snapshot.h"
#include "korvan3/core/TreeFile.h"
#include "korvan3/sources/netboard/ConnectionTable.h"
#include "korvan3/sources/netboard/NetBoardClient.h"
#include "platform/MessageBox.h"
#include "platform/Messages.h"

namespace k3 {

namespace {

// This is the largest handle that is entered in connections(). A higher one is reported and left
// out of the table.
constexpr std::int32_t kMaxRoutedHandle = 255;

std::uint32_t nowTick() { return systemCamClock().tickMs(); }

// Errors of the display and connection operations are told to the operator
// without holding up the calling thread (which may be a library's).
template <typename F> void guarded(const char* operation, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        // Only std::exception is caught. The operation's name is logged with the reason and shown
        // without waiting for the operator.
        WriteLog(std::string("ERROR : ") + operation + " : " + e.what());
        platform::MessageBoxAsync(operation, "", platform::MB_ICONERROR);
    }
}

} // namespace

TNetBoardClientCam::TNetBoardClientCam(TNetBoardClient* server, std::string Name_, std::string Caption_,
                                       std::int32_t Index, std::string detLabel)
    : TCam(std::move(Name_), std::move(Caption_), server ? server->Tree() : nullptr, std::move(detLabel)),
      netServer_(server) {
    Recorder().setSlotMs(kIPCamSlotMs);
    // Handle -1 marks no connection. Starting both ticks at now gives a new camera kSilenceMs
    // before it counts as silent and kReconnectMs before its first reconnect.
    channel = Index;
    Handle = -1;
    Alive = true;
    capPicture = false;
    FStreamType = 0;
    last_tick = last_reconnect = nowTick();
    CType = TCamType::ctNetHik;
    Server = server;
}

TNetBoardClientCam::~TNetBoardClientCam() { destroyConnection(); }

void TNetBoardClientCam::destroyConnection() {
    // Teardown runs once. From here on ConnectionNeeded reports false, so nothing reopens the
    // connection while it closes.
    if (destroying_.exchange(true)) return;
    {
        std::lock_guard lk(net_state_cs);
        closeLocked();
    }
    destroyCamera();
}

bool TNetBoardClientCam::ConnectionNeeded() const {
    if (destroying_) return false;
    // A connection is needed while pictures, recording, buffering or display use it, or while the
    // source's watch is on.
    return ImgStream() || Rec || Buffered() || Displayed || (netServer_ && netServer_->CheckState());
}

std::int32_t TNetBoardClientCam::ConnectionHandle() const {
    std::lock_guard lk(net_state_cs);
    return Handle;
}

void TNetBoardClientCam::post(void (*fn)(TNetBoardClientCam&)) {
    platform::Dispatcher* d = platform::dispatcher();
    if (!d) return;
    // fn runs later on the dispatcher's thread with the camera looked up by identity. A camera
    // destroyed meanwhile is skipped, and without a dispatcher nothing runs.
    d->post([id = Id(), fn] {
        if (auto* cam = dynamic_cast<TNetBoardClientCam*>(TCam::Find(id))) fn(*cam);
    });
}

// --- connection ----------------------------------------------------------------

void TNetBoardClientCam::closeLocked() {
    // The caller holds net_state_cs.
    if (Handle == -1) return;
    // No callback reaches this camera through the handle from here on.
    connections().retire(Handle, this);
    stopConnection(Handle);
    Handle = -1;
}

void TNetBoardClientCam::Update_net_state() {
    guarded("Update_net_state", [&] {
        std::lock_guard lk(net_state_cs);
        closeLocked();
        // Closing first and reopening only when needed makes every call a full reconnect. Display
        // moves, stream-type changes and watch changes all pass through here.
        if (!ConnectionNeeded()) return;
        // Any thread may switch the connection (a recording started by the
        // plan): the surface handle kept with the cell, never the cell.
        const std::uintptr_t surface = Screen.surfaceHandle();
        // When the camera is undisplayed or the cell has no surface, the video goes to hidden_wnd.
        ci.m_hShowVideo = Displayed && surface ? surface : hidden_wnd;
        const std::int32_t handle = startConnection();
        Handle = handle;
        last_reconnect = nowTick();
        // A handle above 255 is kept as Handle but not entered in connections(). A negative handle
        // is neither entered nor reported.
        if (handle > kMaxRoutedHandle) {
            platform::MessageBoxAsync("Connection handle " + std::to_string(handle) + " of " + ServerName + " " +
                                          Name + " cannot be routed",
                                      "", platform::MB_ICONERROR);
        } else if (handle >= 0) {
            connections().enter(handle, this);
        }
    });
}

void TNetBoardClientCam::RefreshCallBack() {
    guarded("RefreshCallBack", [&] {
        std::lock_guard lk(net_state_cs);
        if (Handle == -1 || !netServer_) return;
        const auto& api = netServer_->Loader().api();
        // Capture runs while recording, buffering or the watch uses the data, and is stopped
        // otherwise.
        if (Rec || Buffered() || netServer_->CheckState()) {
            if (api.StartCapture) api.StartCapture(Handle);
        } else if (api.StopCapture) {
            api.StopCapture(Handle);
        }
        // The picture callback is set only while ImgStream is on; passing null removes it.
        if (api.SetCapPicCallBack) api.SetCapPicCallBack(Handle, ImgStream() ? pictureCallback() : nullptr);
    });
}

// --- encoded data ----------------------------------------------------------------

void TNetBoardClientCam::dataArrived() {
    // Every arrival stamps last_tick for the check thread's silence test. The first data after a
    // loss restores the camera.
    last_tick = nowTick();
    if (!Alive) VideoRestore();
}

void TNetBoardClientCam::DataCallback(std::span<const std::uint8_t> data) {
    dataArrived();
    commonDataCallback(data);
}

void TNetBoardClientCam::commonDataCallback(std::span<const std::uint8_t> data) {
    TRecordControl& rec = Recorder();
    // These values, taken before writeUnit, show what it did.
    const bool wasRecording = Rec;
    const std::uint64_t errorsBefore = rec.writeErrorCount();
    const std::uint64_t stopsBefore = stopRuns_.load();
    rec.writeUnit(data);
    if (!wasRecording) return;
    const bool writeError = rec.writeErrorCount() != errorsBefore;
    // Two cases mean the protocol ended the recording itself. One is a new write error, for
    // example 3 errors before and 4 after. The other is Rec turning false while stopRuns_ is
    // unchanged, because StopRec would have counted its own stop.
    if (writeError || (!Rec && stopRuns_.load() == stopsBefore)) {
        // The protocol has logged what happened (a write error, or a
        // rotation that could not open its next file). The recording ends
        // visibly: icons, the stop event and the connection follow.
        WriteLog("K3: " + ServerName + " " + Name + " : the recording ended after a record file error");
        Recorder().stop();
        ++stopRuns_;
        afterRecordingChange();
        TCam::StopRec();
        return;
    }
    // While recording, the file is flushed at most every kIndexFlushMs. lastIndexFlush_ starts at
    // StartRec.
    const std::uint32_t now = Clock().tickMs();
    if (Rec && now - lastIndexFlush_.load(std::memory_order_relaxed) >= kIndexFlushMs) {
        lastIndexFlush_ = now;
        rec.flush();
    }
}

// --- recording -------------------------------------------------------------------

void TNetBoardClientCam::afterRecordingChange() {
    // On a library callback thread the whole change is posted and run again on the dispatcher's
    // thread.
    if (netthread::inCallback()) {
        post([](TNetBoardClientCam& c) { c.afterRecordingChange(); });
        return;
    }
    {
        std::lock_guard lk(net_state_cs);
        // Reconnects only on a mismatch: no handle although one is needed, or a handle that is no
        // longer needed.
        if (Handle == -1 ? ConnectionNeeded() : !ConnectionNeeded()) Update_net_state();
    }
    RefreshCallBack();
}

void TNetBoardClientCam::StartRec() {
    // When the recorder refuses to start, nothing else changes. StopRec below follows the same
    // rule.
    if (!Recorder().start()) return;
    lastIndexFlush_ = Clock().tickMs();
    afterRecordingChange();
    TCam::StartRec();
}

void TNetBoardClientCam::StopRec() {
    if (!Recorder().stop()) return;
    ++stopRuns_;
    afterRecordingChange();
    TCam::StopRec();
}

void TNetBoardClientCam::FlushRecFile() { Recorder().flush(); }

void TNetBoardClientCam::SetBuffered(bool Value) {
    Recorder().setBuffered(Value);
    if (!Value) return;   // the capture stays until the next connection change
    {
        std::lock_guard lk(net_state_cs);
        if (Handle == -1) Update_net_state();
    }
    RefreshCallBack();
}

// --- pictures ----------------------------------------------------------------------

void TNetBoardClientCam::SetImgStream(bool Value) {
    FImgStream = Value;
    // imgOn_ is what ImgCallback reads on the library's thread. Switching pictures off also
    // cancels a pending snapshot-only request.
    imgOn_ = Value;
    if (!Value) imgForSnapshot_ = false;
    {
        std::lock_guard lk(net_state_cs);
        // Opens a connection for pictures when there is none, and closes one that is no longer
        // needed when pictures stop.
        if ((Value && Handle == -1) || (!Value && Handle != -1 && !ConnectionNeeded())) Update_net_state();
    }
    RefreshCallBack();
}

void TNetBoardClientCam::screenShot() {
    TCam::screenShot();
    // A camera without signal, or a locked one, takes no picture. The last snapshot is cleared so
    // that LastSnapshot reports none.
    if (State == TCamState::csError || FLocked) {
        std::lock_guard lk(snapshotLock_);
        lastSnapshot_.clear();
        return;
    }
    if (!ImgStream()) {
        // Pictures are switched on only for this snapshot. imgForSnapshot_ tells ImgCallback to
        // switch them off again afterwards.
        imgForSnapshot_ = true;
        SetImgStream(true);
    }
    capPicture = true;
}

void TNetBoardClientCam::ImgCallback(const std::uint8_t* picture, std::uint32_t size, std::int32_t width,
                                     std::int32_t height) {
    if (!imgOn_.load(std::memory_order_acquire) || !picture) return;
    // The exchange makes each request save exactly one picture.
    if (capPicture.exchange(false)) {
        const std::filesystem::path file =
            snapshot::saveYuv(*this, picture, size, width, height, systemCamClock().now());
        {
            std::lock_guard lk(snapshotLock_);
            lastSnapshot_ = file.string();
        }
        if (imgForSnapshot_.exchange(false) && !HasEnabledDetectors() && !HasPictureReceivers()) {
            // The stream ran for the snapshot only: switched off on the
            // user-interface thread (this is the library's thread), unless an
            // add-on has asked for the pictures meanwhile.
            post([](TNetBoardClientCam& c) {
                if (!c.HasEnabledDetectors() && !c.HasPictureReceivers()) c.SetImgStream(false);
            });
            return;
        }
    }
    // Every other picture is dispatched to detectors and receivers. A snapshot picture goes there
    // too, unless the stream ran only for the snapshot.
    DispatchData(0, picture, static_cast<std::int32_t>(size), width, height, nullptr, 0);
}

std::string TNetBoardClientCam::LastSnapshot() const {
    std::lock_guard lk(snapshotLock_);
    return lastSnapshot_;
}

// --- display ------------------------------------------------------------------------

void TNetBoardClientCam::Play(ICamCell* screen) {
    if (FLocked || !screen) return;
    guarded("TNetBoardClientCam.Play(Screen: TOneScreen)", [&] {
        // Playing into the cell this camera already uses does nothing.
        if (screen == Screen.load()) return;
        const TCamState s = State;
        if (s == TCamState::csNone) State = TCamState::csPlay;
        else if (s == TCamState::csWrite) State = TCamState::csPlayWrite;
        // A different camera shown in the cell is stopped first.
        if (screen->Used())
            if (TCam* other = screen->PlayedCam(); other && other != this) other->Stop();
        // When the camera is already displayed elsewhere, it is moved without a new connection.
        if (Displayed) {
            moveToScreen(screen);
            NewPosition();
            return;
        }
        Displayed = true;
        Screen = screen;
        screen->SetPlayedCam(this);
        screen->SetNoSignal(!Alive);
        screen->SetUsed(true);
        screen->Repaint();
        // The connection restarts drawing into the cell's surface.
        Update_net_state();
        RefreshCallBack();
    });
    TCam::Play(screen);
}

void TNetBoardClientCam::Stop() {
    if (!Displayed) return;
    guarded("TNetBoardClientCam.Stop", [&] {
        Displayed = false;
        Update_net_state();
        RefreshCallBack();
    });
    TCam::Stop();
}

void TNetBoardClientCam::newScreen(ICamCell* nScreen) {
    if (!Displayed || !nScreen) return;
    // The old cell is released only if it still shows this camera.
    if (ICamCell* old = Screen; old && old->PlayedCam() == this) {
        old->SetUsed(false);
        old->SetPlayedCam(nullptr);
    }
    Screen = nScreen;
    nScreen->SetPlayedCam(this);
    nScreen->SetNoSignal(!Alive);
    nScreen->SetUsed(true);
    // Reconnects so that drawing goes into the new cell's surface.
    Update_net_state();
    RefreshCallBack();
}

// --- signal ----------------------------------------------------------------------------

void TNetBoardClientCam::VideoLost() {
    guarded("TNetBoardClientCam.VideoLost", [&] {
        // The cell shows no signal on every call. The rest runs once per loss, guarded by Alive.
        withScreen([](ICamCell& cell) { cell.SetNoSignal(true); });
        if (!Alive) return;
        // A lost signal ends the recording before the state changes.
        if (Rec) StopRec();
        Alive = false;
        State = TCamState::csError;
        RefreshIco();
        if (Tree()) Tree()->DrawCamIcoAsync(this);
        TCam::VideoLost();
    });
}

void TNetBoardClientCam::VideoRestore() {
    guarded("TNetBoardClientCam.VideoRestore", [&] {
        withScreen([](ICamCell& cell) { cell.SetNoSignal(false); });
        // Only the call that turns Alive from false to true restores the state and reports the
        // source reachable.
        if (Alive.exchange(true)) return;
        State = TCamState::csNone;
        RefreshIco();
        if (Tree()) Tree()->DrawCamIcoAsync(this);
        TCam::VideoRestore();
        // A source that was unreachable is reachable again.
        if (netServer_) netServer_->ConnectionRestored();
    });
}

// --- stream type ---------------------------------------------------------------------------

void TNetBoardClientCam::SetStreamType(std::uint8_t Value) {
    // The same type does nothing. A change drops the stored stream header, ends any recording and
    // reconnects with the new format.
    if (Value == FStreamType) return;
    {
        std::lock_guard lk(net_state_cs);
        ci.m_nImgFormat = Value;
    }
    FStreamType = Value;
    {
        std::lock_guard lk(Header_CS);
        Header.clear();
    }
    Recorder().setStreamHeader({});
    if (Rec) StopRec();
    Update_net_state();
    RefreshCallBack();
}

std::vector<std::uint8_t> TNetBoardClientCam::HeaderCopy() const {
    std::lock_guard lk(Header_CS);
    return Header;
}

// --- tree file ---------------------------------------------------------------------------

void TNetBoardClientCam::Save(TTreeWriter& stream) {
    // Written in the order readSection reads it: the TCam part, the stream-type byte, then the
    // recording plan.
    TCam::Save(stream);
    stream.writeByte(FStreamType.load());
    stream.write(RecPlan.bytes);
}

} // namespace k3

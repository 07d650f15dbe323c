// TCam: construction and destruction order, the state rule, the recording
// rule set, record-file preparation, Save and frame delivery to add-ons.
#include "korvan3/core/Cam.h"

#include <cstring>
#include <exception>

#include "common/K3Logger.h"
#include "korvan3/core/CamCell.h"
#include "korvan3/core/CamClock.h"
#include "korvan3/core/CamServer.h"
#include "korvan3/core/CamStruct.h"
#include "korvan3/core/CamTreeSink.h"
#include "korvan3/core/RecordControl.h"
#include "korvan3/core/SimpleCam.h"
#include "korvan3/core/TreeFile.h"
#include "korvan3/core/VaultdevInstance.h"
#include "platform/Messages.h"
#include "vaultdev/include/Vaultdev.h"

namespace k3 {

TCam::TCam(std::string name, std::string caption, ICamTreeSink* tree, std::string detLabel)
    : DetLabel(std::move(detLabel)), tree_(tree), clock_(&systemCamClock()) {
    // Starting the tick 1000 ms back lets the first PrepareFileName wait only the rest of the
    // spacing: called at once, elapsed is about 1000, so it sleeps about 100 of the 1100 ms.
    PrepNameTick = systemCamClock().tickMs() - 1000u;
    nPort = -1;
    // Through the virtual accessor; in a constructor
    // that is the base version, which only stores the value.
    TCam::SetProportional(false);
    Name = std::move(name);
    Caption = std::move(caption);
    ShowName = true;
    FFileLim = kDefaultFileLim;
    AfterRecValue = 5000;
    bufferingTime = 4;
    DetState = -1;
    recorder_ = std::make_unique<TRecordControl>(*this);
    // The built-in motion detector and one per camera add-on, with their
    // settings loaded (named after DetLabel, which is set by now).
    if (TDetectorFactory factory = detectorFactory(); factory) {
        try {
            factory(*this);
        } catch (const std::exception& e) {
            WriteLog(std::string("TCam.Create detectors : ") + e.what());
        }
    }
    // Registration comes last, so Find and posted work by this id only reach a camera whose
    // recorder and detectors already exist.
    liveId_ = platform::LiveObjects::add(this);
}

TCam::~TCam() {
    // Inside the base destructor the virtual calls in destroyCamera reach only the base versions,
    // which is why drivers call it first themselves.
    destroyCamera();
}

void TCam::destroyCamera() {
    // A second call, normally from the base destructor after a driver's, returns here and does
    // nothing.
    if (destroyed_) return;
    destroyed_ = true;
    // Add-ons first: no picture reaches them and no call of theirs reaches
    // this camera from here on (their detectors are still switched off below).
    if (TSimpleCam* simple = simpleCam_.load(std::memory_order_acquire)) simple->Close();
    // No posted message, timer or other thread's work reaches this camera
    // from here on; work that has pinned it ends first.
    platform::LiveObjects::remove(liveId_);
    SubChannels.clear();
    if (ArchiveCam) {
        // The archive camera's back link is cleared only when it still points at this camera.
        if (ArchiveCam->ArchiveCam == this) ArchiveCam->ArchiveCam = nullptr;
        ArchiveCam = nullptr;
    }
    if (tree_) tree_->KillAfterRecTimer(this);
    // StopRec runs first as the driver's override; the recorder is then stopped again directly,
    // and Rec is cleared only if that stop reports true.
    if (Rec) StopRec();
    // Whatever the override did, no file or index entry outlives the camera.
    if (recorder_ && recorder_->stop()) Rec = false;
    if (Displayed) Stop();
    if (FBuffered) SetBuffered(false);
    // Every enabled detector is switched off before it is freed; a detector
    // saves or deletes its settings on destruction.
    for (auto& det : DetList) {
        // Each detector is switched off in its own try, so one failing detector does not keep the
        // others on.
        try {
            if (det && det->Enabled()) det->SetEnabled(false);
        } catch (const std::exception& e) {
            WriteLog(std::string("TCam.Destroy detector : ") + e.what());
        } catch (...) {
            WriteLog("TCam.Destroy detector : unknown error");
        }
    }
    DetList.clear();
    std::lock_guard lk(DetectorLock);
    Detector.clear();
}

namespace {
// Function-local statics are built on first use with thread-safe initialisation, so the factory
// slot exists before any camera's constructor reads it.
std::mutex& factoryLock() {
    static std::mutex m;
    return m;
}
TDetectorFactory& factorySlot() {
    static TDetectorFactory f;
    return f;
}
} // namespace

// Returns a copy, so the caller runs the factory outside factoryLock.
TDetectorFactory TCam::detectorFactory() {
    std::lock_guard lk(factoryLock());
    return factorySlot();
}

void TCam::setDetectorFactory(TDetectorFactory factory) {
    std::lock_guard lk(factoryLock());
    factorySlot() = std::move(factory);
}

void TCam::MarkDetectorsNotSaved() {
    for (auto& det : DetList)
        if (det) det->SetSaveOnFree(false);
}

bool TCam::HasEnabledDetectors() const {
    std::lock_guard lk(DetectorLock);
    return !Detector.empty();
}

bool TCam::HasPictureReceivers() const {
    // The acquire load pairs with the release store in EnsureSimpleCam, so a non-null pointer
    // reaches a fully built TSimpleCam.
    TSimpleCam* simple = simpleCam_.load(std::memory_order_acquire);
    return simple && simple->ReceiverCount() > 0;
}

// Null restores the system clock, so Clock() always has a clock to return.
void TCam::SetClock(ICamClock* clock) { clock_ = clock ? clock : &systemCamClock(); }

// --- virtual operations ----------------------------------------------------

void TCam::SetImgStream(bool) {}
void TCam::SetMDH(bool value) { FMDH = value; }

void TCam::SetBuffered(bool value) {
    // With a recorder the buffered flag is changed through the protocol, which sets FBuffered
    // under the record lock.
    if (recorder_) recorder_->setBuffered(value);
    else FBuffered = value;
}

void TCam::SetResolution(std::uint8_t value) { FResolution = value; }

void TCam::SetProportional(bool value) {
    // An unchanged value does nothing; the cell is updated only while the camera is shown in one.
    if (value == FProportional) return;
    FProportional = value;
    ICamCell* cell = Screen;
    if (Displayed && cell) {
        cell->SetProportional(value);
        NewPosition();
        cell->Repaint();
    }
}

void TCam::VideoLost() {
    if (tree_ && tree_->IsEventEnabled(camevent::kVideoLost))
        tree_->AddEvent(camevent::kVideoLost, EventSender(), {});
}

void TCam::VideoRestore() {
    if (tree_ && tree_->IsEventEnabled(camevent::kVideoRestore))
        tree_->AddEvent(camevent::kVideoRestore, EventSender(), {});
}

TCamScreen& TCamScreen::operator=(ICamCell* cell) {
    // The surface handle is stored before the cell, both with release, so a thread that acquires
    // the new cell also sees its handle.
    surface_.store(cell ? cell->SurfaceHandle() : 0, std::memory_order_release);
    cell_.store(cell, std::memory_order_release);
    return *this;
}

TCam* TCam::Find(platform::LiveId id) { return static_cast<TCam*>(platform::LiveObjects::find(id)); }

void TCam::withScreen(std::function<void(ICamCell&)> fn) {
    // Without a dispatcher fn is dropped. On the dispatch thread fn runs at once, and its
    // exceptions reach the caller; only the posted path catches them.
    platform::Dispatcher* d = platform::dispatcher();
    if (!d) return;
    if (d->inDispatchThread()) {
        if (ICamCell* cell = Screen) fn(*cell);
        return;
    }
    // The lambda carries the live id, not this, so it looks the camera up again when it runs and
    // does nothing if the camera has gone or is no longer shown.
    d->post([id = liveId_, fn = std::move(fn)] {
        TCam* cam = Find(id);
        ICamCell* cell = cam ? cam->Screen.load() : nullptr;
        if (!cell) return;
        try {
            fn(*cell);
        } catch (const std::exception& e) {
            WriteLog(std::string("TCam cell : ") + e.what());
        }
    });
}

void TCam::postRecordIcon(bool on) {
    withScreen([on](ICamCell& cell) {
        if (on) cell.AddIcoAsync(iRecord);
        else cell.DelIcoAsync(iRecord);
    });
}

void TCam::StartRec() {
    RefreshIco();
    if (tree_) tree_->DrawCamIcoAsync(this);
    postRecordIcon(true);
    if (tree_ && tree_->IsEventEnabled(camevent::kRecStart))
        tree_->AddEvent(camevent::kRecStart, EventSender(),
                        "Record type = " + std::to_string(static_cast<int>(RecType.load())));
}

void TCam::StartRec(TRecType rt) {
    // A manual request always sets rtManual and reruns StartRec, even while recording. Any other
    // cause is ignored while recording; otherwise it becomes the cause unless RecType is already
    // rtManual, e.g. alarm with RecType rtManual keeps rtManual.
    if (rt == TRecType::rtManual) {
        RecType = TRecType::rtManual;
        StartRec();
        return;
    }
    if (Rec) return;
    if (RecType != TRecType::rtManual) RecType = rt;
    StartRec();
}

void TCam::StopRec() {
    // Rec is cleared before RefreshIco, so the icon state no longer counts recording.
    Rec = false;
    RefreshIco();
    if (tree_) tree_->DrawCamIcoAsync(this);
    postRecordIcon(false);
    if (tree_ && tree_->IsEventEnabled(camevent::kRecStop))
        tree_->AddEvent(camevent::kRecStop, EventSender(), {});
}

void TCam::StopRec(TRecType rt) {
    // A stop for the current cause, or a manual one, ends recording. Any other cause leaves
    // recording on and sets RecType to rtAlarm, e.g. an alarm stop while RecType is plan.
    if (!Rec) return;
    if (rt == RecType || rt == TRecType::rtManual) {
        StopRec();
        if (tree_) tree_->DrawCamAsync(this);
    } else {
        RecType = TRecType::rtAlarm;
    }
}

void TCam::StartMove() {}
void TCam::StopMove() {}

void TCam::Play(ICamCell*) {
    if (tree_) tree_->DrawCamAsync(this);
}

void TCam::Stop() {
    Displayed = false;
    // The cell forgets its played camera only if it is this one, and is marked unused before
    // Screen is cleared.
    if (ICamCell* cell = Screen) {
        if (cell->PlayedCam() == this) cell->SetPlayedCam(nullptr);
        cell->SetUsed(false);
    }
    Screen = nullptr;
    RefreshIco();
    if (tree_) tree_->DrawCamIcoAsync(this);
}

void TCam::NewPosition() {}
void TCam::NewPosition(int, int, int, int) {}
void TCam::newScreen(ICamCell*) {}
void TCam::FastView() {}
void TCam::screenShot() {}
void TCam::FlushRecFile() {}

TCamStruct TCam::toCamStruct() const {
    TCamStruct s;
    s.Selected = Selected;
    s.showName = ShowName;
    s.Name = Name;        // cut to String[20] when written
    s.SLabel = Caption;
    s.Server = ServerName;
    s.CType = CType;
    s.State = static_cast<std::uint8_t>(State.load());
    s.Rec = Rec;
    s.Proportional = FProportional;
    s.arTime = AfterRecValue;
    s.brTime = bufferingTime;
    s.Resolution = FResolution;
    s.Buffered = FBuffered;
    s.FileLim = FFileLim;
    std::int32_t index = 0, screenNum = 0;
    const ICamCell* cell = Screen;
    // Displayed is saved true only for a cell placed in a multi-screen. Indices keep their low
    // byte, e.g. 300 is saved as 44.
    s.Displayed = Displayed && cell && cell->PlacedInMultiScreen(index, screenNum);
    if (s.Displayed) {
        s.WindowIndex = static_cast<std::uint8_t>(index & 0xFF);
        s.ScreenIndex = static_cast<std::uint8_t>(screenNum & 0xFF);
    }
    return s;
}

void TCam::applyCamStruct(const TCamStruct& s) {
    Selected = s.Selected;
    ShowName = s.showName;
    Name = s.Name;
    Caption = s.SLabel;
    ServerName = s.Server;
    CType = s.CType;
    State = static_cast<TCamState>(s.State);
    FProportional = s.Proportional;
    AfterRecValue = s.arTime;
    bufferingTime = s.brTime;
    FResolution = s.Resolution;
    // The file limit goes through SetFileLim, so a stored value below kMinFileLim comes back as
    // 5242880. Buffered, though written by toCamStruct, is not read back here.
    SetFileLim(s.FileLim);
}

void TCam::Save(TTreeWriter& stream) {
    stream.write(toCamStruct().toBytes());
}

int TCam::DispatchData(std::int32_t nPort_, const std::uint8_t* pBuf, std::int32_t BufSize,
                       std::int32_t BufWidth, std::int32_t BufHeight, const void* pExtraData,
                       std::int32_t ExtraDataSize) {
    TSimpleCam* simple = simpleCam_.load(std::memory_order_acquire);
    // Always returns 0; without an add-on face the picture is dropped, and any exception is logged
    // per picture.
    if (!simple) return 0;
    try {
        simple->deliver(nPort_, pBuf, BufSize, BufWidth, BufHeight, pExtraData, ExtraDataSize);
    } catch (...) {
        WriteLog("ERROR : TCam.DispatchData to addon!");
    }
    return 0;
}

// --- non-virtual operations ------------------------------------------------

void TCam::RefreshIco() {
    // A lock overrides everything; csError stays until a lock; otherwise Rec and Displayed choose,
    // e.g. both true gives csPlayWrite, neither gives csNone.
    if (FLocked) State = TCamState::csLocked;
    else if (State == TCamState::csError) return;
    else if (Rec && Displayed) State = TCamState::csPlayWrite;
    else if (Rec) State = TCamState::csWrite;
    else if (Displayed) State = TCamState::csPlay;
    else State = TCamState::csNone;
}

void TCam::Play() {
    if (!tree_) return;
    // Nothing happens without a tree or a free main cell.
    if (ICamCell* cell = tree_->FreeMainCell()) Play(cell);
}

void TCam::moveToScreen(ICamCell* screen) {
    ICamCell* old = Screen;
    // Without a current cell, or when the exchange is refused, the driver's newScreen moves the
    // camera.
    if (!old || !old->ExchangeCells(screen)) newScreen(screen);
}

void TCam::PrepareFileName() {
    // The storage library names files after the system clock's second, so the
    // spacing is kept on the system clock whatever clock the camera runs on.
    ICamClock& clock = systemCamClock();
    // Unsigned subtraction keeps elapsed right across the 32-bit tick wrap. E.g. last at 10000 and
    // now at 10400, elapsed is 400 and the sleep is 700 ms.
    const std::uint32_t elapsed = clock.tickMs() - PrepNameTick;
    if (elapsed < kPrepareSpacingMs) clock.sleepMs(kPrepareSpacingMs - elapsed);
    PrepNameTick = clock.tickMs();
    WriteName[0] = '\0';
    WriteIndex = 0;
    const std::string& serverName = Server ? Server->Name : ServerName;
    // FFileLim is passed as its low 32 bits only.
    const bool ok = BeginRecordFile(vaultdevInstance(), clock.now(), Name.c_str(),
                                    static_cast<std::uint8_t>(RecType.load()), serverName.c_str(),
                                    WriteName, static_cast<std::int32_t>(kWriteNameCapacity),
                                    static_cast<std::uint32_t>(FFileLim & 0xFFFFFFFF), &WriteIndex);
    // The name is terminated whatever the library wrote; a failure that set no index leaves no
    // name.
    WriteName[kWriteNameCapacity - 1] = '\0';
    if (!ok && WriteIndex == 0) WriteName[0] = '\0';
}

// E.g. 1048576 is raised to 5242880; larger values are kept as given.
void TCam::SetFileLim(std::int64_t value) { FFileLim = value < kMinFileLim ? kMinFileLim : value; }

void TCam::SetLocked(bool value) {
    FLocked = value;
    if (value) {
        State = TCamState::csLocked;
        // Locking also ends display. Unlocking recomputes State from Rec and Displayed, since
        // FLocked is already false.
        if (Displayed) Stop();
    } else {
        RefreshIco();
    }
}

// --- add-on adapters ---------------------------------------------------------

bool TCam::SimplePLay() {
    if (!tree_) return false;
    if (ICamCell* cell = tree_->FreeCellAnyMonitor()) Play(cell);
    // Every Simple adapter except SimpleSetImgStream and SimpleGetWHD returns false whatever
    // happened.
    return false;
}

bool TCam::SimpleStop() {
    if (Displayed) Stop();
    return false;
}

bool TCam::SimpleRec() {
    StartRec(TRecType::rtAlarm);
    return false;
}

bool TCam::SimpleStopRec() {
    StopRec(TRecType::rtAlarm);
    return false;
}

bool TCam::SimpleSetImgStream(bool value) {
    SetImgStream(value);
    // True only when FImgStream ends at the requested value; the base SetImgStream changes
    // nothing.
    return FImgStream == value;
}

std::uintptr_t TCam::SimpleGetWHD() {
    // Add-ons ask from their own threads: the handle kept with the cell, not the cell.
    return Displayed ? Screen.surfaceHandle() : 0;
}

void TCam::SimpleCamReaction(std::int32_t userObj) {
    if (tree_) tree_->Alarm(this, userObj);
}

TSimpleCam& TCam::EnsureSimpleCam() {
    // Add-on detectors are switched on by the plan checker's thread and by the
    // user-interface thread: one face per camera whichever comes first.
    static std::mutex creation;
    // One static mutex serves all cameras, so two threads creating faces for any cameras take
    // turns.
    std::lock_guard lk(creation);
    if (!SimpleCam) {
        SimpleCam = std::make_unique<TSimpleCam>(*this);
        // The owner is set before the pointer is published with release for the delivery threads.
        simpleCam_.store(SimpleCam.get(), std::memory_order_release);
    }
    return *SimpleCam;
}

} // namespace k3

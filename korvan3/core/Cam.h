// TCam: the base class of every camera kind. It holds what the camera tree
// saves, the state rule of the tree icon, the recording rule set (the causes
// alarm, plan and operator meet here), the record-file preparation and the
// frame delivery to add-ons. Drivers derive from it and override the virtual
// operations; the recording protocol itself lives in TRecordControl, which
// every driver uses through Recorder().
//
// Threads: everything runs on the user-interface thread except the recording
// operations (any thread: menus, plan checker, add-ons, delivery threads) and
// DispatchData (delivery threads). Rec is atomic because the rule set reads it
// without the record lock; the fields marked "record lock" are guarded by the
// lock of Recorder().
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "korvan3/core/Vocabulary.h"
#include "korvan3/core/WeekPlan.h"
#include "platform/Messages.h"

namespace k3 {

class TCamServer;
class TSimpleCam;
class TRecordControl;
class TTreeWriter;
class ICamTreeSink;
class ICamCell;
class ICamClock;
struct TCamStruct;
class TCam;

// What a camera knows of its detectors. The detection part implements it
// (TDetector, TAddon) and builds a camera's detectors through the factory
// installed with TCam::setDetectorFactory; the camera owns them.
class IDetector {
public:
    virtual ~IDetector() = default;
    virtual bool Enabled() const = 0;
    virtual void SetEnabled(bool value) = 0;
    // False: the detector deletes its settings instead of saving them when it
    // is destroyed (a deleted camera).
    virtual void SetSaveOnFree(bool value) = 0;
};

// The cell showing a camera. Assigned on the user-interface thread only,
// which alone may use the cell; other threads may read the surface handle
// kept with it (the add-ons' GetDisplay), never call the cell itself - they
// go through TCam::withScreen.
class TCamScreen {
public:
    TCamScreen& operator=(ICamCell* cell);
    ICamCell* load() const { return cell_.load(std::memory_order_acquire); }
    operator ICamCell*() const { return load(); }
    // The cell's surface handle as it was when the cell was assigned; 0 without one.
    std::uintptr_t surfaceHandle() const { return surface_.load(std::memory_order_acquire); }

private:
    std::atomic<ICamCell*> cell_{nullptr};
    std::atomic<std::uintptr_t> surface_{0};
};

// Fills a new camera's DetList (called from the TCam constructor, after the
// fields that name the settings files are set).
using TDetectorFactory = std::function<void(TCam&)>;

// Smallest record-file size limit and the default one.
constexpr std::int64_t kMinFileLim = 5242880;
constexpr std::int64_t kDefaultFileLim = 104857600;
// Two record files of one camera are prepared at least this far apart.
constexpr std::uint32_t kPrepareSpacingMs = 1100;
constexpr std::size_t kWriteNameCapacity = 256;

// Event types a camera reports.
namespace camevent {
constexpr int kRecStart = 2, kRecStop = 3, kVideoLost = 10, kVideoRestore = 11;
} // namespace camevent

class TCam {
public:
    // Construction (Name, Caption). Drivers that need DetLabel set it through
    // the detLabel argument, because detector settings are named after it.
    TCam(std::string name, std::string caption, ICamTreeSink* tree = nullptr,
         std::string detLabel = {});
    TCam(const TCam&) = delete;
    TCam& operator=(const TCam&) = delete;
    virtual ~TCam();

    // --- virtual operations, in the order of the camera table ---
    virtual void SetImgStream(bool value);
    virtual void SetMDH(bool value);
    virtual void SetBuffered(bool value);
    virtual void SetResolution(std::uint8_t value);
    virtual void SetProportional(bool value);
    virtual void VideoLost();
    virtual void VideoRestore();
    // Recording started (base: icons, cell icon, event 2). Drivers override it
    // with: if (Recorder().start()) TCam::StartRec();
    virtual void StartRec();
    // Rule set of a request with a cause.
    virtual void StartRec(TRecType rt);
    // Recording stopped (base: Rec := false, icons, event 3). Drivers override
    // it with: if (Recorder().stop()) TCam::StopRec();
    virtual void StopRec();
    virtual void StopRec(TRecType rt);
    virtual void StartMove();
    virtual void StopMove();
    virtual void Play(ICamCell* screen);
    virtual void Stop();
    virtual void NewPosition();
    virtual void NewPosition(int left, int top, int right, int bottom);
    virtual void newScreen(ICamCell* screen);
    virtual void FastView();
    virtual void screenShot();
    virtual void FlushRecFile();
    // Writes the 120-byte TCamStruct.
    virtual void Save(TTreeWriter& stream);
    // Hands one decoded picture to the add-ons; errors are caught per picture.
    virtual int DispatchData(std::int32_t nPort, const std::uint8_t* pBuf, std::int32_t BufSize,
                             std::int32_t BufWidth, std::int32_t BufHeight, const void* pExtraData,
                             std::int32_t ExtraDataSize);

    // --- non-virtual operations ---
    void RefreshIco();
    void Play();
    // The part of a driver's Play(screen) for a camera already shown in
    // another cell: that cell and `screen` exchange (their places within one
    // multi-screen, their cameras across two), else the camera moves.
    void moveToScreen(ICamCell* screen);
    // Asks the storage library for the next record file (waits for the 1100 ms
    // spacing first). Called under the record lock.
    void PrepareFileName();
    void SetFileLim(std::int64_t value);
    void SetLocked(bool value);
    bool Locked() const { return FLocked; }
    bool Proportional() const { return FProportional; }
    bool MDH() const { return FMDH; }
    bool Buffered() const { return FBuffered; }
    bool ImgStream() const { return FImgStream; }
    std::uint8_t Resolution() const { return FResolution; }
    std::int64_t FileLim() const { return FFileLim; }
    void DynaDetReaction(void* /*sender*/) {}

    // Detectors. Without a factory (the core's own tests) a camera has none.
    static void setDetectorFactory(TDetectorFactory factory);
    // A deleted camera: every detector deletes its settings when freed.
    void MarkDetectorsNotSaved();
    // Whether any detector is switched on (Detector is not empty).
    bool HasEnabledDetectors() const;
    // Whether anything (a detector or an add-on's picture receiver) takes
    // this camera's decoded pictures now (any thread).
    bool HasPictureReceivers() const;

    // The camera record as Save writes it (also used by drivers that append
    // their own fields).
    TCamStruct toCamStruct() const;
    // Restores what the tree file keeps of a camera (drivers call it after
    // reading the TCamStruct; Displayed and Rec are left to the caller).
    void applyCamStruct(const TCamStruct& s);

    // Add-on adapters (bound into TSimpleCam).
    bool SimplePLay();
    bool SimpleStop();
    bool SimpleRec();
    bool SimpleStopRec();
    bool SimpleSetImgStream(bool value);
    std::uintptr_t SimpleGetWHD();
    void SimpleCamReaction(std::int32_t userObj);
    // Creates the add-on face at the first add-on activation (any thread).
    TSimpleCam& EnsureSimpleCam();

    // The recording protocol of this camera (owned).
    TRecordControl& Recorder() { return *recorder_; }
    // The camera tree this camera posts to (may be null in tests and before
    // the camera is placed in a tree).
    ICamTreeSink* Tree() const { return tree_; }
    void SetTree(ICamTreeSink* tree) { tree_ = tree; }
    // Time source of the pre-record ring and of drivers' time stamps (default:
    // the system clock). File preparation always keeps its spacing on the
    // system clock, which names the files.
    ICamClock& Clock() const { return *clock_; }
    void SetClock(ICamClock* clock);

    // The camera's identity in the registry of live objects: messages,
    // timers and other threads' work carry it instead of the address, which
    // a later camera may reuse. Never reused.
    platform::LiveId Id() const { return liveId_; }
    // The camera with that identity, or null when it is gone. User-interface
    // thread (where cameras are destroyed); other threads use TCam::Pin.
    static TCam* Find(platform::LiveId id);
    // Keeps a camera alive while another thread acts on it: its destruction
    // waits until the pin goes. Take pins outside CameraTreeLock's walks and
    // never wait for the user-interface thread while holding one.
    class Pin {
    public:
        Pin() = default;
        explicit Pin(platform::LiveId id) : pin_(id) {}
        TCam* get() const { return static_cast<TCam*>(pin_.get()); }
        TCam* operator->() const { return get(); }
        explicit operator bool() const { return static_cast<bool>(pin_); }

    private:
        platform::LiveObjects::Pin pin_;
    };
    // Runs fn with the camera's cell on the user-interface thread, where the
    // cell lives: at once when called there, else posted and run then if the
    // camera is still alive and shown. Any thread.
    void withScreen(std::function<void(ICamCell&)> fn);

    // "ServerName Name", the sender of the camera's events.
    std::string EventSender() const { return ServerName + " " + Name; }

    // --- fields, in their declared order ---
    friend class TRecordControl;   // the protocol sets FBuffered under the record lock
protected:
    std::int64_t FFileLim = kDefaultFileLim;
    bool FLocked = false;
    bool FProportional = false;
public:
    std::uint32_t PrepNameTick = 0;         // record lock
    std::int32_t nPort = -1;
protected:
    bool FMDH = false;
    bool FBuffered = false;                 // record lock
    bool FImgStream = false;
    std::uint8_t FResolution = 0;
public:
    std::vector<std::unique_ptr<TCam>> SubChannels;
    TWeekPlan RecPlan;
    std::string DetLabel;
    TCamServer* Server = nullptr;
    bool Displayed = false;
    std::atomic<bool> Rec{false};
    bool Selected = false;
    std::string Name;
    std::string Caption;
    std::string Tag;
    std::string ServerName;
    bool ShowName = true;
    TCamType CType = TCamType::ctRunTime;
    std::atomic<TCamState> State{TCamState::csNone};
    std::atomic<std::int32_t> DetState{-1};
    std::atomic<std::uint32_t> SetDetTick{0};
    TCam* ArchiveCam = nullptr;
    TCamScreen Screen;                      // see TCamScreen
    ICamCell* oldScreen = nullptr;
    std::atomic<TRecType> RecType{TRecType::rtNone};
    std::uint32_t WriteIndex = 0;           // record lock
    char WriteName[kWriteNameCapacity] = {};// record lock; UTF-8 path, empty = none
    std::int32_t AfterRecValue = 5000;
    std::int32_t bufferingTime = 4;         // record lock
    std::unique_ptr<TSimpleCam> SimpleCam;  // created once (EnsureSimpleCam, any thread)
    // All detectors: [0] the built-in motion detector, then one per camera
    // add-on. Built during construction and fixed until destruction.
    std::vector<std::unique_ptr<IDetector>> DetList;
    // The detectors switched on, in the order they were switched on
    // (DetectorLock: the plan checker thread and the user-interface thread
    // both switch detectors).
    std::vector<IDetector*> Detector;
    mutable std::mutex DetectorLock;        // guards Detector only; taken last

protected:
    // Runs the ordered part of the destruction that needs the driver's
    // overrides (timer, StopRec, Stop, SetBuffered(false)). Drivers call it
    // first in their destructors, while their overrides still work; the base
    // destructor calls it again, which does nothing the second time.
    void destroyCamera();

private:
    void postRecordIcon(bool on);
    static TDetectorFactory detectorFactory();

    ICamTreeSink* tree_ = nullptr;
    ICamClock* clock_ = nullptr;
    std::unique_ptr<TRecordControl> recorder_;
    bool destroyed_ = false;
    platform::LiveId liveId_ = 0;
    // SimpleCam as the delivery threads see it (set once, never cleared
    // before the camera dies).
    std::atomic<TSimpleCam*> simpleCam_{nullptr};
};

} // namespace k3

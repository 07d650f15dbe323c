// TCamTree: the registry of every source and camera of the station. It owns
// the source list, creates and removes sources, saves and restores them in the
// tree file "tree.o", keeps the selection and the alarm icons, and owns the
// background threads of recording and reachability. It is the user-interface
// thread's anchor for other threads: they reach it only by posted messages
// (WM_USER+1..+5; the after-record timers are TAfterRecTimer's). A camera
// travels in a message as its identity in the registry of live objects
// (never its address, which a later camera may reuse) and is looked up among
// the tree's cameras before it is used.
//
// The model has no Qt in it; a view (TCamTreeView) draws it and is told to
// redraw through ICamTreeView.
//
// Threads: every change of the lists runs on the user-interface thread under
// CameraTreeLock(); what leaves the lists is destroyed after the lock is
// released. The record plan checker and the pinger decide under the same
// lock and act outside it, keeping a camera alive with a TCam::Pin while
// they act on it. Lock order: CameraTreeLock before a camera's record lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "korvan3/core/AfterRecTimer.h"
#include "korvan3/core/CamServer.h"
#include "korvan3/core/CamTreeSink.h"
#include "korvan3/core/Pinger.h"
#include "korvan3/core/RecPlanChecker.h"
#include "korvan3/core/Vocabulary.h"
#include "platform/Messages.h"

namespace k3 {

class TCam;
class TCamServer;

// What the model asks of its view; called on the user-interface thread only.
class ICamTreeView {
public:
    virtual ~ICamTreeView() = default;
    virtual void Draw() = 0;
    virtual void DrawCam(TCam* cam, TClipPart part) = 0;
};

// One visible row of the tree, in drawing order.
struct TTreeRow {
    TCamServer* server = nullptr;   // the source of the row (also for camera rows)
    TCam* cam = nullptr;            // null for a source row
    int depth = 0;                  // 0 source, 1 camera, 2.. sub-channels
};

// Creates a capture-board source of this PC by its kind (the board drivers
// register theirs; tests register stand-ins).
using TBoardCreator = std::function<std::unique_ptr<TCamServer>(const std::string& Name)>;

class TCamTree : public platform::MessageTarget, public ICamTreeSink {
public:
    // The camera tree's window messages.
    static constexpr std::uint32_t WM_DRAWCAM = platform::WM_USER + 1;       // cam, TClipPart
    static constexpr std::uint32_t WM_DRAW = platform::WM_USER + 2;
    static constexpr std::uint32_t WM_ENABLEDET = platform::WM_USER + 3;     // cam, detector index
    static constexpr std::uint32_t WM_DISABLEDET = platform::WM_USER + 4;    // cam, detector index
    static constexpr std::uint32_t WM_ALARMICON = platform::WM_USER + 5;     // cam, icon index
    // Our own: a ping result (source, TServerState) applied on the UI thread,
    // so that the pinger never writes a source's state from its thread.
    static constexpr std::uint32_t WM_PINGRESULT = platform::WM_USER + 40;

    static constexpr std::uint32_t kAlarmIconMs = 5000;

    // Creation: the three threads are created suspended (StartThreads).
    TCamTree();
    // Stops the threads, then destroys every source and camera.
    ~TCamTree() override;

    // --- creation ---
    // A capture-board source of this PC: nothing (nullptr) when a source of
    // that kind or of that name exists, or when no driver of the kind exists.
    TCamServer* addBord(const std::string& Name, const std::string& SLabel, TBoardType boardType);
    // A plain source, unless the name exists.
    TCamServer* AddServer(const std::string& Name, const std::string& SLabel);
    // Appends a source that a driver built (gives it the tree, redraws).
    TCamServer* AppendServer(std::unique_ptr<TCamServer> server);
    static void registerBoardCreator(TBoardType kind, TBoardCreator creator);
    static void unregisterBoardCreator(TBoardType kind);

    // Base, or "%s(%d)" with Base and the first of 1, 2, 3 ... that is free.
    std::string UniqueServerName(const std::string& Base) const;
    bool ServerExist(const std::string& Name) const;
    TCamServer* FindServer(const std::string& Name) const;

    // --- removal and selection ---
    void DelCam(TCam* cam);
    void DelServer(TCamServer* server);
    void DelServer(const std::string& Name);
    void DelSelected();
    void SelectCam(TCam* cam);
    void SelectServer(TCamServer* server);
    void ClearSelection();
    TSelectedItemType selectedType() const { return FselectedType; }
    TCam* selectedCam() const { return FselectedType == TSelectedItemType::stCam ? FselectedCam : nullptr; }
    TCamServer* selectedServer() const {
        return FselectedType == TSelectedItemType::stServer ? FselectedServer : nullptr;
    }
    // Double click on a source row.
    void ToggleExpanded(TCamServer* server);

    // --- files ---
    // "tree.o" in the program folder. True when written.
    bool Save();
    bool Save(const std::filesystem::path& FileName);
    // True unless reading raised an error (also after "unknown tree").
    bool Load();
    bool Load(const std::filesystem::path& FileName);

    // --- recording and alarms ---
    void StartRecAll(TRecType rt);
    void StopRecAll(TRecType rt);
    // The record reaction of an alarm: StartRec(rtAlarm) and (re-)arm the
    // camera's after-record timer.
    void ReactionRec(TCam* cam);
    void SetAlarmDetector(TCam* cam, std::int32_t Det);
    // Once a second from the status thread (any thread).
    void CheckDetIcons();

    // --- ICamTreeSink ---
    void DrawCamAsync(TCam* cam) override;
    void DrawCamIcoAsync(TCam* cam) override;
    void DrawCamDetIcoAsync(TCam* cam) override;
    void DrawAsync() override;
    void SetAlarmDetector_Async(TCam* cam, std::int32_t det) override;
    void Alarm(TCam* cam, std::int32_t det) override;
    std::string CaptureFolder() override;
    void KillAfterRecTimer(TCam* cam) override;
    bool IsEventEnabled(int type) override;
    void AddEvent(int type, const std::string& sender, const std::string& caption) override;
    ICamCell* FreeMainCell() override;
    ICamCell* FreeCellAnyMonitor() override;

    // --- hooks the main window and later subsystems plug in ---
    // The storage library's disk letters (default: the volume table's letters).
    std::function<std::string()> diskLetters;
    // Alarms (detection): default shows the alarm icon only.
    std::function<void(TCam*, std::int32_t)> onAlarm;
    // Switching a detector of a camera on or off (WM_USER+3 / +4).
    std::function<void(TCam*, std::int32_t, bool)> onSetDetectorEnabled;
    // Whether a camera has enabled detectors (draws the detector icon).
    std::function<bool(const TCam*)> hasEnabledDetectors;
    std::function<bool(int)> eventEnabled;
    std::function<void(int, const std::string&, const std::string&)> addEvent;
    std::function<ICamCell*()> freeMainCell;
    std::function<ICamCell*()> freeCellAnyMonitor;

    // A snapshot of every camera of every source (screenShot), taken on a
    // thread of the tree, since one camera may keep it waiting for seconds;
    // returns at once. A request while the last one runs is ignored (logged).
    // Archive cameras take theirs on the user-interface thread, where their
    // player lives.
    void ScreenShotAllAsync();
    bool ScreenShotAllRunning() const { return snapshotBusy_.load(); }

    // --- threads ---
    // Started by the main window at the end of start-up.
    void StartThreads();
    void StopThreads();
    TRecPlanChecker& RecCheck() { return *RecCheck_; }
    TPinger& Pinger() { return *Pinger_; }

    // --- the view's side ---
    void SetView(ICamTreeView* view) { view_ = view; }
    void Draw();
    void DrawCam(TCam* cam, TClipPart part);
    bool ShowLockedCam() const { return FShowLockedCam; }
    void SetShowLockedCam(bool value);
    // Applies a user's camera rights after a login or a change of user:
    // archive cameras go; a camera for which `allowed` (source name, camera
    // name) holds is unlocked, any other is locked (which stops its display)
    // and a source whose only camera is locked becomes ssLocked. Redraws.
    using TCamAllowed = std::function<bool(const std::string& server, const std::string& cam)>;
    void AssignUser(const TCamAllowed& allowed);
    // The rows to draw, in order.
    std::vector<TTreeRow> VisibleRows() const;
    // The text of a row.
    static std::string RowText(const TCamServer& server);
    static std::string RowText(const TCam& cam);
    bool CamHasEnabledDetectors(const TCam& cam) const;

    // The source list; change it only through the operations above.
    const std::vector<std::unique_ptr<TCamServer>>& ServerList() const { return ServerList_; }
    // A camera as the tree's messages carry it (its identity, never its
    // address), and back: null for a camera that is gone. User-interface thread.
    static platform::WPARAM camParam(const TCam* cam);
    static TCam* camOfParam(platform::WPARAM param);
    // Whether a camera (at any depth) or a source belongs to the tree now.
    bool ContainsCam(const TCam* cam) const;
    bool ContainsServer(const TCamServer* server) const;

    // What the pinger needs: the IP device sources and their addresses.
    std::vector<std::pair<TCamServer*, std::string>> PingTargets() const;
    void PostPingResult(TCamServer* server, bool reachable);

    void handleMessage(platform::Message& m) override;

private:
    void selectNone();
    void markDetectorsNotSaved(TCam* cam);
    void removeServerAt(std::size_t index);

    TSelectedItemType FselectedType = TSelectedItemType::stNone;
    TCam* FselectedCam = nullptr;
    TCamServer* FselectedServer = nullptr;
    bool FShowLockedCam = false;
    ICamTreeView* view_ = nullptr;
    // Changed on the user-interface thread under CameraTreeLock; walked by the
    // threads under it.
    std::vector<std::unique_ptr<TCamServer>> ServerList_;
    // The after-record timers (a message target of their own).
    TAfterRecTimer AfterRec_;
    std::unique_ptr<TRecPlanChecker> RecCheck_;
    std::unique_ptr<TPinger> Pinger_;
    // The snapshot-of-every-camera thread: started and joined on the
    // user-interface thread; told to stop early by snapshotStop_.
    std::thread snapshotThread_;
    std::atomic<bool> snapshotBusy_{false};
    std::atomic<bool> snapshotStop_{false};
};

} // namespace k3

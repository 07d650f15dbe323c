// The camera tree: registry, selection, tree file, alarm icons, posted
// messages and the after-record timers.
#include "korvan3/core/CamTree.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>

#include "common/AtomicFile.h"
#include "common/K3Logger.h"
#include "korvan3/core/Cam.h"
#include "korvan3/core/CamClock.h"
#include "korvan3/core/CameraTreeLock.h"
#include "korvan3/core/CaptureFolder.h"
#include "korvan3/core/TreeFile.h"
#include "korvan3/core/VaultdevInstance.h"
#include "platform/MessageBox.h"
#include "platform/ProgramFolder.h"
#include "platform/Volumes.h"
#include "vaultdev/include/Vaultdev.h"

namespace k3 {

namespace {

// Board creators are registered at start-up (and by tests) on the
// user-interface thread, the only thread that creates sources.
std::map<TBoardType, TBoardCreator>& boardCreators() {
    // A function-local static is built on first use, so a creator registered from any translation
    // unit's start-up code finds the map already constructed.
    static std::map<TBoardType, TBoardCreator> m;
    return m;
}

// Board channels belong to their board source and are never deleted one by one: DelCam returns at
// once for these four kinds.
bool isBoardChannel(TCamType t) {
    return t == TCamType::ctHikBordCam || t == TCamType::ctVecBordCam || t == TCamType::ctHikSubChannel ||
           t == TCamType::ctVecSubChannel;
}

// Depth-first search through sub-channels at every depth. It compares pointers only, so cam is
// never dereferenced and may be a camera that is already gone.
bool containsCamIn(const std::vector<std::unique_ptr<TCam>>& list, const TCam* cam) {
    for (const auto& c : list)
        if (c.get() == cam || containsCamIn(c->SubChannels, cam)) return true;
    return false;
}

// Each camera row is followed directly by its sub-channel rows at depth + 1. A hidden locked
// camera is skipped together with its whole subtree, because the recursion is skipped with it.
void collectRows(std::vector<TTreeRow>& rows, TCamServer* server, const std::vector<std::unique_ptr<TCam>>& cams,
                 int depth, bool showLocked) {
    for (const auto& c : cams) {
        if (c->Locked() && !showLocked) continue;
        rows.push_back({server, c.get(), depth});
        collectRows(rows, server, c->SubChannels, depth + 1, showLocked);
    }
}

// For example, name "Gate" with label "North" gives "Gate(North)" when showName is set and "North"
// otherwise. An empty label gives "Gate" either way.
std::string labelled(const std::string& name, const std::string& label, bool showName) {
    if (label.empty()) return name;
    if (showName) return name + "(" + label + ")";
    return label;
}

} // namespace

// RecCheck_ keeps a reference to ServerList_, which is declared before it and so already exists
// when the checker is built.
TCamTree::TCamTree()
    : RecCheck_(std::make_unique<TRecPlanChecker>(ServerList_)), Pinger_(std::make_unique<TPinger>(*this)) {}

TCamTree::~TCamTree() {
    // The threads walk ServerList_, so they are stopped before anything is torn down. Clearing
    // view_ makes any Draw() from here on do nothing.
    StopThreads();
    view_ = nullptr;
    selectNone();
    std::vector<std::unique_ptr<TCamServer>> doomed;
    {
        std::lock_guard lock(CameraTreeLock());
        doomed.swap(ServerList_);
    }
    // Destroyed outside the lock, as every removal is.
    doomed.clear();
}

// --- creation ---

void TCamTree::registerBoardCreator(TBoardType kind, TBoardCreator creator) {
    boardCreators()[kind] = std::move(creator);
}

void TCamTree::unregisterBoardCreator(TBoardType kind) { boardCreators().erase(kind); }

// Only one source per board kind and per name is allowed; any refusal returns nullptr without
// changing the tree.
TCamServer* TCamTree::addBord(const std::string& Name, const std::string& SLabel, TBoardType boardType) {
    for (const auto& s : ServerList_)
        if (s->BoardType == boardType) return nullptr;
    if (ServerExist(Name)) return nullptr;
    auto it = boardCreators().find(boardType);
    if (it == boardCreators().end() || !it->second) return nullptr;
    // A creator that returns null also adds nothing.
    std::unique_ptr<TCamServer> server = it->second(Name);
    if (!server) return nullptr;
    server->Expanded = true;
    server->SetSLabel(SLabel);
    server->ShowName = true;
    server->SetCheckState(true);
    // AppendServer redraws, and the redraw at the end repeats it once the new source is selected.
    TCamServer* added = AppendServer(std::move(server));
    SelectServer(added);
    Draw();
    return added;
}

TCamServer* TCamTree::AddServer(const std::string& Name, const std::string& SLabel) {
    if (ServerExist(Name)) return nullptr;
    auto server = std::make_unique<TCamServer>(Name, SLabel);
    server->Expanded = true;
    server->State = TServerState::ssOk;
    TCamServer* added = AppendServer(std::move(server));
    SelectServer(added);
    Draw();
    return added;
}

// The tree is handed to the source before it enters the list, so by the time the threads can see
// it under the lock, its cameras can already post to the tree.
TCamServer* TCamTree::AppendServer(std::unique_ptr<TCamServer> server) {
    if (!server) return nullptr;
    server->SetTree(this);
    TCamServer* added = server.get();
    {
        std::lock_guard lock(CameraTreeLock());
        ServerList_.push_back(std::move(server));
    }
    Draw();
    return added;
}

// If "Cam" and "Cam(1)" exist, the result is "Cam(2)". Each candidate costs a linear scan of the
// list.
std::string TCamTree::UniqueServerName(const std::string& Base) const {
    if (!ServerExist(Base)) return Base;
    for (int i = 1;; ++i) {
        std::string candidate = Base + "(" + std::to_string(i) + ")";
        if (!ServerExist(candidate)) return candidate;
    }
}

bool TCamTree::ServerExist(const std::string& Name) const { return FindServer(Name) != nullptr; }

// Returns the first source with that name, compared exactly.
TCamServer* TCamTree::FindServer(const std::string& Name) const {
    for (const auto& s : ServerList_)
        if (s->Name == Name) return s.get();
    return nullptr;
}

// --- removal and selection ---

void TCamTree::markDetectorsNotSaved(TCam* cam) {
    // A deleted camera's add-on detectors must not write their settings back.
    if (cam) cam->MarkDetectorsNotSaved();
}

void TCamTree::DelCam(TCam* cam) {
    // Also ignored: a null camera, and a camera whose source is no longer in the tree.
    if (!cam || isBoardChannel(cam->CType)) return;
    TCamServer* server = cam->Server;
    if (!server || !ContainsServer(server)) return;
    markDetectorsNotSaved(cam);
    // The archive camera goes first. An archive camera's own ArchiveCam is never followed, which
    // stops the recursion after one level.
    if (cam->CType != TCamType::ctArchive && cam->ArchiveCam) DelCam(cam->ArchiveCam);

    auto& list = server->CamList;
    // list.size() serves as "not found". Sub-channels are not searched here, so deleting one of
    // them does nothing.
    std::size_t index = list.size();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == cam) index = i;
    if (index == list.size()) return;   // not a camera of the source's top level
    // Removing the last camera removes the whole source instead; DelServer then picks the next
    // selection.
    if (list.size() == 1) {
        DelServer(server);
        return;
    }
    // The selection may point into what is being destroyed.
    selectNone();
    server->RemoveCam(index);
    // If index 2 of three cameras is deleted, two remain and min(2, 1) selects the new last one.
    // If index 0 is deleted, the camera that moved up to 0 is selected.
    if (!list.empty()) SelectCam(list[std::min(index, list.size() - 1)].get());
    Draw();
}

void TCamTree::removeServerAt(std::size_t index) {
    std::unique_ptr<TCamServer> doomed;
    // The selection is dropped only when it is this source or lies anywhere among its cameras.
    if (FselectedServer == ServerList_[index].get() ||
        (FselectedCam && containsCamIn(ServerList_[index]->CamList, FselectedCam)))
        selectNone();
    {
        std::lock_guard lock(CameraTreeLock());
        doomed = std::move(ServerList_[index]);
        ServerList_.erase(ServerList_.begin() + static_cast<std::ptrdiff_t>(index));
    }
    // Out of the list under the lock, destroyed after it: the source's
    // threads (a board's signal watch) may be waiting for the lock, and its
    // destruction waits for them.
    doomed.reset();
}

void TCamTree::DelServer(TCamServer* server) {
    std::size_t index = ServerList_.size();
    for (std::size_t i = 0; i < ServerList_.size(); ++i)
        if (ServerList_[i].get() == server) index = i;
    if (index == ServerList_.size()) return;
    // Only top-level cameras are marked here; sub-channels are not visited.
    for (auto& c : server->CamList) markDetectorsNotSaved(c.get());
    selectNone();
    removeServerAt(index);
    // The neighbour at the same index, or the new last source, becomes selected, as in DelCam.
    if (ServerList_.empty()) ClearSelection();
    else SelectServer(ServerList_[std::min(index, ServerList_.size() - 1)].get());
    Draw();
}

void TCamTree::DelServer(const std::string& Name) {
    // Removes only the first source with that name. Selection is handled only by removeServerAt,
    // and detectors are not marked.
    for (std::size_t i = 0; i < ServerList_.size(); ++i) {
        if (ServerList_[i]->Name == Name) {
            removeServerAt(i);
            break;
        }
    }
    Draw();
}

void TCamTree::DelSelected() {
    if (FselectedType == TSelectedItemType::stCam && FselectedCam) DelCam(FselectedCam);
    else if (FselectedType == TSelectedItemType::stServer && FselectedServer) DelServer(FselectedServer);
}

void TCamTree::selectNone() {
    // ContainsCam and ContainsServer are checked before writing Selected, so a pointer to an
    // object already destroyed is only forgotten, never written through.
    if (FselectedCam && ContainsCam(FselectedCam)) FselectedCam->Selected = false;
    if (FselectedServer && ContainsServer(FselectedServer)) FselectedServer->Selected = false;
    FselectedCam = nullptr;
    FselectedServer = nullptr;
    FselectedType = TSelectedItemType::stNone;
}

void TCamTree::ClearSelection() { selectNone(); }

void TCamTree::SelectCam(TCam* cam) {
    selectNone();
    if (!cam) return;
    cam->Selected = true;
    FselectedCam = cam;
    FselectedType = TSelectedItemType::stCam;
}

void TCamTree::SelectServer(TCamServer* server) {
    selectNone();
    if (!server) return;
    server->Selected = true;
    FselectedServer = server;
    FselectedType = TSelectedItemType::stServer;
}

void TCamTree::ToggleExpanded(TCamServer* server) {
    if (!server) return;
    server->Expanded = !server->Expanded;
    Draw();
}

// --- files ---

bool TCamTree::Save() { return Save(platform::programFolder() / treefile::kFileName); }

bool TCamTree::Save(const std::filesystem::path& FileName) {
    try {
        TTreeWriter w;
        // Layout: the header holds the source count, then each source has one BoardType tag byte
        // followed by its own section.
        w.write(treefile::headerBytes(static_cast<std::int32_t>(ServerList_.size())));
        for (const auto& s : ServerList_) {
            w.writeByte(static_cast<std::uint8_t>(s->BoardType));
            s->Save(w);
        }
        // The whole buffer is scrambled before the atomic write. On an exception nothing is
        // written: the error is logged and false is returned.
        treefile::scramble(w.bytes());
        // Credentials of remote sources live in this file: owner only.
        return writeFileAtomically(FileName, w.bytes(), FileMode::Private);
    } catch (const std::exception& e) {
        WriteLog("TCamTree.Save " + FileName.string() + " : " + e.what());
        return false;
    }
}

bool TCamTree::Load() { return Load(platform::programFolder() / treefile::kFileName); }

bool TCamTree::Load(const std::filesystem::path& FileName) {
    // The tree is emptied before the file is read, so a missing or unreadable file leaves it empty
    // and returns false.
    selectNone();
    {
        std::vector<std::unique_ptr<TCamServer>> doomed;
        {
            std::lock_guard lock(CameraTreeLock());
            doomed.swap(ServerList_);
        }
        doomed.clear();
    }
    bool result = true;
    auto file = readWholeFile(FileName);
    if (!file) {
        WriteLog("TCamTree.Load : cannot read " + FileName.string());
        Draw();
        return false;
    }
    std::vector<std::uint8_t>& bytes = *file;
    // The same scramble that Save applies is used to undo it, which needs it to be its own
    // inverse.
    treefile::scramble(bytes);
    try {
        TTreeReader r(bytes);
        const auto headerBytes = r.readRecord<treefile::kHeaderSize>();
        const auto header = treefile::parseHeader(headerBytes);
        if (!header) {
            // An unrecognised header adds no sources, and result stays true.
            platform::MessageBox("unknown tree", "", platform::MB_OK);
        } else {
            for (std::int32_t i = 0; i < header->Count; ++i) {
                const std::uint8_t tag = r.readByte();
                const TSourceReader* reader = findSourceReader(tag);
                // An unknown tag ends the loop, so the rest of the file is skipped and the sources
                // read so far are kept.
                if (!reader) break;
                std::unique_ptr<TCamServer> server;
                try {
                    server = (*reader)(r);
                } catch (const TreeSectionRefused& e) {
                    WriteLog("TCamTree.Load " + FileName.string() + " : " + e.what());
                    continue;
                }
                if (!server) break;
                AppendServer(std::move(server));
            }
        }
    } catch (const std::exception& e) {
        // Any other error keeps the sources appended so far and makes Load return false.
        WriteLog("TCamTree.Load " + FileName.string() + " : " + e.what());
        result = false;
    }
    Draw();
    return result;
}

// --- recording and alarms ---

void TCamTree::StartRecAll(TRecType rt) {
    // Only top-level cameras are covered, and a camera already recording is left alone; StopRecAll
    // mirrors this.
    for (const auto& s : ServerList_)
        for (const auto& c : s->CamList)
            if (!c->Rec) c->StartRec(rt);
}

void TCamTree::StopRecAll(TRecType rt) {
    for (const auto& s : ServerList_)
        for (const auto& c : s->CamList)
            if (c->Rec) c->StopRec(rt);
}

void TCamTree::ReactionRec(TCam* cam) {
    if (cam && ContainsCam(cam)) AfterRec_.ReactionRec(cam);
}

void TCamTree::SetAlarmDetector(TCam* cam, std::int32_t Det) {
    if (!cam) return;
    // The tick is refreshed on every report, even an unchanged one, which keeps the icon alive. A
    // redraw is posted only when the state changes.
    cam->SetDetTick = cam->Clock().tickMs();
    if (Det != cam->DetState) {
        cam->DetState = Det;
        DrawCamDetIcoAsync(cam);
    }
}

void TCamTree::CheckDetIcons() {
    // Locked because this runs on any thread. A DetState below zero means no icon is showing.
    std::lock_guard lock(CameraTreeLock());
    for (const auto& s : ServerList_) {
        for (const auto& c : s->CamList) {
            if (c->DetState < 0) continue;
            // The age is held as uint32_t. A report at tick 10000 checked at 15001 gives 5001,
            // which exceeds kAlarmIconMs, so DetState becomes -1 and the icon is redrawn.
            const std::uint32_t age = c->Clock().tickMs() - c->SetDetTick;
            if (age > kAlarmIconMs) {
                c->DetState = -1;
                DrawCamDetIcoAsync(c.get());
            }
        }
    }
}

// --- ICamTreeSink ---

void TCamTree::DrawCamAsync(TCam* cam) {
    // The camera travels as its live identity. handleMessage looks it up and checks ContainsCam
    // before drawing.
    platform::PostMessage(targetId(), WM_DRAWCAM, camParam(cam),
                          static_cast<platform::LPARAM>(TClipPart::cpAllCam));
}

void TCamTree::DrawCamIcoAsync(TCam* cam) {
    platform::PostMessage(targetId(), WM_DRAWCAM, camParam(cam),
                          static_cast<platform::LPARAM>(TClipPart::cpCamIco));
}

void TCamTree::DrawCamDetIcoAsync(TCam* cam) {
    platform::PostMessage(targetId(), WM_DRAWCAM, camParam(cam),
                          static_cast<platform::LPARAM>(TClipPart::cpCamDet));
}

void TCamTree::DrawAsync() { platform::PostMessage(targetId(), WM_DRAW, 0, 0); }

void TCamTree::SetAlarmDetector_Async(TCam* cam, std::int32_t det) {
    platform::PostMessage(targetId(), WM_ALARMICON, camParam(cam), det);
}

void TCamTree::Alarm(TCam* cam, std::int32_t det) {
    // A hook, when set, takes over completely; otherwise only the alarm icon is posted.
    if (onAlarm) onAlarm(cam, det);
    else SetAlarmDetector_Async(cam, det);
}

std::string TCamTree::CaptureFolder() {
    // Order of precedence: the hook, then the storage library's disk letters once an instance
    // exists, then the volume table.
    if (diskLetters) return CaptureFolderOf(diskLetters());
    // The storage library's record disks once it runs; the volume table before.
    if (const std::uint32_t instance = vaultdevInstance()) {
        const char* letters = GetDiskLetters(instance);
        // A null answer from the library yields CaptureFolderOf("").
        return CaptureFolderOf(letters ? letters : "");
    }
    return CaptureFolderOf(platform::volumes().letters());
}

void TCamTree::KillAfterRecTimer(TCam* cam) { AfterRec_.Kill(cam); }

bool TCamTree::IsEventEnabled(int type) { return eventEnabled && eventEnabled(type); }

void TCamTree::AddEvent(int type, const std::string& sender, const std::string& caption) {
    if (addEvent) addEvent(type, sender, caption);
}

ICamCell* TCamTree::FreeMainCell() { return freeMainCell ? freeMainCell() : nullptr; }
ICamCell* TCamTree::FreeCellAnyMonitor() { return freeCellAnyMonitor ? freeCellAnyMonitor() : nullptr; }

// --- threads ---

void TCamTree::StartThreads() {
    RecCheck_->Start();
    Pinger_->Start();
}

void TCamTree::StopThreads() {
    // All are told first, so that they end together.
    RecCheck_->Terminate();
    Pinger_->Terminate();
    snapshotStop_ = true;
    RecCheck_->WaitFor();
    Pinger_->WaitFor();
    if (snapshotThread_.joinable()) snapshotThread_.join();
}

void TCamTree::ScreenShotAllAsync() {
    if (snapshotBusy_) {
        WriteLog("Snapshot of every camera: the last one is still being taken");
        return;
    }
    // The previous thread has finished, since busy is false, but it must be joined: assigning to a
    // joinable std::thread calls std::terminate.
    if (snapshotThread_.joinable()) snapshotThread_.join();
    // The cameras, by identity, as they are now; each is pinned while its
    // snapshot is taken, so a deletion meanwhile waits for that one only.
    std::vector<std::pair<platform::LiveId, bool>> cams;   // camera, on the user-interface thread
    {
        // Only identities are collected under the lock. The thread never reads ServerList_, so the
        // tree may change while it runs.
        std::lock_guard lock(CameraTreeLock());
        for (const auto& s : ServerList_)
            for (const auto& c : s->CamList) cams.emplace_back(c->Id(), c->CType == TCamType::ctArchive);
    }
    // Busy is set before the thread starts, so a second call made straight after this one is
    // refused.
    snapshotBusy_ = true;
    snapshotStop_ = false;
    snapshotThread_ = std::thread([this, cams = std::move(cams)] {
        for (const auto& [id, onUiThread] : cams) {
            if (snapshotStop_) break;
            try {
                // Archive cameras are queued to the user-interface thread, where each is looked up
                // again by identity, so one deleted meanwhile is skipped. Without a dispatcher
                // they are skipped.
                if (onUiThread) {
                    if (platform::Dispatcher* d = platform::dispatcher())
                        d->post([id] {
                            if (TCam* cam = TCam::Find(id)) cam->screenShot();
                        });
                    continue;
                }
                // The Pin keeps the camera alive for the duration of screenShot and is empty if
                // the camera is already gone.
                TCam::Pin cam(id);
                if (cam) cam->screenShot();
            } catch (const std::exception& e) {
                WriteLog(std::string("Snapshot of every camera : ") + e.what());
            } catch (...) {
                WriteLog("Snapshot of every camera : unknown error");
            }
        }
        // Busy is cleared on a stop as well as on a full pass.
        snapshotBusy_ = false;
    });
}

// --- the view's side ---

void TCamTree::Draw() {
    if (view_) view_->Draw();
}

void TCamTree::DrawCam(TCam* cam, TClipPart part) {
    if (view_) view_->DrawCam(cam, part);
}

void TCamTree::SetShowLockedCam(bool value) {
    FShowLockedCam = value;
    Draw();
}

void TCamTree::AssignUser(const TCamAllowed& allowed) {
    for (const auto& s : ServerList_) {
        auto& list = s->CamList;
        // The loop walks backwards, so RemoveCam at i shifts only cameras that have already been
        // visited.
        for (std::size_t i = list.size(); i-- > 0;) {
            TCam* cam = list[i].get();
            if (cam->CType == TCamType::ctArchive) {
                // The selection is dropped before the selected archive camera is destroyed.
                if (FselectedCam == cam) selectNone();
                s->RemoveCam(i);
                continue;
            }
            if (allowed && allowed(s->Name, cam->Name)) {
                cam->SetLocked(false);
                // An ssLocked source returns to ssOk as soon as one of its cameras is allowed.
                if (s->State == TServerState::ssLocked) s->State = TServerState::ssOk;
            } else {
                cam->SetLocked(true);
                // Only a source with a single camera becomes ssLocked. A source with two cameras,
                // both locked, keeps its state.
                if (list.size() == 1) s->State = TServerState::ssLocked;
            }
        }
    }
    Draw();
}

std::vector<TTreeRow> TCamTree::VisibleRows() const {
    std::vector<TTreeRow> rows;
    for (const auto& s : ServerList_) {
        // ssLocked sources are hidden unless locked cameras are shown. A collapsed source shows
        // its own row only.
        if (s->State == TServerState::ssLocked && !FShowLockedCam) continue;
        rows.push_back({s.get(), nullptr, 0});
        if (s->Expanded) collectRows(rows, s.get(), s->CamList, 1, FShowLockedCam);
    }
    return rows;
}

std::string TCamTree::RowText(const TCamServer& server) {
    return labelled(server.Name, server.SLabel(), server.ShowName);
}

std::string TCamTree::RowText(const TCam& cam) { return labelled(cam.Name, cam.Caption, cam.ShowName); }

bool TCamTree::CamHasEnabledDetectors(const TCam& cam) const {
    // Without the hook, a camera counts as having detectors whenever DetState is not negative.
    return hasEnabledDetectors ? hasEnabledDetectors(&cam) : cam.DetState >= 0;
}

// A null camera is sent as 0.
platform::WPARAM TCamTree::camParam(const TCam* cam) { return cam ? cam->Id() : 0; }

TCam* TCamTree::camOfParam(platform::WPARAM param) { return TCam::Find(param); }

bool TCamTree::ContainsCam(const TCam* cam) const {
    if (!cam) return false;
    for (const auto& s : ServerList_)
        if (containsCamIn(s->CamList, cam)) return true;
    return false;
}

bool TCamTree::ContainsServer(const TCamServer* server) const {
    if (!server) return false;
    for (const auto& s : ServerList_)
        if (s.get() == server) return true;
    return false;
}

std::vector<std::pair<TCamServer*, std::string>> TCamTree::PingTargets() const {
    std::vector<std::pair<TCamServer*, std::string>> targets;
    // The list is copied under the lock so the pinger can ping outside it. Only btZPLAY sources
    // are included, each with its URL.
    std::lock_guard lock(CameraTreeLock());
    for (const auto& s : ServerList_)
        if (s->BoardType == TBoardType::btZPLAY) targets.emplace_back(s.get(), s->URL());
    return targets;
}

void TCamTree::PostPingResult(TCamServer* server, bool reachable) {
    const auto state = reachable ? TServerState::ssOk : TServerState::ssError;
    // The result is posted rather than applied, so the source's State is written only on the
    // user-interface thread.
    platform::PostMessage(targetId(), WM_PINGRESULT, server ? server->Id() : 0, static_cast<platform::LPARAM>(state));
}

void TCamTree::handleMessage(platform::Message& m) {
    try {
        // wParam is looked up as a camera for every message. Each camera case still checks
        // ContainsCam, and WM_PINGRESULT looks its wParam up as a source instead.
        TCam* cam = camOfParam(m.wParam);
        switch (m.msg) {
        case WM_DRAWCAM:
            if (ContainsCam(cam)) DrawCam(cam, static_cast<TClipPart>(m.lParam));
            break;
        case WM_DRAW:
            Draw();
            break;
        case WM_ENABLEDET:
        case WM_DISABLEDET:
            if (ContainsCam(cam) && onSetDetectorEnabled)
                onSetDetectorEnabled(cam, static_cast<std::int32_t>(m.lParam), m.msg == WM_ENABLEDET);
            break;
        case WM_ALARMICON:
            try {
                if (ContainsCam(cam)) SetAlarmDetector(cam, static_cast<std::int32_t>(m.lParam));
            } catch (const std::exception& e) {
                WriteLog(std::string("procedure TCamTree.SetAlarmDetector_m(var Msg: TMessage)") + e.what());
            }
            break;
        case WM_PINGRESULT: {
            // A source that has gone yields null, and ContainsServer(null) is false, so nothing
            // happens.
            TCamServer* server = TCamServer::Find(m.wParam);
            const auto state = static_cast<TServerState>(m.lParam);
            // A source hidden from the user stays hidden whatever the network says.
            if (ContainsServer(server) && server->State != TServerState::ssLocked && server->State != state) {
                server->State = state;
                Draw();
            }
            break;
        }
        default:
            break;
        }
    } catch (const std::exception& e) {
        // Exceptions are logged and never leave handleMessage, so the message loop keeps running.
        WriteLog("TCamTree message " + std::to_string(m.msg) + " : " + e.what());
    } catch (...) {
        WriteLog("TCamTree message " + std::to_string(m.msg) + " : unknown error");
    }
}

} // namespace k3

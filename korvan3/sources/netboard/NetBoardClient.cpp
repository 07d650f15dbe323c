// TNetBoardClient: construction, channel enumeration, the signal watch, the
// tree-file section and AddNetClient.
#include "korvan3/sources/netboard/NetBoardClient.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "common/ShortString.h"
#include "korvan3/core/CamStruct.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/core/CamTreeSink.h"
#include "korvan3/core/CameraTreeLock.h"
#include "korvan3/core/CamClock.h"
#include "korvan3/core/StoredCamSettings.h"
#include "korvan3/core/TreeFile.h"
#include "korvan3/sources/netboard/DahuaNetBoardClient.h"
#include "korvan3/sources/netboard/HikNetBoardClient.h"
#include "korvan3/sources/netboard/NetBoardClientCam.h"
#include "korvan3/sources/netboard/NetBoardRecords.h"
#include "platform/MessageBox.h"
#include "platform/Messages.h"

namespace k3 {

namespace {

constexpr std::int32_t kShowMode = 0;
constexpr std::int32_t kTtl = 64;
constexpr std::size_t kIncorrectCamTextMax = 64;

std::uint32_t nowTick() { return systemCamClock().tickMs(); }

// Zero-pads to two digits: index 0 gives "01" and index 11 gives "12". A number with three digits
// prints in full, so 100 gives "100".
std::string channelName(int number) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.2d", number);
    return buf;
}

// Only these two camera types are watched by the check thread and accepted when a section is read.
bool isNetCam(TCamType t) { return t == TCamType::ctNetHik || t == TCamType::ctNetVec; }

} // namespace

// Empty until it is set. It is passed to RestoreStoredCamSettings for each camera read from a
// section.
std::function<ICamCell*(int, int)> TNetBoardClient::cellLocator;

// --- check thread ------------------------------------------------------------------

TNetBoardCheckThread::TNetBoardCheckThread(TNetBoardClient& server)
    : TLoopThread("K3: TNetBoardClient.TCheckThread ", kPassMs), Server(server), start_(nowTick()) {}

// Stopping waits for the loop, so Round never runs on a destroyed thread object.
TNetBoardCheckThread::~TNetBoardCheckThread() { WaitFor(); }

void TNetBoardCheckThread::Round() {
    bool empty;
    // Decided under the tree's lock (the user-interface thread adds and
    // removes cameras under it); acted on outside it, each camera pinned:
    // a lost signal ends a recording, which closes a file on disk.
    std::vector<std::pair<platform::LiveId, bool>> silent;   // camera, reconnect too
    {
        // The user-interface thread may hold the lock while it waits for
        // this thread to end (a source destroyed by the tree): the lock is
        // only tried.
        std::unique_lock lk(CameraTreeLock(), std::try_to_lock);
        // Retries every 5 ms and gives up as soon as the thread is asked to end. A shutdown that
        // resets CheckThread_ while holding the lock therefore ends this pass instead of
        // deadlocking against it.
        while (!lk.owns_lock()) {
            if (Terminated()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            lk.try_lock();
        }
        for (const auto& c : Server.CamList) {
            if (Terminated()) return;
            auto* cam = dynamic_cast<TNetBoardClientCam*>(c.get());
            if (!cam || !isNetCam(cam->CType)) continue;
            const std::uint32_t now = nowTick();
            // Unsigned subtraction survives the wrap of the millisecond tick: with last_tick
            // 0xFFFFFF00 and now 0x100 the difference is 512, not a huge value. A camera silent
            // for kSilenceMs or less is skipped.
            if (now - cam->last_tick.load() <= kSilenceMs) continue;
            // The reconnect is decided and stamped under the lock, so a camera that stays silent
            // is reopened at most once per kReconnectMs. Meanwhile VideoLost is still called on
            // every pass.
            const bool reconnect = now - cam->last_reconnect.load() > kReconnectMs;
            if (reconnect) cam->last_reconnect = now;
            silent.emplace_back(cam->Id(), reconnect);
        }
        // Read under the same lock as the scan, so the enumeration decision below matches the list
        // that was just inspected.
        empty = Server.CamList.empty();
    }
    for (const auto& [id, reconnect] : silent) {
        if (Terminated()) return;
        {
            // Pinned by identity. When the camera has gone since the list was read, get() yields
            // null and the camera is skipped.
            const TCam::Pin pin(id);
            auto* cam = static_cast<TNetBoardClientCam*>(pin.get());
            if (!cam) continue;
            cam->VideoLost();
        }
        if (!reconnect) continue;
        // Reopening waits for the old connection's thread: done on the
        // user-interface thread, never here.
        if (platform::Dispatcher* d = platform::dispatcher())
            d->post([id] {
                auto* cam = dynamic_cast<TNetBoardClientCam*>(TCam::Find(id));
                if (!cam) return;
                cam->Update_net_state();
                cam->RefreshCallBack();
            });
    }
    // Only a source with no cameras asks again, and at most every kEnumerateMs. start_ restarts
    // the wait even when LoadCamsAsync refuses because a load is already queued.
    if (empty && nowTick() - start_ > kEnumerateMs) {
        Server.LoadCamsAsync();
        start_ = nowTick();
    }
    // Counted only after a complete pass. Passes that end early on termination are not counted.
    passes_.fetch_add(1);
}

// --- construction --------------------------------------------------------------------

TNetBoardClient::TNetBoardClient(netclient_api::TNetVendor vendor, TBoardType boardType, ICamTreeSink* tree)
    : TCamServer(), loader_(netclient_api::TNetClientLoader::of(vendor)) {
    BoardType = boardType;
    SetTree(tree);
}

// shutdown runs only once, so this does nothing when a vendor destructor has already called it.
TNetBoardClient::~TNetBoardClient() { shutdown(); }

void TNetBoardClient::construct(const std::string& IP, std::int32_t port_, const std::string& UserName_,
                                const std::string& passWord) {
    LoadAsync = false;
    Name = IP;
    port = port_;
    UserName = UserName_;
    PassWord = passWord;
    loader_.SetPort(port);
    libraryLoaded_ = loader_.Load();
    // When the library fails to load, the source stays ssError and collapsed with no cameras.
    // LoadCams then adds nothing because libraryLoaded_ is false.
    if (!libraryLoaded_) {
        State = TServerState::ssError;
        Expanded = false;
        return;
    }
    const auto& api = loader_.api();
    // Each library entry point is optional and is called only when present.
    if (api.SetShowMode) api.SetShowMode(kShowMode, kShowMode);
    if (api.SetTTL) api.SetTTL(kTtl);
    // ssError here only means that no channels were found now. The check thread can still fill the
    // list later.
    State = LoadCams() ? TServerState::ssOk : TServerState::ssError;
}

void TNetBoardClient::shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    // The check thread goes first: its destructor waits for the loop, so no pass inspects the
    // cameras destroyed below.
    CheckThread_.reset();
    FCheckState = false;
    // Taken out of the tree under its lock, destroyed after it: each camera
    // closes its connection (waiting for the library's threads) as it goes.
    std::vector<std::unique_ptr<TCam>> doomed;
    {
        std::lock_guard lk(CameraTreeLock());
        // After the swap CamList is empty, so any other thread that takes the lock finds nothing
        // left to inspect.
        doomed.swap(CamList);
    }
    doomed.clear();
    camsChanged();
    // The library is freed last, after every camera's connection has been closed.
    loader_.Free();
}

TNetBoardClientCam* TNetBoardClient::cam(std::size_t i) const {
    // Returns null for an index past the end or for a camera of another class.
    return i < CamList.size() ? dynamic_cast<TNetBoardClientCam*>(CamList[i].get()) : nullptr;
}

TNetBoardClientCam* TNetBoardClient::appendCam(std::int32_t index) {
    auto c = makeCam(index);
    c->chName = channelName(index + 1);
    c->chLoginPass = UserName + "|" + PassWord;
    c->ch_IP = Name;
    {
        std::lock_guard lk(c->net_state_cs);
        // The zero-based channel index is stored truncated to 8 bits.
        c->ci.m_bRemoteChannel = static_cast<std::uint8_t>(index);
        c->ci.m_bSendMode = 1;
        c->ci.m_nImgFormat = c->StreamType();
        // The record points into the camera's own texts, which live as long as it.
        c->ci.m_sIPAddress = c->ch_IP.c_str();
        c->ci.m_sUserName = c->chName.c_str();
        c->ci.m_sUserPassword = c->chLoginPass.c_str();
    }
    c->ShowName = true;
    // Every channel starts as ctNetHik. readSection overwrites CType with the stored type.
    c->CType = TCamType::ctNetHik;
    c->State = TCamState::csNone;
    // Only the append is under the tree's lock. The camera is filled in completely before the
    // check thread can see it.
    std::lock_guard lk(CameraTreeLock());
    return static_cast<TNetBoardClientCam*>(AddCam(std::move(c)));
}

// --- enumeration ------------------------------------------------------------------------

bool TNetBoardClient::LoadCams() {
    // The set of cameras is not refreshed once there is one.
    if (CamList.empty() && libraryLoaded_) {
        // A count of zero or less adds nothing, leaving the list empty and the result false.
        const std::int32_t n = loader_.ChannelCount(Name, port);
        for (std::int32_t i = 0; i < n; ++i) appendCam(i);
        camsChanged();
    }
    // Cleared on every call, so a later LoadCamsAsync can queue again.
    LoadAsync = false;
    return !CamList.empty();
}

bool TNetBoardClient::LoadCamsAsync() {
    // exchange lets only one load be pending: a second call while one is queued returns false
    // without posting.
    if (LoadAsync.exchange(true)) return false;
    platform::Dispatcher* d = platform::dispatcher();
    // Without a dispatcher the flag is released, so a later attempt can still queue.
    if (!d) {
        LoadAsync = false;
        return false;
    }
    // The source is captured by identity rather than this, so a source destroyed before the task
    // runs is simply not found.
    d->post([id = Id()] {
        auto* self = dynamic_cast<TNetBoardClient*>(TCamServer::Find(id));
        if (!self) return;
        const bool found = self->LoadCams();
        // The source is ssOk when channels were found, not when asked for them.
        self->State = found ? TServerState::ssOk : TServerState::ssError;
        // Connections open only while the source's watch is on.
        if (found && self->CheckState()) self->connectAll();
        if (ICamTreeSink* tree = self->Tree()) tree->DrawAsync();
    });
    return true;
}

void TNetBoardClient::ConnectionRestored() {
    platform::Dispatcher* d = platform::dispatcher();
    if (!d) return;
    d->post([id = Id()] {
        TCamServer* self = TCamServer::Find(id);
        // Only a source in ssError turns ssOk. When several cameras report at once, the first task
        // redraws and the rest return.
        if (!self || self->State != TServerState::ssError) return;
        self->State = TServerState::ssOk;
        if (ICamTreeSink* tree = self->Tree()) tree->DrawAsync();
    });
}

// --- signal watch ---------------------------------------------------------------------------

void TNetBoardClient::connectAll() {
    for (const auto& c : CamList)
        if (auto* cam = dynamic_cast<TNetBoardClientCam*>(c.get())) {
            // A camera without a connection opens one. Every camera then has its capture and
            // picture callback set to match its current needs.
            if (cam->ConnectionHandle() == -1) cam->Update_net_state();
            cam->RefreshCallBack();
        }
}

void TNetBoardClient::SetCheckState(bool Value) {
    // The base is updated before the cameras are touched, because ConnectionNeeded and
    // RefreshCallBack both read CheckState().
    TCamServer::SetCheckState(Value);
    if (Value) {
        connectAll();
        // At most one check thread per source.
        if (!CheckThread_) {
            CheckThread_ = std::make_unique<TNetBoardCheckThread>(*this);
            CheckThread_->Start();
        }
        return;
    }
    // The thread stops before the cameras are reconsidered, so it queues no reconnects for a watch
    // that is off.
    CheckThread_.reset();
    for (const auto& c : CamList)
        if (auto* cam = dynamic_cast<TNetBoardClientCam*>(c.get())) {
            // Only cameras no longer needed are closed, since Update_net_state does not reopen
            // them. The others keep their connection, with capture stopped unless they are
            // recording or buffering.
            if (!cam->ConnectionNeeded()) cam->Update_net_state();
            cam->RefreshCallBack();
        }
}

// --- tree file ---------------------------------------------------------------------------------

void TNetBoardClient::Save(TTreeWriter& stream) {
    // Archive cameras are left out. The header's count comes from this filtered list, so the
    // reader reads exactly as many camera sections as are written.
    std::vector<TNetBoardClientCam*> cams;
    for (const auto& c : CamList)
        if (c->CType != TCamType::ctArchive)
            if (auto* nc = dynamic_cast<TNetBoardClientCam*>(c.get())) cams.push_back(nc);
    stream.write(serverHeaderOf(*this, static_cast<std::int32_t>(cams.size())).toBytes());
    TNetClientRecord r;
    r.UserName = UserName;
    r.PassWord = PassWord;
    r.Address = Name;
    r.port = port;
    stream.write(r.toBytes());
    for (TNetBoardClientCam* c : cams) c->Save(stream);
}

void TNetBoardClient::readSection(TTreeReader& s) {
    // Records are read in the order Save wrote them: header, client record, then CamCount camera
    // sections.
    const TServerHeader h = TServerHeader::fromBytes(s.readRecord<TServerHeader::kSize>());
    const TNetClientRecord r = TNetClientRecord::fromBytes(s.readRecord<TNetClientRecord::kSize>());
    construct(h.Name, r.port, r.UserName, r.PassWord);
    ShowName = h.ShowName;
    Name = h.Name;
    FSLabel = h.SLabel;
    Expanded = h.Expanded;
    BoardType = static_cast<TBoardType>(h.BoardType);
    Selected = false;
    // A station that cannot be reached now keeps its stored cameras (and
    // their plans): they are made from the records and connect once it
    // answers, so the next save does not lose them.
    const bool offline = CamList.empty();
    for (std::int32_t i = 0; i < h.CamCount; ++i) {
        const TCamStruct cs = TCamStruct::fromBytes(s.readRecord<TCamStruct::kSize>());
        if (!isNetCam(cs.CType)) {
            platform::MessageBox(
                cutToAnsiLength("Incorrect cam at \"Net Board Client\" Server! " + cs.Name, kIncorrectCamTextMax), "",
                platform::MB_ICONERROR);
            throw TreeReadError("a camera of another kind in a network board section: " + cs.Name);
        }
        // Offline, one camera is made per record index. Online, record i is matched to enumerated
        // channel i.
        if (offline) appendCam(i);
        TNetBoardClientCam* cam = this->cam(static_cast<std::size_t>(i));
        // A record past the enumerated channels has its tail skipped, so the next record is still
        // read at the right place.
        if (!cam) {
            std::array<std::uint8_t, kNetCamTailSize> skipped{};
            s.read(skipped);
            continue;
        }
        std::uint8_t streamType = s.readByte();
        // Stream types above 1 fall back to 0.
        if (streamType > 1) streamType = 0;
        s.read(cam->RecPlan.bytes);
        cam->SetStreamType(streamType);
        cam->ServerName = Name;
        cam->CType = cs.CType;
        RestoreStoredCamSettings(*cam, cs, cellLocator);
    }
    // Cameras built from records start csError and not Alive. The first data to arrive runs
    // VideoRestore, which also turns the source ssOk.
    if (offline && !CamList.empty()) {
        camsChanged();
        for (const auto& c : CamList) c->State = TCamState::csError;
        for (const auto& c : CamList) static_cast<TNetBoardClientCam*>(c.get())->Alive = false;
    }
    // The stored watch state is applied last, once every camera exists.
    SetCheckState(h.CheckState);
}

// --- the camera tree's entry ----------------------------------------------------------------------

TNetBoardClient* AddNetClient(TCamTree& tree, const std::string& Label, const std::string& IP, std::int32_t port,
                              const std::string& UserName, const std::string& PassWord, TBoardType boardType) {
    std::unique_ptr<TNetBoardClient> s;
    // Only these two board types create a source.
    if (boardType == TBoardType::btNetHik)
        s = std::make_unique<THikNetBoardClient>(IP, port, UserName, PassWord, &tree);
    else if (boardType == TBoardType::btNetVec)
        s = std::make_unique<TDahuaNetBoardClientServer>(IP, port, UserName, PassWord, &tree);
    if (!s) {
        platform::MessageBox("Uncknown Net Server type", "", platform::MB_ICONERROR);
        return nullptr;
    }
    s->SetSLabel(Label);
    s->Expanded = true;
    s->ShowName = true;
    // The watch is on before the source joins the tree, so an unreachable station keeps being
    // asked for channels.
    s->SetCheckState(true);
    return static_cast<TNetBoardClient*>(tree.AppendServer(std::move(s)));
}

void registerNetBoardClients() {
    // Each reader builds the vendor's source from a section of its board type.
    registerSourceReader(TBoardType::btNetHik, [](TTreeReader& r) -> std::unique_ptr<TCamServer> {
        return std::make_unique<THikNetBoardClient>(r);
    });
    registerSourceReader(TBoardType::btNetVec, [](TTreeReader& r) -> std::unique_ptr<TCamServer> {
        return std::make_unique<TDahuaNetBoardClientServer>(r);
    });
}

} // namespace k3
